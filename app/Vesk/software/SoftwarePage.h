// SoftwarePage: the software page's own controller, made inside
// UninstallView.qml, so leaving the tab drops it and a new visit starts from
// its initial values. It holds the page's view-local state (the filters, the
// update sub-tab's checks, the startup items), derives the lists and lines
// the sub-tabs show from SoftwareState, and carries the page's actions back
// to it. The views bind to it and hold no logic of their own.
//
// Derived values announce through `changed`. Slow work (feeds, Homebrew,
// startup scans and switches) runs off the GUI thread; results land here.
// Main thread only.
#ifndef VESK_APP_SOFTWARE_SOFTWAREPAGE_H_
#define VESK_APP_SOFTWARE_SOFTWAREPAGE_H_

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <QAbstractListModel>
#include "platform/app_folders.h"
#include "services/StateProperty.h"
#include "L10n.h"
#include "software/BrewUpdates.h"
#include "software/InstalledApp.h"
#include "software/StartupItem.h"

class SoftwareState;
Q_MOC_INCLUDE("software/SoftwareState.h")
class SoftwarePage;

// One application for which the page's feed check found a newer version.
struct UpdateCheck {
  QString bundleId;
  QString appName;
  QString latestVersion;
  QString currentVersion;
  std::optional<QUrl> pageURL;
  bool operator==(const UpdateCheck&) const = default;
};

// A list of applications the page derived (the uninstall rows or the
// update rows), with what each row shows. A new list that only drops rows
// (typing a search) or only adds rows (deleting from it) is announced as
// those removals or insertions, so the rows that stay keep their views;
// any other change resets the model.
class SoftwareAppList : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    BundleIdRole,
    VersionRole,
    IdLineRole,  // "bundle id · version"
    IconRole,    // an image address; empty without an icon
    SizeTextRole,
    LastUsedTextRole,
    AdvisoryTipRole,  // empty without advisories
    BrewRole,
    RunningRole,
    SelectedRole,
    CheckRole,  // "none", "newer" or "current"
    LatestRole,
    PageUrlRole,  // empty without a page
  };
  Q_ENUM(Role)

  SoftwareAppList(const SoftwarePage& page, QObject* parent);
  void setApps(const QList<InstalledApp>& apps);
  const QList<InstalledApp>& apps() const { return m_apps; }
  int count() const { return int(m_apps.size()); }
  // Rows keep their place; their data is announced again.
  void touch();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  bool narrowTo(const QList<InstalledApp>& apps);
  bool widenTo(const QList<InstalledApp>& apps);
  const SoftwarePage& m_page;
  QList<InstalledApp> m_apps;
};

