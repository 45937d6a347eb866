// CleanPage: the clean page's own controller, made inside CleanView.qml so
// it dies with the page. It composes the page's texts from CleanState (sizes,
// the summary and holder lines, the stat row, the focus banner, the permanent
// part of the selection) and carries the page's wishes back to it (expand a
// category, select a category, the quick picks, never clean, undo, reveal,
// copy). The views bind to it and hold no logic of their own.
//
// Every derived text announces through `changed`, emitted when a state value
// it reads changes. Main thread only.
#ifndef VESK_APP_CLEAN_CLEANPAGE_H_
#define VESK_APP_CLEAN_CLEANPAGE_H_

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "clean/CleanShownItems.h"
#include "clean/CleanState.h"

// One never-clean rule as the exclusions sheet lists it.
struct ExclusionRow {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString value MEMBER value)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)  // empty for a name rule

 public:
  QString id;
  QString value;
  QString icon;
  QString title;
  QString detail;
};

// One path of the last run's report, with the group it is listed under.
struct ReportRow {
  Q_GADGET
  Q_PROPERTY(QString group MEMBER group)  // the group's raw value (CleanOutcome)
  Q_PROPERTY(QString groupTitle MEMBER groupTitle)
  // "%d 项 · %@", failed rows' bytes included.
  Q_PROPERTY(QString groupDetail MEMBER groupDetail)
  Q_PROPERTY(bool groupSuccess MEMBER groupSuccess)
  Q_PROPERTY(QString path READ path)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(bool succeeded READ succeeded)
  Q_PROPERTY(bool permanent MEMBER permanent)
  Q_PROPERTY(QString sizeText MEMBER sizeText)
  Q_PROPERTY(QString message READ message)  // in the interface language
  Q_PROPERTY(QVariant trashedTo READ trashedTo)  // the path in the Trash, or null

 public:
  QString group;
  QString groupTitle;
  QString groupDetail;
  bool groupSuccess = false;
  Outcome outcome;  // its message already in the interface language
  QString name;
  bool permanent = false;
  QString sizeText;

  QString path() const { return outcome.path; }
  bool succeeded() const { return outcome.succeeded(); }
  QString message() const { return outcome.message; }
  QVariant trashedTo() const { return outcome.destination.isEmpty() ? QVariant() : QVariant(outcome.destination); }
  // What QML's list of rows compares.
  bool operator==(const ReportRow& o) const {
    return group == o.group && groupTitle == o.groupTitle && groupDetail == o.groupDetail &&
           groupSuccess == o.groupSuccess && name == o.name && permanent == o.permanent && sizeText == o.sizeText &&
           outcome.path == o.outcome.path && outcome.bytes == o.outcome.bytes && outcome.kind == o.outcome.kind &&
           outcome.error == o.outcome.error && outcome.reason == o.outcome.reason &&
           outcome.message == o.outcome.message && outcome.destination == o.outcome.destination;
  }
};

// The last run's report: its figures, the statistics line and the rows in
// group order.
struct ReportSummary {
  Q_GADGET
  Q_PROPERTY(int handled MEMBER handled)
  Q_PROPERTY(int unhandled MEMBER unhandled)
  Q_PROPERTY(QString freedText MEMBER freedText)
  Q_PROPERTY(QString subtitle MEMBER subtitle)
  Q_PROPERTY(QString badge MEMBER badge)
  Q_PROPERTY(QList<ReportRow> rows MEMBER rows)

 public:
  int handled = 0;
  int unhandled = 0;
  QString freedText;
  QString subtitle;
  QString badge;
  QList<ReportRow> rows;
};
class CleanState;
Q_MOC_INCLUDE("clean/CleanState.h")
namespace vesk::platform {
class Workspace;
}  // namespace vesk::platform

