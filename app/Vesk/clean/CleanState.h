// CleanState (AppState.clean): the clean page's scan, its results, the
// never-clean rules and the clean run, with the values derived from them,
// and the flows that change them: the staged scan (startScan), the
// categories it builds, the selections and the running applications that
// hold caches, the exclusions, the manual items and the administrator system
// scan with its cache. The clean run comes with the clean feature.
//
// Heavy stages (engine scans, the Trash walk, the snapshot listing, the
// cache read, the running-application listing, the elevated run) happen on
// a worker, which posts each result back as a queued call in the order it
// was produced; so a byte-progress post can never land after the final
// total. Each scan carries a generation: posts of an older scan are dropped.
// A scan started while one runs (or while a clean runs) does nothing.
//
// Announcements follow StateProperty.h. Construction reads the never-clean
// rules from the settings and announces nothing. Main thread only, except
// the static members that say otherwise.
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

#include "CleanExclusions.h"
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
class CleanStateRunHost;
namespace vesk::platform {
class Places;
class ProcessRunner;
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

  // The counters are the root's; the clean run adds its freed bytes to them.
  explicit CleanState(LifetimeCounters& lifetime, QObject* parent = nullptr);
  ~CleanState() override;

  LifetimeCounters& lifetime() const { return m_lifetime; }

  // What the flows reach outside the state; tests hand in fakes. The
  // pointers must outlive every flow they start.
  struct Services {
    const vesk::platform::Places* places;
    vesk::platform::ProcessRunner* runner;  // the administrator shell, tmutil
    vesk::platform::RunningApps* runningApps;
    int holderRefreshDelayMs = 1500;
    double manualBudgetSeconds = 3.0;
    static Services system();
  };
  void setServices(Services services);
  const Services& services() const { return m_services; }
  // The owner of the installed applications, whose identities the scan hands
  // to the engine; the root sets it once. Without one no application caches
  // are scanned.
  void setInstalledAppsSource(InstalledAppsSource* source) { m_appsSource = source; }

