// Reports: the bodies of the command-line reports and self-tests. Each
// writes its lines through the frame and returns the exit code; none makes
// an application window or an AppState. The dispatcher (CommandLine) wires
// them to their options.
#ifndef VESK_APP_CLI_REPORTS_H_
#define VESK_APP_CLI_REPORTS_H_

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/DiskNode.h"
#include "services/EngineRecords.h"
#include "cli/ReportFrame.h"
#include "monitor/MonitorRecords.h"

class SystemMonitor;
struct OptimizeTask;
struct InventoryEnvironment;
namespace BrewUpdates {
struct Environment;
}  // namespace BrewUpdates

namespace cli {

// The inventory and Homebrew over this system's layers, as the window's are.
InventoryEnvironment systemInventory();
BrewUpdates::Environment systemBrew();

// --system-report: the system rules' scan summed by rule, with the local
// snapshots.
int systemReport(const Frame& f);

// --selftest: sixteen checks of the engine's invariants through the bridge.
int engineSelfTest(const Frame& f);

// ---- Status, memory and parity reports --------------------------------

// The few members of the status snapshot file that the comparisons read.
struct StatusSnapshot {
  std::optional<QDateTime> savedAt;
  double diskUsedPercent = 0;
  double diskFreeGB = 0;
  double memPercent = 0;
  double batteryPercent = 0;
  int healthScore = 0;
  double cpuTemp = 0;
  double fanRPM = 0;
};
// $XDG_CACHE_HOME/com.veskco.app/status-snapshot.json.
std::string statusSnapshotPath();
// Nothing when the file cannot be read, is no JSON object or has no
// "snapshot" object; a member that is missing or of another type reads 0.
std::optional<StatusSnapshot> parseStatusSnapshot(const std::string& text);
std::optional<StatusSnapshot> loadStatusSnapshot(const std::string& path);
// The snapshot's used memory in GiB (2^30 bytes, the monitor's unit), when
// it has one.
std::optional<double> snapshotMemoryUsedGiB(const std::string& path);
// "无快照", "刚刚" or "N 分钟前" for the parity header.
std::string snapshotAgeText(const std::optional<StatusSnapshot>& s, const QDateTime& now);
// The snapshot memory line ("vesk   … · 快照 N 分钟前" or "vesk 快照：读不到").
std::string snapshotMemoryLine(const std::string& path, const QDateTime& now);
// Bytes per second as "0 KB/s", "512 B/s", "1.5 KB/s" … "1024 GB/s".
std::string rateText(double bytesPerSecond);

// The monitor a status report samples: `sampleDetail` takes one detail
// sample with history and returns once it is published.
struct MonitorAccess {
  SystemMonitor* monitor = nullptr;
  std::function<void()> sampleDetail;
  // The memory counters now, as the monitor would publish them. Read
  // alone: a monitor sample also walks the CPU, network and disk counters.
  std::function<MemInfo()> readMemory;
  std::function<void()> start;     // starts the sampling loop
  std::function<void()> stopLoop;  // ends it for good
  // The running system's monitor, owned by the returned holder.
  static std::shared_ptr<MonitorAccess> system();
  // A monitor somebody else owns; its loop is left alone.
  static MonitorAccess over(SystemMonitor& monitor);
  std::shared_ptr<void> owner;
};

int monitorReport(const Frame& f, MonitorAccess& m);
int memoryReport(const Frame& f, MonitorAccess& m, const std::string& snapshotPath);
int memoryCompare(const Frame& f, MonitorAccess& m, const std::string& snapshotPath);

// What the parity report compares besides the monitor.
struct ParityInputs {
  std::function<std::vector<std::pair<std::string, uint64_t>>()> apps;  // (bundle id, size) by name
  std::function<Plan()> cleanScan;
  std::function<bool()> fullDiskAccess;
};
int parityReport(const Frame& f, MonitorAccess& m, const std::string& snapshotPath, const ParityInputs& in);

// ---- Disk, analyze and scan reports ------------------------------------

// A volume as the status page reads it: its figures, and whether the file
// system keeps space it could reclaim apart from the free space (Linux's
// do not: there the available figure is the only one).
struct VolumeFigures {
  DiskInfo disk;
  bool reclaimableSpace = false;
};
int diskReport(const Frame& f, const VolumeFigures& v);
// The volume holding `path` ("/" for the report) as the monitor reads it.
VolumeFigures volumeAt(const std::string& path);

// The analyzer's root: "/" (in test builds below the test root).
std::string analyzeRoot();
// The whole disk as the analyze page shows it, from the same parts: the
// volume's used bytes, its readable top folders measured as `du -x -s`
// does (cut walks marked by `partial`), largest first, and the share the
// folders do not hold.
struct WholeDisk {
  bool volumeKnown = false;
  uint64_t used = 0;
  std::vector<DiskNode> folders;
  std::optional<DiskNode> other;
};
WholeDisk measureWholeDisk(const std::string& root, double budgetSeconds);
int analyzeReport(const Frame& f, const std::string& root, double budgetSeconds = 60.0);

// (bundle id, name) of the installed applications, no Homebrew data.
using AppList = std::vector<std::pair<std::string, std::string>>;
AppList installedAppList();
// The clean page's scan: targets with sizes (30 s), and the installed
// applications' caches (20 s) merged in when there are any.
Plan cleanPageScan(const AppList& apps);
// The number after the first "--top": 20 by default, at least 1.
int topCount(const std::vector<std::string>& args);
int scanReport(const Frame& f, const Plan& scan);
int scanTiming(const Frame& f, const AppList& apps);

// ---- Software reports --------------------------------------------------

// Runs a program with stdout and stderr in one stream and gives what it
// wrote, or nothing when it could not start. Its PATH starts with
// Homebrew's folders, then the usual ones; `env` entries win. A child still
// running at the deadline is ended; what it wrote so far is returned.
std::optional<std::string> runCapturing(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<std::pair<std::string, std::string>>& env,
                                        double timeoutSeconds, vesk::platform::ProcessRunner* runner = nullptr);
// The PATH runCapturing gives its child.
std::string capturingPath();

int appsReport(const Frame& f);
int brewReport(const Frame& f);
int brewMapReport(const Frame& f);
int updatesReport(const Frame& f);
int startupReport(const Frame& f);
// The installed casks of `brew list --cask` output: non-empty trimmed lines
// without "Error".
std::vector<std::string> caskLines(const std::string& output);

// ---- Optimize, fan, manual-items and exclusions reports ----------------

// bash parses the command (never runs it); false when bash cannot start.
bool shellSyntaxOK(const std::string& command, vesk::platform::ProcessRunner* runner = nullptr);
// `tasks`: the catalogue, in its order.
int optimizeReport(const Frame& f, const QList<OptimizeTask>& tasks);
// `probe`: the smcprobe beside the executable, when there is one.
int fanReport(const Frame& f, const std::optional<QString>& probe);
int manualReport(const Frame& f);
int exclusionsReport(const Frame& f);

// ---- Clean and Trash self-tests ------------------------------------------

// The system's temporary folder for the fixtures: `tmpdir` (TMPDIR) when it
// is an absolute path to a folder, else "/tmp".
std::string selfTestTemporaryFolder(const char* tmpdir);
// `tempFolder`: where the fixture folder is made (the system's temporary
// folder when empty).
int cleanSelfTest(const Frame& f, const std::string& tempFolder = {});
int trashSelfTest(const Frame& f, const std::string& tempFolder = {});

#ifdef VESK_TEST_REROOT
// Test builds only: the analyzer's root, and the fixed system folders the
// reports read (application and startup folders, the optimize catalogue's
// folders), moved below `root`. Empty undoes it. The engine's own rule
// roots are not moved: it lives in a library of its own.
void setAnalyzeTestRoot(const std::string& root);
void setTestRoot(const std::string& root);
#endif

}  // namespace cli

#endif  // VESK_APP_CLI_REPORTS_H_
