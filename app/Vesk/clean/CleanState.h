// CleanState (AppState.clean): the clean page's scan and its results, and
// the flows that make them: the staged scan (startScan), the categories it
// builds, the running applications that hold caches, the manual items and
// the administrator system scan with its cache. Its parts are objects of
// their own, reached from QML as AppState.clean.<part>: the selection and
// the figures derived from it (`selection`, CleanSelectionState), the
// never-clean rules (`exclusions`, CleanExclusionsState) and the clean run
// with its progress and report (`run`, CleanRun).
//
// Heavy stages (engine scans, the Trash walk, the snapshot listing, the
// cache read, the running-application listing, the elevated run) happen on
// a worker, which posts each result back as a queued call in the order it
// was produced; so a byte-progress post can never land after the final
// total. Each scan carries a generation: posts of an older scan are dropped.
// A scan started while one runs (or while a clean runs) does nothing.
//
// Announcements follow StateProperty.h, in groups: `scanChanged` for the
// scan's progress (phase, bytes, counts, the live paths), `resultsChanged`
// for what the scan found beside the categories (the system scan, the
// snapshots, the Trash's issue, the unreadable count). Construction reads
// the never-clean rules from the settings and announces nothing. Main thread
// only, except the static members that say otherwise.
#ifndef VESK_APP_CLEAN_CLEANSTATE_H_
#define VESK_APP_CLEAN_CLEANSTATE_H_

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"
#include "services/InstalledAppsSource.h"
#include "services/PrivilegedExecutor.h"
#include "services/StateProperty.h"
#include "services/TrashService.h"

#include "clean/CleanCategoryModel.h"
#include "clean/CleanItemModel.h"
#include "clean/CleanRun.h"
#include "platform/running_apps.h"

class LifetimeCounters;
class CleanSelectionState;
class CleanExclusionsState;
Q_MOC_INCLUDE("clean/CleanSelectionState.h")
Q_MOC_INCLUDE("clean/CleanExclusionsState.h")
namespace vesk::platform {
class Places;
class ProcessRunner;
class Workspace;
}  // namespace vesk::platform