  // Scan and results.
  VESK_ON_CHANGE_READONLY_PROPERTY(ScanPhase, phase, Phase, ScanPhase::Idle)
  VESK_ON_CHANGE_READONLY_PROPERTY(quint64, scanBytes, ScanBytes)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, scannedItemCount, ScannedItemCount)
  VESK_ON_CHANGE_READONLY_PROPERTY(QString, livePath, LivePath)
  VESK_ON_CHANGE_READONLY_PROPERTY(QStringList, livePathHistory, LivePathHistory)
  VESK_ALWAYS_THEN(QList<CleanCategory>, categories, Categories, forgetFigures)
  VESK_ON_CHANGE(std::optional<QString>, expandedCategory, ExpandedCategory)
  VESK_ON_CHANGE(std::optional<QString>, cleanFocusPath, CleanFocusPath)
  VESK_ON_CHANGE(CleanExclusions, exclusions, Exclusions)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, excludedItemCount, ExcludedItemCount)
  VESK_ALWAYS_THEN(QList<CacheHolder>, cacheHolders, CacheHolders, forgetItemFigures)
  VESK_ALWAYS(SystemScan, systemScan, SystemScan, SystemScan::empty())
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, systemScanElevated, SystemScanElevated)
  VESK_ON_CHANGE(std::optional<QString>, systemScanError, SystemScanError)
  VESK_ON_CHANGE_THEN(RuleByPath, systemRuleByPath, SystemRuleByPath, forgetSelectionFigures)
  VESK_ON_CHANGE_READONLY_PROPERTY(QStringList, snapshotNames, SnapshotNames)
  VESK_ON_CHANGE(std::optional<QString>, trashIssue, TrashIssue)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, unreadableCount, UnreadableCount)

  // The clean run.
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isCleaning, IsCleaning)
  VESK_ON_CHANGE_READONLY_PROPERTY(double, cleanProgress, CleanProgress)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, cleanDoneCount, CleanDoneCount)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, cleanTotalCount, CleanTotalCount)
  // The Trash entry under way: its files and folders removed so far, of how
  // many (both 0 between entries).
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, cleanItemRemoved, CleanItemRemoved)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, cleanItemEntries, CleanItemEntries)
  VESK_ALWAYS(std::optional<TrashService::Summary>, trashSummary, TrashSummary)
  VESK_ALWAYS(std::optional<PrivilegedExecutor::Summary>, privilegedSummary, PrivilegedSummary)
  VESK_ON_CHANGE(std::optional<QString>, cleanNotice, CleanNotice)

  Q_PROPERTY(quint64 selectedBytes READ selectedBytes NOTIFY categoriesChanged)
  Q_PROPERTY(qint64 selectedCount READ selectedCount NOTIFY categoriesChanged)
  Q_PROPERTY(quint64 totalBytes READ totalBytes NOTIFY categoriesChanged)
  Q_PROPERTY(int activeCategoryCount READ activeCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(int selectedCategoryCount READ selectedCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(QStringList topAppNames READ topAppNames NOTIFY categoriesChanged)
  Q_PROPERTY(CleanCategoryModel* categoryModel READ categoryModel CONSTANT)
  Q_PROPERTY(CleanItemModel* itemModel READ itemModel CONSTANT)

 public:
  // Not observed: the scan's own business.
  const TaskHandle& liveTask() const { return m_liveTask; }
  void setLiveTask(TaskHandle task) { m_liveTask = std::move(task); }

  // Derived values. Those that walk the items are computed once per change
  // of the categories, the cache holders or the system rules, on the first
  // read after it, and kept until the next.
  int selectedSystemCount() const;
  int reportTrashed() const;
  int reportFailed() const;
  quint64 reportFreedBytes() const;
  // Of the last run's bytes, those that went to the Trash (still on the
  // disk) and those deleted for good (what the disk got back).
  quint64 reportMovedBytes() const;
  quint64 reportDeletedBytes() const;
  quint64 selectedBytes() const;
  qint64 selectedCount() const;
  quint64 totalBytes() const;
  int activeCategoryCount() const;
  int selectedCategoryCount() const;
  // The applications (or the Trash, named kTrashPlace) whose items weigh
  // most, at most four, heaviest first.
  QStringList topAppNames() const;
  static constexpr const char* kTrashPlace = "废纸篓";

  // The figures of the category at `index` (in `categories()`).
  struct CategoryFigures {
    quint64 bytes = 0;          // all items
    quint64 selectedBytes = 0;  // as CleanCategory::selectedBytes
    qint64 unlocked = 0;        // items not held by a running application
    qint64 picked = 0;          // of those, the selected ones
    int selectedSystem = 0;     // selected paths that a system rule found
    // The selection box over the unlocked items.
    SelectionBox box() const;
  };
  const CategoryFigures& figures(qsizetype index) const;

  static constexpr qsizetype kEverySelection = -1;
  // Changes only the categories' selections (only that of the category at
  // `only`, when given), never their items or their order: the figures of
  // the items are kept, and the change announces once.
  template <class F>
  void modifySelections(F&& change, qsizetype only = kEverySelection) {
    m_selectionScope = only;
    m_selectionOnly = only;
    modifyCategories(std::forward<F>(change));
    m_selectionScope = kNoScope;
    m_selectionOnly.reset();
  }
  // While `categoriesChanged` announces a change of selections alone: the
  // index of the one category whose selection changed, or kEverySelection.
  // Empty while it announces any other change (items may differ), and
  // between announcements.
  std::optional<qsizetype> selectionOnlyChange() const { return m_selectionOnly; }
  // Drops the selected paths that running applications hold, in `list`.
  void releaseInUse(QList<CleanCategory>& list) const;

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

  // --- Selection and cache holders -----------------------------------------
  void toggleRaw(const QString& categoryID, const QByteArray& rawPath);
  // The same by the path as text: only a path whose bytes are that text's
  // UTF-8 matches (a name that is not UTF-8 is reached by its row).
  Q_INVOKABLE void toggleItem(const QString& categoryID, const QString& path);
  // The item at `row` of the category's items (the item model's row),
  // when its path still reads as `shownPath` (the row the person saw).
  Q_INVOKABLE void toggleRow(const QString& categoryID, int row, const QString& shownPath);
  void releaseInUseSelections();
  bool cacheItemInUse(const QString& path) const;
  // Lists the running applications (a short /proc read) and keeps those
  // whose bundle id or name occurs in the results' paths.
  void refreshCacheHolders();
  // The same from a list already taken.
  void refreshCacheHolders(const std::vector<vesk::platform::RunningApp>& running);
  Q_INVOKABLE void quitCacheHolders();
  Q_INVOKABLE void setAllSelected(bool selected);

  // --- Exclusions ----------------------------------------------------------
  void applyExclusions();
  Q_INVOKABLE void neverClean(const QString& path);
  Q_INVOKABLE void neverCleanNamed(const QString& name);
  void undoExclusion(const CleanExclusions::Rule& rule);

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
  Q_INVOKABLE void runClean();
  // The services the runs act through; the default is
  // CleanRun::standardServices() (tests hand in fakes). Not during a run.
  void setRunServices(CleanRun::Services services);

 signals:
  void scanFinished();
  // A run has ended; its results are in place.
  void cleanRunFinished();
  void manualItemsLoaded();
  void elevatedScanFinished();


 private:
  static constexpr qint64 kAnyGeneration = -1;
  // Which figures a change of the categories leaves valid: none, those of
  // the items, those of the items and of every selection but the one at a
  // given index, or all of them (the change has patched them itself).
  static constexpr qsizetype kNoScope = -2;
  static constexpr qsizetype kKeepFigures = -3;
  struct PathFigures {
    quint64 bytes = 0;  // an item listed twice, twice
    qint64 count = 0;
    bool inUse = false;
  };
  struct ItemFigures {
    QHash<QByteArray, PathFigures> byPath;
    QStringList paths;  // in item order
    quint64 bytes = 0;
    qint64 unlocked = 0;
  };
  struct FigureCache {
    std::optional<ItemFigures> items;
    std::optional<CategoryFigures> figures;
  };
  void forgetFigures();
  void forgetItemFigures() { m_figures.clear(); }  // which items are in use
  void forgetSelectionFigures() {
    for (FigureCache& f : m_figures) f.figures.reset();
  }
  const ItemFigures& itemFigures(qsizetype index) const;
  FigureCache& cacheAt(qsizetype index) const;
  CategoryFigures selectionFigures(const CleanCategory& c, const ItemFigures& items) const;
  qsizetype m_selectionScope = kNoScope;
  std::optional<qsizetype> m_selectionOnly;
  mutable std::vector<FigureCache> m_figures;
  mutable std::optional<QStringList> m_topAppNames;

 public:
  // The paths of the category at `index`, in item order (shared, not copied).
  QStringList itemPaths(qsizetype index) const { return itemFigures(index).paths; }

 private:
  void initFlows();
  void tick();
  void stopTicker();
  // Queues `fn` on the GUI thread; it runs only while the state exists and
  // `generation` is still the current scan's (kAnyGeneration: always).
  static void post(const QPointer<CleanState>& state, qint64 generation, std::function<void(CleanState&)> fn);
  // Runs `work` on a worker thread.
  static void runInBackground(std::function<void()> work);

  LifetimeCounters& m_lifetime;
  TaskHandle m_liveTask;
  CleanCategoryModel* m_categoryModel = nullptr;  // owned (child)
  CleanItemModel* m_itemModel = nullptr;          // owned (child)
  InstalledAppsSource* m_appsSource = nullptr;
  Services m_services = Services::system();
  QTimer m_ticker;
  QStringList m_samplePool;
  qsizetype m_tickIndex = 0;
  qint64 m_generation = 0;
  // The running applications behind the listed holders, to check a pid is
  // still the same program before asking it to quit.
  QHash<qint32, vesk::platform::RunningApp> m_holderApps;

  std::unique_ptr<CleanStateRunHost> m_runHost;
  CleanRun* m_run = nullptr;  // owned (child)
};

#endif  // VESK_APP_CLEAN_CLEANSTATE_H_
