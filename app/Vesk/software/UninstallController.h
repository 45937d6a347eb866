// UninstallController: the uninstall sub-tab's controller, made with the
// software page (SoftwarePage.uninstall), so a new visit starts its filter
// afresh. It lists the installed applications narrowed by the search and the
// filter chip and sorted by the state's sort choice (`apps`), keeps which of
// them run, composes the action bar's texts, the leftover cards and the
// result rows, and carries the sub-tab's actions to SoftwareState.
//
// Which applications run is read on a lane of its own and kept: typing in
// the search never reads it, and a reading older than a second is renewed in
// the background while rows ask. Main thread only.
#ifndef VESK_APP_SOFTWARE_UNINSTALLCONTROLLER_H_
#define VESK_APP_SOFTWARE_UNINSTALLCONTROLLER_H_

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "services/Risk.h"
#include "software/InstalledApp.h"
#include "software/InstalledAppProxy.h"
#include "software/SoftwareRows.h"

class SoftwareState;
// The leftover cards the sheet lists (below).
struct ResidueCard;

class UninstallController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SoftwarePage")

 public:
  // The views compare them by name (UninstallController.All).
  enum class AppFilter { All, Running, Homebrew, Outdated, UpToDate, Advisory };
  Q_ENUM(AppFilter)
  // Roles the list adds to InstalledAppModel's.
  enum Role { RunningRole = Qt::UserRole + 100, LastUsedTextRole };
  Q_ENUM(Role)
  // A row of the uninstall result sheet.
  enum ResultRole { ResultIdRole = Qt::UserRole + 1, ResultAppNameRole, ResultSuccessRole, ResultMessageRole, ResultSizeTextRole };
  Q_ENUM(ResultRole)
  // A leftover card, one of its items, one of its kinds.
  enum CardRole {
    CardBundleIdRole = Qt::UserRole + 1,
    CardNameRole,
    CardHeadlineRole,
    CardSkippedRole,
    CardProgramNoteRole,  // what of the program stays or goes alone; empty when it all goes
    CardBrowserRole,
    CardDeletePersonalRole,
    CardItemsRole,  // a list model of ItemRole rows
    CardKindsRole,  // a list model of KindRole rows
  };
  Q_ENUM(CardRole)
  enum ItemRole {
    ItemNameRole = Qt::UserRole + 1,
    ItemSizeTextRole,
    ItemSymbolRole,
    ItemRiskRole,  // Risk::Level, as its number (QML compares Risk.Caution)
  };
  Q_ENUM(ItemRole)
  enum KindRole {
    KindKindRole = Qt::UserRole + 1,
    KindTitleRole,
    KindIconRole,
    KindCautionRole,
    KindLineRole,
    KindExplanationRole,
    KindTrailingRole,  // KindTrailing, as its number
  };
  Q_ENUM(KindRole)
  // What a kind's row ends with: a switch that deletes it too, the word that
  // it is kept, or nothing (a cache always goes).
  enum class KindTrailing { None, Switch, Keep };
  Q_ENUM(KindTrailing)

  // The raw values are the chips' Chinese titles.
  static QString rawValue(AppFilter f);

 private:
  Q_PROPERTY(InstalledAppProxy* apps READ apps CONSTANT)
  Q_PROPERTY(AppFilter appFilter READ appFilter NOTIFY appFilterChanged)
  // The Homebrew filter is offered only where `brew` is installed.
  Q_PROPERTY(bool brewAvailable READ brewAvailable NOTIFY brewAvailableChanged)
  Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY sortLabelChanged)
  Q_PROPERTY(QString softwareUpdateStatus READ softwareUpdateStatus NOTIFY softwareUpdateStatusChanged)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY selectionChanged)
  Q_PROPERTY(QString uninstallTitle READ uninstallTitle NOTIFY selectionChanged)
  Q_PROPERTY(QString selectionDetail READ selectionDetail NOTIFY selectionDetailChanged)
  Q_PROPERTY(bool canScan READ canScan NOTIFY canScanChanged)
  Q_PROPERTY(bool canUninstall READ canUninstall NOTIFY canUninstallChanged)
  Q_PROPERTY(bool residueShown READ residueShown NOTIFY residuesChanged)
  Q_PROPERTY(SoftwareRows* residues READ residues CONSTANT)
  Q_PROPERTY(bool resultShown READ resultShown NOTIFY resultsChanged)
  Q_PROPERTY(SoftwareRows* results READ results CONSTANT)

 public:
  UninstallController(SoftwareState& state, QObject* parent);
  ~UninstallController() override;

  InstalledAppProxy* apps() const { return m_apps; }
  AppFilter appFilter() const { return m_appFilter; }
  void setAppFilter(AppFilter filter);
  bool brewAvailable() const;
  // The applications listed, in order.
  QList<InstalledApp> filteredApps() const { return m_apps->apps(); }

  // Bundle identifiers of running applications as last read; a reading
  // older than a second starts a fresh one on the lane (its result replaces
  // this one and refreshes the rows).
  const QSet<QString>& runningIds() const;
  // Blocks until the reading under way (if any) has been taken in; for tests.
  void waitForRunningIds();
  bool isRunning(const QString& bundleId) const { return runningIds().contains(bundleId); }

  // Whether the platform records when applications were last used. Without
  // such dates an application shows no last-use text (it is unknown, not
  // unused) and sorting by last use puts the unknown dates last.
  bool lastUsedKnown() const { return m_lastUsedKnown; }
  void setLastUsedKnown(bool known);

  QString sortLabel() const;
  // Empty: no status row.
  QString softwareUpdateStatus() const;
  int selectionCount() const;
  QString selectionTitle() const;
  QString selectionDetail() const;
  QString uninstallTitle() const;
  bool canScan() const;
  bool canUninstall() const;
  bool residueShown() const;
  // One card per scanned application, by bundle identifier.
  QList<ResidueCard> residueCards() const;
  // The cards as the sheet lists them.
  SoftwareRows* residues() const { return m_residues; }
  bool resultShown() const;
  SoftwareRows* results() const { return m_results; }

  Q_INVOKABLE static QString sortTitle(int column);
  Q_INVOKABLE static QString appFilterTitle(int filter);

  Q_INVOKABLE void toggleApp(const QString& bundleId);
  Q_INVOKABLE void chooseSort(int column);
  Q_INVOKABLE void chooseAppFilter(int filter);
  Q_INVOKABLE void scan();
  Q_INVOKABLE void uninstall();
  Q_INVOKABLE void closeResidues();
  Q_INVOKABLE void closeResidueCard(const QString& bundleId);
  Q_INVOKABLE void setDeletePersonal(const QString& bundleId, bool on);
  Q_INVOKABLE void closeResults();

 signals:
  void appFilterChanged();
  void brewAvailableChanged();
  void sortLabelChanged();
  void softwareUpdateStatusChanged();
  void selectionChanged();
  void selectionDetailChanged();
  void canScanChanged();
  void canUninstallChanged();
  void residuesChanged();
  void resultsChanged();
  // The leftover scan has ended.
  void scanFinished();

 private:
  bool accepts(const InstalledApp& app, qsizetype row) const;
  bool matchesSearch(const InstalledApp& app, qsizetype row) const;
  std::vector<qsizetype> order(const QList<InstalledApp>& apps) const;
  void readRunningIds() const;
  void takeRunningIds(const QSet<QString>& ids);
  void showResults();
  void showResidues();

  QPointer<SoftwareState> m_state;
  InstalledAppProxy* m_apps = nullptr;  // owned (child)
  SoftwareRows* m_results = nullptr;    // owned (child)
  SoftwareRows* m_residues = nullptr;   // owned (child)
  QList<QObject*> m_cardLists;          // the cards' item and kind lists now shown (children)
  AppFilter m_appFilter = AppFilter::All;
  QString m_search;  // the state's search without blanks at its ends
  QString m_foldedSearch;
  // Each application's name and identifier with letter case folded, by
  // inventory position, made once rather than on every key; an entry stands
  // while it shares the texts it was made from.
  struct Folded {
    QString name, bundleId;
    QString foldedName, foldedBundleId;
  };
  mutable std::vector<Folded> m_folded;
  bool m_lastUsedKnown;
  mutable QSet<QString> m_running;
  mutable QElapsedTimer m_runningAge;  // since the last reading started
  mutable bool m_readingRunning = false;
};

// One leftover of a scanned application, as its card lists it.
struct ResidueItem {
  QString name;  // the last path component
  QString sizeText;
  QString symbol;
  Risk::Level risk = Risk::Level::Dangerous;
};

// One kind of a browser's leftovers (cache, profile, sensitive data).
struct ResidueKind {
  QString kind;
  QString title;
  QString icon;
  bool caution = false;
  QString line;  // "title · n 项 · size"
  QString explanation;
  UninstallController::KindTrailing trailing = UninstallController::KindTrailing::None;
};

// The leftovers sheet's card of one scanned application.
struct ResidueCard {
  QString bundleId;
  QString name;
  QString headline;
  QString skipped;  // the first note of what was skipped; empty without
  QString programNote;  // Uninstaller::programNote
  bool browser = false;
  bool deletePersonal = false;
  QList<ResidueItem> items;  // the first eight
  QList<ResidueKind> kinds;  // browsers only
};

#endif  // VESK_APP_SOFTWARE_UNINSTALLCONTROLLER_H_