class CleanState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean")

 public:
  // Capitalised, so that QML reads the keys (CleanState.Scanning).
  enum class ScanPhase { Idle, Scanning, Results, Cleaning, Done };
  Q_ENUM(ScanPhase)

  // A category's three-state selection box over the items that are not in
  // use (items in use count on neither side).
  enum class SelectionBox { None, Partial, All };
  Q_ENUM(SelectionBox)

  // One group of clean results, identified by `id`.
  struct CleanCategory {
    QString id;
    QString title;
    QString subtitle;
    QString symbol;
    QColor tint;
    QList<ScanItem> items;
    // The selected items' raw path bytes (ScanItem::path): two names that
    // read alike as text (bytes that are not UTF-8) stay two.
    QSet<QByteArray> selectedPaths;
    std::optional<QString> note;
    bool displayOnly = false;  // shown for information; skipped by the totals

    // Bytes of the items whose path is selected, an item listed twice twice.
    quint64 selectedBytes() const;
    // true: every item that is not dangerous; false: nothing. Replaces the selection.
    void selectAll(bool on);
    // Only the safe items. Replaces the selection.
    void selectSafe();
  };

  // A running application that holds caches among the results.
  struct CacheHolder {
    qint32 pid = 0;
    QString name;
    std::optional<QString> bundleId;
  };

  // A running task's cancel flag; the clean scan sets it to stop the task.
  using TaskHandle = std::shared_ptr<std::atomic<bool>>;
  using RuleByPath = QHash<QString, QString>;  // result path -> system rule id

  // What the flows reach outside the state: the root builds them for this
  // system, each test from fakes. Every pointer must outlive the state.
  struct Services {
    LifetimeCounters* lifetime = nullptr;  // the root's; the clean run adds its freed bytes
    const vesk::platform::Places* places = nullptr;
    vesk::platform::ProcessRunner* runner = nullptr;  // the administrator shell, tmutil
    vesk::platform::RunningApps* runningApps = nullptr;
    vesk::platform::Workspace* workspace = nullptr;  // shows a path in the file manager
    // The owner of the installed applications, whose identities the scan
    // hands to the engine. Null: no application caches are scanned.
    InstalledAppsSource* installedApps = nullptr;
    CleanRun::Services run;
    int holderRefreshDelayMs = 1500;
    double manualBudgetSeconds = 3.0;
  };
  explicit CleanState(Services services, QObject* parent = nullptr);
  ~CleanState() override;

  LifetimeCounters& lifetime() const { return *m_services.lifetime; }
  const Services& services() const { return m_services; }

  // The scan, announced through scanChanged.
  VESK_ON_CHANGE(ScanPhase, phase, Phase, ScanPhase::Idle)
  VESK_ON_CHANGE(quint64, scanBytes, ScanBytes)
  VESK_ON_CHANGE(qint64, scannedItemCount, ScannedItemCount)
  VESK_ON_CHANGE(QString, livePath, LivePath)
  VESK_ON_CHANGE(QStringList, livePathHistory, LivePathHistory)
  Q_PROPERTY(ScanPhase phase READ phase NOTIFY scanChanged)
  Q_PROPERTY(quint64 scanBytes READ scanBytes NOTIFY scanChanged)
  Q_PROPERTY(qint64 scannedItemCount READ scannedItemCount NOTIFY scanChanged)
  Q_PROPERTY(QString livePath READ livePath NOTIFY scanChanged)
  Q_PROPERTY(QStringList livePathHistory READ livePathHistory NOTIFY scanChanged)

  // The results.
  VESK_ALWAYS_THEN(QList<CleanCategory>, categories, Categories, forgetFigures)
  VESK_ON_CHANGE(std::optional<QString>, expandedCategory, ExpandedCategory)
  VESK_ON_CHANGE(std::optional<QString>, cleanFocusPath, CleanFocusPath)
  VESK_ALWAYS_THEN(QList<CacheHolder>, cacheHolders, CacheHolders, forgetItemFigures)
  VESK_ON_CHANGE_THEN(RuleByPath, systemRuleByPath, SystemRuleByPath, forgetSelectionFigures)
  // What the scan found beside the categories, announced through resultsChanged.
  VESK_ALWAYS(SystemScan, systemScan, SystemScan, SystemScan::empty())
  VESK_ON_CHANGE(bool, systemScanElevated, SystemScanElevated)
  VESK_ON_CHANGE(std::optional<QString>, systemScanError, SystemScanError)
  VESK_ON_CHANGE(QStringList, snapshotNames, SnapshotNames)
  VESK_ON_CHANGE(std::optional<QString>, trashIssue, TrashIssue)
  VESK_ON_CHANGE(qint64, unreadableCount, UnreadableCount)
  Q_PROPERTY(bool systemScanElevated READ systemScanElevated NOTIFY resultsChanged)
  Q_PROPERTY(QStringList snapshotNames READ snapshotNames NOTIFY resultsChanged)
  Q_PROPERTY(qint64 unreadableCount READ unreadableCount NOTIFY resultsChanged)

  Q_PROPERTY(CleanCategoryModel* categoryModel READ categoryModel CONSTANT)
  Q_PROPERTY(CleanItemModel* itemModel READ itemModel CONSTANT)
  Q_PROPERTY(CleanSelectionState* selection READ selection CONSTANT)
  Q_PROPERTY(CleanExclusionsState* exclusions READ exclusions CONSTANT)
  Q_PROPERTY(CleanRun* run READ run CONSTANT)

 public:
  // Not observed: the scan's own business.
  const TaskHandle& liveTask() const { return m_liveTask; }
  void setLiveTask(TaskHandle task) { m_liveTask = std::move(task); }

  CleanSelectionState* selection() const { return m_selection; }
  CleanExclusionsState* exclusions() const { return m_exclusions; }
  CleanRun* run() const { return m_run; }

  // The categories, in order.
  CleanCategoryModel* categoryModel() const { return m_categoryModel; }
  // The items of the expanded category (none when no category is expanded).
  CleanItemModel* itemModel() const { return m_itemModel; }

  // The expanded category, or null.
  const CleanCategory* expanded() const;

  // --- The staged scan -----------------------------------------------------
  // Returns at once; `scanFinished` follows when the results are published.
  Q_INVOKABLE void startScan();
  // Up to 60 entries and 3 children of each of Library/Caches, Library/Logs
  // and Library/Application Support under `home`, home shown as "~"; never
  // empty. Blocking; any thread.
  static QStringList collectSamplePaths(const QString& home);
  // "~" for the home folder and for paths below it; others unchanged.
  static QString abbreviated(const QString& path, const QString& home);

  // --- Categories (any thread; reads the default-selection setting) --------
  static QList<CleanCategory> buildCategories(const Plan& plan, const std::vector<ScanItem>& trashItems,
                                              const std::optional<QString>& trashIssue,
                                              const SystemScan& systemScan, int snapshotCount);
  static QString systemNote(int itemCount, int snapshotCount);

  // --- Manual items --------------------------------------------------------
  // Measures the manual-handling places on a worker and fills the category
  // "manual" (if there still is one); `manualItemsLoaded` follows.
  void loadManualItems();

  // --- Cache holders --------------------------------------------------------
  // Lists the running applications (a short /proc read) and keeps those
  // whose bundle id or name occurs in the results' paths.
  void refreshCacheHolders();
  // The same from a list already taken.
  void refreshCacheHolders(const std::vector<vesk::platform::RunningApp>& running);
  Q_INVOKABLE void quitCacheHolders();

  // --- The administrator system scan ---------------------------------------
  // Runs this program with --system-scan-json as administrator (one prompt)
  // on a worker; `elevatedScanFinished` follows.
  Q_INVOKABLE void scanSystemElevated();
  void applySystemScan(const SystemScan& scan);
  // The scan that the elevated output's last line starting with "{" holds.
  static std::optional<SystemScan> parseElevatedOutput(const QString& output);

  // --- The clean run -------------------------------------------------------
  // Carries out the current selection (CleanRun): Trash moves after a last
  // re-check, Trash entries deleted for good, system-rule paths deleted as
  // administrator. Returns at once; nothing happens while a run is going.
  // The phase is cleaning meanwhile, then done, or the results again when
  // the run handled nothing.
  Q_INVOKABLE void runClean();
  bool isCleaning() const;

 signals:
  void scanChanged();
  void resultsChanged();
  void scanFinished();
  // A run has ended; its results are in place.
  void cleanRunFinished();
  void manualItemsLoaded();
  void elevatedScanFinished();


 private:
  // The selection's kept figures go before a change of what they derive
  // from is announced.
  void forgetFigures();
  void forgetItemFigures();
  void forgetSelectionFigures();

 private:
  void initFlows();
  void tick();
  void stopTicker();

  Services m_services;
  TaskHandle m_liveTask;
  CleanCategoryModel* m_categoryModel = nullptr;  // owned (child)
  CleanItemModel* m_itemModel = nullptr;          // owned (child)
  QTimer m_ticker;
  QStringList m_samplePool;
  qsizetype m_tickIndex = 0;
  qint64 m_generation = 0;
  // The running applications behind the listed holders, to check a pid is
  // still the same program before asking it to quit.
  QHash<qint32, vesk::platform::RunningApp> m_holderApps;

  CleanSelectionState* m_selection = nullptr;    // owned (child)
  CleanExclusionsState* m_exclusions = nullptr;  // owned (child)
  CleanRun* m_run = nullptr;                     // owned (child)
};

#endif  // VESK_APP_CLEAN_CLEANSTATE_H_

// Its parts come with it, for every file that reaches them through it.
#include "clean/CleanSelectionState.h"  // IWYU pragma: export
#include "clean/CleanExclusionsState.h"  // IWYU pragma: export
