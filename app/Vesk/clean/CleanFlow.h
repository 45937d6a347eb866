// CleanFlow: the clean scan and what acts on its results: the staged scan
// (startScan), the categories it builds, the selections and the running
// applications that hold caches, the exclusions, the manual items and the
// administrator system scan with its cache.
//
// All state lives in the clean state object; the flow writes it only on the
// GUI thread. Heavy stages (engine scans, the Trash walk, the snapshot
// listing, the cache read, the running-application listing, the elevated
// run) happen on a worker, which posts each result back as a queued call in
// the order it was produced; so a byte-progress post can never land after
// the final total. Each scan carries a generation: posts of an older scan
// are dropped. A scan started while one runs (or while a clean runs) does
// nothing.
// GUI thread only, except where a member says otherwise.
#ifndef VESK_APP_CLEAN_CLEANFLOW_H_
#define VESK_APP_CLEAN_CLEANFLOW_H_

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "AppState.h"
#include "EngineRecords.h"
#include "InstalledApp.h"
#include "clean/CleanExclusions.h"
#include "platform/running_apps.h"

namespace vesk::platform {
class Places;
class ProcessRunner;
}  // namespace vesk::platform

class CleanFlow : public QObject {
  Q_OBJECT

 public:
  using State = AppState;
  using Category = State::CleanCategory;

  // What the flow reaches outside itself; tests hand in fakes. The pointers
  // must outlive every scan the flow starts.
  struct Services {
    const vesk::platform::Places* places;
    vesk::platform::ProcessRunner* runner;  // the administrator shell, tmutil
    vesk::platform::RunningApps* runningApps;
    // The installed applications (blocking; run on a worker).
    std::function<QList<InstalledApp>()> installedApps;
    int holderRefreshDelayMs = 1500;
    double manualBudgetSeconds = 3.0;
    static Services system();
  };

  explicit CleanFlow(State& state, QObject* parent = nullptr);
  void setServices(Services services);
  const Services& services() const { return services_; }

  // --- The staged scan -----------------------------------------------------
  // Returns at once; `scanFinished` follows when the results are published.
  Q_INVOKABLE void startScan();
  // Up to 60 entries and 3 children of each of Library/Caches, Library/Logs
  // and Library/Application Support under `home`, home shown as "~"; never
  // empty. Blocking; any thread.
  static QStringList collectSamplePaths(const QString& home);

  // --- Categories ----------------------------------------------------------
  // Reads the default-selection setting.
  static QList<Category> buildCategories(const Plan& plan, const std::vector<ScanItem>& trashItems,
                                         const std::optional<QString>& trashIssue, const SystemScan& systemScan,
                                         int snapshotCount);
  static QString systemNote(int itemCount, int snapshotCount);

  // --- Manual items --------------------------------------------------------
  // Measures the manual-handling places on a worker and fills the category
  // "manual" (if there still is one); `manualItemsLoaded` follows.
  void loadManualItems();

  // --- Selection and cache holders -----------------------------------------
  Q_INVOKABLE void toggleItem(const QString& categoryID, const QString& path);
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
  // The scan the elevated output's last line starting with "{" holds.
  static std::optional<SystemScan> parseElevatedOutput(const QString& output);

  // --- Installed applications (the least the scan needs) -------------------
  // Loads on a worker unless a load runs; `done` runs on the GUI thread.
  void loadInstalledApps(std::function<void()> done = {});

  // "~" for the home folder and for paths below it; others unchanged.
  static QString abbreviated(const QString& path, const QString& home);

 signals:
  void scanFinished();
  void manualItemsLoaded();
  void elevatedScanFinished();

 private:
  static constexpr qint64 kAnyGeneration = -1;
  void tick();
  void stopTicker();
  // Queues `fn` on the GUI thread; it runs only while the flow exists and
  // `generation` is still the current scan's (kAnyGeneration: always).
  static void post(const QPointer<CleanFlow>& flow, qint64 generation, std::function<void(CleanFlow&)> fn);
  // Runs `work` on a worker thread.
  static void runInBackground(std::function<void()> work);

  State& s_;
  Services services_;
  QTimer ticker_;
  QStringList samplePool_;
  qsizetype tickIndex_ = 0;
  qint64 generation_ = 0;
  // The running applications behind the listed holders, to check a pid is
  // still the same program before asking it to quit.
  QHash<qint32, vesk::platform::RunningApp> holderApps_;
};

#endif  // VESK_APP_CLEAN_CLEANFLOW_H_