class CleanPage : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(CleanState* state READ state WRITE setState NOTIFY stateChanged)
  Q_PROPERTY(CleanState::ScanPhase phase READ phase NOTIFY changed)
  Q_PROPERTY(bool hasCategories READ hasCategories NOTIFY changed)
  Q_PROPERTY(QVariant notice READ notice NOTIFY changed)
  Q_PROPERTY(bool trashIssue READ trashIssue NOTIFY changed)
  Q_PROPERTY(QVariant systemScanError READ systemScanError NOTIFY changed)
  Q_PROPERTY(bool fullDiskAccess READ fullDiskAccess NOTIFY changed)
  Q_PROPERTY(bool hasHolders READ hasHolders NOTIFY changed)
  Q_PROPERTY(int selectedSystemCount READ selectedSystemCount NOTIFY changed)
  Q_PROPERTY(int reportTrashed READ reportTrashed NOTIFY changed)
  Q_PROPERTY(int reportFailed READ reportFailed NOTIFY changed)
  Q_PROPERTY(QString reportFreedText READ reportFreedText NOTIFY changed)
  // What the last run did with the bytes: moved to the Trash (still on the
  // disk) and deleted for good (given back to the disk).
  Q_PROPERTY(QString reportMovedText READ reportMovedText NOTIFY changed)
  Q_PROPERTY(QString reportDeletedText READ reportDeletedText NOTIFY changed)
  Q_PROPERTY(bool reportMovedAny READ reportMovedAny NOTIFY changed)
  Q_PROPERTY(bool reportDeletedAny READ reportDeletedAny NOTIFY changed)
  // The clean button: what happens to the selection, and how much each way.
  Q_PROPERTY(QString cleanButtonTitle READ cleanButtonTitle NOTIFY changed)
  Q_PROPERTY(bool authorizationCancelled READ authorizationCancelled NOTIFY changed)
  Q_PROPERTY(bool systemLocked READ systemLocked NOTIFY changed)
  Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
  Q_PROPERTY(QString holderLine READ holderLine NOTIFY changed)
  Q_PROPERTY(QString topAppValue READ topAppValue NOTIFY changed)
  Q_PROPERTY(QString topAppSub READ topAppSub NOTIFY changed)
  Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY changed)
  Q_PROPERTY(QString permanentWarning READ permanentWarning NOTIFY changed)
  Q_PROPERTY(QString trashPromise READ trashPromise NOTIFY changed)
  // The cleaning state's headline: what the run does to the selection.
  Q_PROPERTY(QString cleaningTitle READ cleaningTitle NOTIFY changed)
  Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
  Q_PROPERTY(bool focusShown READ focusShown NOTIFY changed)
  Q_PROPERTY(QString focusTitle READ focusTitle NOTIFY changed)
  Q_PROPERTY(QString focusDetail READ focusDetail NOTIFY changed)
  Q_PROPERTY(int focusItemCount READ focusItemCount NOTIFY changed)
  Q_PROPERTY(QList<ExclusionRow> exclusionRules READ exclusionRules NOTIFY changed)
  Q_PROPERTY(CleanShownItems* shownItems READ shownItems CONSTANT)
  // The report of the last run (the summaries AppState.clean holds).
  Q_PROPERTY(ReportSummary report READ report NOTIFY changed)

 public:
  explicit CleanPage(QObject* parent = nullptr);

  CleanState* state() const { return m_state; }
  // The expanded category's items that get a row (CleanShownItems::kLimit).
  CleanShownItems* shownItems() const { return m_shownItems; }
  void setState(CleanState* state);

  // The byte-count text of a size, the count clamped to the largest signed
  // 64-bit value first (QML hands sizes over as numbers or as variants).
  Q_INVOKABLE static QString sizeText(const QVariant& bytes);
  // The count of a progress in whole percent, halves away from zero.
  Q_INVOKABLE static QString percentText(double progress);
  // The files of the Trash entry under way: removed so far, of how many.
  Q_INVOKABLE static QString itemFilesText(qint64 removed, qint64 entries);
  // Texts of one item row.
  Q_INVOKABLE static QString displayName(const QString& kind, const QString& note, const QString& path);
  Q_INVOKABLE QString shortPath(const QString& path) const;
  Q_INVOKABLE static QString lastComponent(const QString& path);
  // The icon of a clean category.
  Q_INVOKABLE static QString categoryIcon(const QString& id);

  // The state's phase; idle without a state.
  CleanState::ScanPhase phase() const;
  bool hasCategories() const;
  // The clean run's notice, or null.
  QVariant notice() const;
  bool trashIssue() const;
  QVariant systemScanError() const;
  // Probed on each read: the probe lists a protected folder.
  bool fullDiskAccess() const;
  bool hasHolders() const;
  int selectedSystemCount() const;
  int reportTrashed() const;
  int reportFailed() const;
  QString reportFreedText() const;
  QString reportMovedText() const;
  QString reportDeletedText() const;
  bool reportMovedAny() const;
  bool reportDeletedAny() const;
  // "移入废纸篓 · size" when everything can be put back, "永久删除 · size"
  // when nothing can, else both parts with their sizes.
  QString cleanButtonTitle() const;
  bool authorizationCancelled() const;
  bool systemLocked() const;
  QString summaryLine() const;
  QString holderLine() const;
  QString topAppValue() const;
  QString topAppSub() const;
  QString selectionTitle() const;
  // Empty unless part of the selection cannot be put back from the Trash:
  // the selected Trash entries (deleted for good) and system-rule paths.
  // Only the system-rule paths need administrator rights; Trash entries are
  // the user's own and are named as deleted for good without it.
  QString permanentWarning() const;
  // "正在移入废纸篓" while everything goes to the Trash; otherwise it says
  // that (some of) the selection is deleted for good.
  QString cleaningTitle() const;
  // The idle page's promise that everything can be put back, or, while the
  // selection holds permanent items, which of them cannot.
  QString trashPromise() const;
  QString doneTitle() const;
  bool focusShown() const;
  QString focusTitle() const;
  QString focusDetail() const;
  int focusItemCount() const;
  // One row per never-clean rule, in order.
  QList<ExclusionRow> exclusionRules() const;

  ReportSummary report() const;

  // Number of selected items that are deleted for good: Trash entries and
  // system-rule paths.
  int permanentCount() const;
  // Of those, the selected Trash entries and the selected system paths.
  int permanentTrashCount() const;
  int permanentSystemCount() const;

  // The open category is the page's own view state: a new page starts with
  // every category closed.
  Q_INVOKABLE void resetView();
  // Opens `id`, or closes it when it is the open one.
  Q_INVOKABLE void toggleExpand(const QString& id);
  // Selects (or clears) one category, then releases the items in use; an id
  // no longer among the categories does nothing.
  Q_INVOKABLE void selectCategory(const QString& id, bool on);
  // Every category but the system one gets exactly its safe items.
  Q_INVOKABLE void pickRecommended();
  Q_INVOKABLE void pickAll(bool on);
  Q_INVOKABLE void neverClean(const QString& kind, const QString& value);
  Q_INVOKABLE void undoExclusion(int index);
  Q_INVOKABLE void expandFocus();
  Q_INVOKABLE void clearFocus();
  Q_INVOKABLE void clearNotice();
  Q_INVOKABLE static void copyPath(const QString& path);
  // Shows the path selected in the file manager (the state's workspace);
  // where none can select it, opens the folder that holds it.
  Q_INVOKABLE void reveal(const QString& path) const;

 signals:
  void stateChanged();
  void changed();

 private:
  struct FocusGroups {
    QStringList titles;
    int count = 0;
    quint64 bytes = 0;
  };
  FocusGroups focusGroups() const;
  QPointer<CleanState> m_state;
  CleanShownItems* m_shownItems = nullptr;  // owned (child)
};

#endif  // VESK_APP_CLEAN_CLEANPAGE_H_