class SoftwarePage : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  enum class AppFilter { all, running, homebrew, outdated, upToDate, advisory };
  Q_ENUM(AppFilter)
  enum class StartupFilter { all, enabled, disabled, userLevel };
  Q_ENUM(StartupFilter)
  using UpdateChecks = QHash<QString, UpdateCheck>;
  using Packages = QList<BrewUpdates::Package>;

  // The raw values are the chips' Chinese titles.
  static QString rawValue(AppFilter f);
  static QString rawValue(StartupFilter f);

 private:
  Q_PROPERTY(SoftwareState* state READ state WRITE setState NOTIFY stateChanged)

  // View-local state, with the initial values of a new page.
  VESK_ON_CHANGE(UpdateChecks, updateChecks, UpdateChecks)
  VESK_ON_CHANGE_PROPERTY(bool, isChecking, IsChecking)
  VESK_ON_CHANGE(std::optional<QDateTime>, lastChecked, LastChecked)
  VESK_ON_CHANGE_PROPERTY(qint64, checkedCount, CheckedCount)
  VESK_ON_CHANGE(QSet<QString>, startupToggleInFlight, StartupToggleInFlight)
  VESK_ON_CHANGE(std::optional<QString>, startupError, StartupError)
  VESK_ON_CHANGE(Packages, brewPackages, BrewPackages)
  VESK_ON_CHANGE_PROPERTY(bool, isCheckingBrew, IsCheckingBrew)
  VESK_ON_CHANGE(QSet<QString>, brewingPackages, BrewingPackages)
  VESK_ON_CHANGE(std::optional<QString>, brewMessage, BrewMessage)
  VESK_ON_CHANGE(QList<StartupItem>, startupItems, StartupItems)
  VESK_ON_CHANGE_PROPERTY(AppFilter, appFilter, AppFilter, AppFilter::all)
  VESK_ON_CHANGE_PROPERTY(StartupFilter, startupFilter, StartupFilter, StartupFilter::all)
  // A startup scan runs (the list is read off the GUI thread).
  VESK_ON_CHANGE_PROPERTY(bool, isScanningStartup, IsScanningStartup)

  Q_PROPERTY(SoftwareAppList* appList READ appList CONSTANT)
  Q_PROPERTY(SoftwareAppList* updateList READ updateList CONSTANT)
  Q_PROPERTY(QString headerCount READ headerCount NOTIFY changed)
  Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY changed)
  Q_PROPERTY(QString softwareUpdateStatus READ softwareUpdateStatus NOTIFY changed)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(QString selectionDetail READ selectionDetail NOTIFY changed)
  Q_PROPERTY(QString uninstallTitle READ uninstallTitle NOTIFY changed)
  Q_PROPERTY(bool canScan READ canScan NOTIFY changed)
  Q_PROPERTY(bool canUninstall READ canUninstall NOTIFY changed)
  Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
  Q_PROPERTY(QString updateStatusLine READ updateStatusLine NOTIFY changed)
  Q_PROPERTY(bool canCheckUpdates READ canCheckUpdates NOTIFY changed)
  Q_PROPERTY(QString brewMessageText READ brewMessageText NOTIFY changed)
  Q_PROPERTY(QString brewHeading READ brewHeading NOTIFY changed)
  Q_PROPERTY(QVariantList brewRows READ brewRows NOTIFY changed)
  Q_PROPERTY(QString startupTitle READ startupTitle NOTIFY changed)
  Q_PROPERTY(QString startupErrorText READ startupErrorText NOTIFY changed)
  Q_PROPERTY(QVariantList startupRows READ startupRows NOTIFY changed)
  Q_PROPERTY(bool residueShown READ residueShown NOTIFY changed)
  Q_PROPERTY(QVariantList residueCards READ residueCards NOTIFY changed)
  Q_PROPERTY(bool resultShown READ resultShown NOTIFY changed)
  Q_PROPERTY(QVariantList resultRows READ resultRows NOTIFY changed)

 public:
  explicit SoftwarePage(QObject* parent = nullptr);
  ~SoftwarePage() override;

  SoftwareState* state() const { return m_state; }
  void setState(SoftwareState* state);

  // ---- Derived lists.
  // The installed applications narrowed by the search and the filter, sorted.
  QList<InstalledApp> filteredApps() const;
  QList<InstalledApp> sorted(QList<InstalledApp> apps) const;
  // The installed applications with a feed, in list order.
  QList<InstalledApp> updatableApps() const;
  QList<StartupItem> filteredStartupItems() const;
  // Bundle identifiers of running applications as last read. Reading them
  // means parsing every desktop entry and walking /proc, so it never happens
  // here: a snapshot older than a second starts a fresh reading on the
  // page's own lane, whose result replaces it and refreshes the rows.
  const QSet<QString>& runningIds() const;
  // Blocks until the reading under way (if any) has been taken in; for tests.
  void waitForRunningIds();
  bool isRunning(const QString& bundleId) const { return runningIds().contains(bundleId); }
  // The feed of the application answered the page's last check.
  bool answered(const QString& bundleId) const;
  // Whether the platform records when applications were last used. Without
  // such dates an application shows no last-use text (it is unknown, not
  // unused) and sorting by last use puts the unknown dates last.
  bool lastUsedKnown() const { return m_lastUsedKnown; }
  void setLastUsedKnown(bool known);

  SoftwareAppList* appList() const { return m_appList; }
  SoftwareAppList* updateList() const { return m_updateList; }

  // ---- Texts.
  QString headerCount() const;
  QString sortLabel() const;
  // Empty: no status row.
  QString softwareUpdateStatus() const;
  int selectionCount() const;
  QString selectionTitle() const;
  QString selectionDetail() const;
  QString uninstallTitle() const;
  bool canScan() const;
  bool canUninstall() const;
  QString updateTitle() const;
  QString updateStatusLine() const;
  bool canCheckUpdates() const;
  QString brewMessageText() const { return m_brewMessage.value_or(QString()); }
  QString brewHeading() const;
  // name, versions ("installed → latest"), isCask, brewing.
  QVariantList brewRows() const;
  QString startupTitle() const;
  QString startupErrorText() const;
  // label, program, runAtLoad, user, path, enabled, busy.
  QVariantList startupRows() const;
  bool residueShown() const;
  // One map per scanned application, by bundle identifier: bundleId, name,
  // headline, items (name, sizeText, symbol, risk; the first eight), skipped,
  // browser, deletePersonal, kinds (kind, title, icon, caution, line,
  // explanation, trailing: "switch", "keep" or "none").
  QVariantList residueCards() const;
  bool resultShown() const;
  // id, appName, success, message, sizeText (empty for a failure).
  QVariantList resultRows() const;

  // The last-use column's text, `days` whole days ago, in `language`.
  static QString relativeDate(qint64 days, L10n::Language language);
  // Whole days from `date` to `now` (by elapsed time, not calendar dates).
  static qint64 daysBetween(const QDateTime& date, const QDateTime& now);
  static QString sizeText(quint64 bytes);
  Q_INVOKABLE static QString sortTitle(int column);
  Q_INVOKABLE static QString appFilterTitle(int filter);
  Q_INVOKABLE static QString startupFilterTitle(int filter);
  // The image address of a desktop entry's icon (a name of the icon theme
  // or a file), served by the page's image provider; empty without one.
  Q_INVOKABLE static QString iconUrl(const QString& icon);
  // The file of an icon: the file itself, else the theme's largest bitmap
  // or its vector form, else a pixmap; empty when none is found. Looked up
  // once per name; any thread.
  static QString iconPath(const QString& icon);

  // ---- Actions.
  // When the page is shown: loads the inventory, then the Homebrew tokens,
  // then, once per process, the feed check of AppState.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void toggleApp(const QString& bundleId);
  Q_INVOKABLE void chooseSort(int column);
  Q_INVOKABLE void chooseAppFilter(int filter);
  Q_INVOKABLE void chooseStartupFilter(int filter);
  Q_INVOKABLE void scan();
  Q_INVOKABLE void uninstall();
  Q_INVOKABLE void closeResidues();
  Q_INVOKABLE void closeResidueCard(const QString& bundleId);
  Q_INVOKABLE void setDeletePersonal(const QString& bundleId, bool on);
  Q_INVOKABLE void closeResults();
  Q_INVOKABLE void checkUpdates();
  Q_INVOKABLE void checkBrew();
  Q_INVOKABLE void upgradeBrew(const QString& name);
  // The startup sub-tab was shown: scans when the list is empty.
  Q_INVOKABLE void startupAppear();
  Q_INVOKABLE void refreshStartup();
  Q_INVOKABLE void toggleStartup(const QString& path, bool enabled);

 signals:
  void stateChanged();
  void changed();
  // The scan, the feed check and the startup scan have ended.
  void scanFinished();
  void updatesChecked();
  void startupScanned();

 private:
  void refreshApps();
  void refreshUpdates();
  void afterLoad();

  QPointer<SoftwareState> m_state;
  SoftwareAppList* m_appList = nullptr;     // owned (child)
  SoftwareAppList* m_updateList = nullptr;  // owned (child)
  // The installed applications in the chosen order; dropped when the list
  // or the order changes.
  mutable std::optional<QList<InstalledApp>> m_sortedAll;
  void readRunningIds() const;
  void takeRunningIds(const QSet<QString>& ids);
  mutable QSet<QString> m_running;
  mutable QElapsedTimer m_runningAge;  // since the last reading started
  mutable bool m_readingRunning = false;
  bool m_waitingForLoad = false;
  bool m_lastUsedKnown = vesk::platform::AppFolders::system().lastUsedDates();
  QSet<QString> m_answered;
  quint64 m_startupScans = 0;
};

#endif  // VESK_APP_SOFTWARE_SOFTWAREPAGE_H_
