// records: the plain readings of the system monitor and the state its
// readers carry from one sample to the next. No Qt here: the application
// turns these into its published records.
//
// Units: GB figures of memory are 2^30 bytes, disk GB 10^9 bytes, swap MB
// 2^20 bytes, process MB 10^6 bytes, rates bytes per second, temperatures
// degrees Celsius, powers watts, CPU figures percent (per process: percent
// of one CPU). Times are seconds on one monotonic clock chosen by the caller.
#ifndef VESK_PLATFORM_MONITOR_RECORDS_H_
#define VESK_PLATFORM_MONITOR_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::platform::monitor {

// Tick counters of one CPU or of all of them. Linux folds into these four:
// irq, softirq and steal count as system time, iowait as idle time.
struct CpuTicks {
  uint64_t user = 0;
  uint64_t system = 0;
  uint64_t idle = 0;
  uint64_t nice = 0;
  bool valid = false;  // holds a real earlier reading

  uint64_t total() const { return user + system + idle + nice; }
  // Busy percent between the stored counters and `now` (0 without a valid
  // earlier reading or when the total did not grow); stores `now` as valid.
  double update(const CpuTicks& now);

  bool operator==(const CpuTicks&) const = default;
};

struct CpuReading {
  double usage = 0;
  std::optional<double> tempC;
  int coreCount = 0;
  double loadAvg1 = 0;
  std::vector<double> history;  // last at most 30 usages, oldest first
  std::vector<double> cores;    // per logical CPU, at most 64
  int performanceCores = 0;
  int efficiencyCores = 0;

  bool operator==(const CpuReading&) const = default;
};

struct MemReading {
  double usedGB = 0, totalGB = 0, swapMB = 0, activeGB = 0, wiredGB = 0, compressedGB = 0,
         freeGB = 0, speculativeGB = 0, purgeableGB = 0, cachedGB = 0, externalGB = 0;
  int pressureLevel = 1;  // 1 normal, 2 warning, 4 critical

  bool operator==(const MemReading&) const = default;
};

struct DiskReading {
  double freeGB = 0, availableGB = 0, totalGB = 0;
  // The space in use as the file system counts it, where that is not simply
  // total less available (on Linux the blocks kept for root are neither).
  std::optional<double> usedGB;
  bool operator==(const DiskReading&) const = default;
};

struct DiskIORates {
  double readPerSec = 0, writePerSec = 0;
  bool operator==(const DiskIORates&) const = default;
};

struct NetReading {
  double upBps = 0, downBps = 0;
  std::optional<std::string> ssid;
  bool wifiOn = false;
  std::vector<double> history;  // last at most 30 of up + down, oldest first
  // The first wired interface whose link is up, by its name; absent when
  // none is (or the platform cannot tell).
  std::optional<std::string> wiredInterface;

  bool operator==(const NetReading&) const = default;
};

struct GpuReading {
  std::optional<double> usage, tempC, powerW;
  std::optional<int> coreCount;
  bool operator==(const GpuReading&) const = default;
};

struct BatteryReading {
  bool present = true;  // false: the machine has no battery of its own
  double percent = 0;
  std::optional<double> health;
  bool isCharging = false;
  bool onAC = false;
  std::optional<std::string> topConsumer;
  std::optional<int> cycleCount;
  std::optional<double> tempC;
  std::optional<int> adapterWatts;
  std::optional<double> adapterPowerWatts;
  std::optional<double> batteryWatts;  // into the battery positive, out of it negative

  bool operator==(const BatteryReading&) const = default;
};

// What this platform can tell at all, where macOS can tell more. Every
// facility is on by default (the form the application was designed for, and
// what test fakes offer); the Linux readers switch off what does not exist
// here, so the screen shows it as absent instead of a made-up figure.
struct Facilities {
  // A GPU without a load figure is the integrated one; off: it is unknown.
  bool gpuIntegratedWhenUnread = true;
  // Fans the sensors do not report can still be read with administrator
  // rights; off: no sensor means no fan reading at all.
  bool privilegedFanRead = true;
  // The file system reports space the system could reclaim (purgeable) apart
  // from the free space.
  bool reclaimableSpace = true;
  // What kind of machine this is, for when it has no model name.
  enum class Machine { mac, laptop, desktop, unknown };
  Machine machine = Machine::mac;

  bool operator==(const Facilities&) const = default;
};

// The primary fan as the sensors report it.
struct FanReading {
  int count = 0;
  double rpm = 0, minRpm = 0, maxRpm = 0;
  bool automatic = true;
  bool operator==(const FanReading&) const = default;
};

struct ProcEntry {
  int32_t pid = 0;  // applications in the heavy list carry -1, -2, ... by rank
  std::string name;
  double memMB = 0;
  double cpuPercent = 0;
  bool operator==(const ProcEntry&) const = default;
};

struct ProcessSample {
  std::vector<ProcEntry> processes;  // at most 60, largest memory first
  bool baselineOnly = true;          // no CPU figure could be computed
};

struct CpuSeconds {
  double user = 0, system = 0;
};

// The scheduler's own counters of a process's main thread: nanoseconds run
// and times switched in. Both stand still exactly while that thread sleeps.
struct SchedCounters {
  uint64_t runNs = 0;
  uint64_t switches = 0;
  bool operator==(const SchedCounters&) const = default;
};

// What the last full reading of one process saw, so that a process that has
// not run since need not be read again.
struct ProcLastRead {
  std::string name;
  double userTicks = 0, systemTicks = 0;
  int64_t residentPages = 0;
  int64_t threads = 0;
  // Anonymous memory when `memoryRead`; otherwise all resident pages, an
  // upper bound, for a process too small to reach the list.
  double memMB = 0;
  bool memoryRead = true;
  // Read just before the stat line; absent when the kernel gives none.
  std::optional<SchedCounters> sched;
};

// Everything the readers remember between samples. Empty optionals mean
// "never read" (the distant past).
class KeptProcFiles;  // sysfs.h

struct SamplerState {
  CpuTicks cpuTicks;
  std::vector<CpuTicks> coreTicks;
  uint64_t netReceived = 0, netSent = 0;
  std::optional<double> lastNetTime;
  std::map<int32_t, CpuSeconds> procCPUTimes;
  std::map<int32_t, ProcLastRead> procLastRead;
  uint64_t procReadings = 0;     // process readings taken so far
  bool procSchedMissing = false;  // the kernel gives no per-process scheduler file
  // Sums of the kernel's counters of anonymous pages taken from processes
  // (reclaim, swap, page collapsing) at the last two process readings.
  std::optional<uint64_t> pageTakings, pageTakingsBefore;
  std::optional<double> lastProcTime;
  std::map<int32_t, std::string> pidAppNames;
  std::set<int32_t> pidNotApp;
  std::map<std::string, std::string> appNames;  // bundle path or app id -> name
  std::vector<ProcEntry> heavyApps;
  // Opened on the first process reading.
  std::shared_ptr<KeptProcFiles> procStatFiles, procSchedFiles, procStatmFiles, procCgroupFiles;
  struct DiskIOTotals {
    uint64_t read = 0, write = 0;
    double at = 0;
  };
  std::optional<DiskIOTotals> lastDiskIOTotals;
  std::vector<double> cpuHistory;
  std::vector<double> netHistory;
};

enum class SampleDepth { fast, detail, idle };

// One sample's readings; an absent part was not read at this depth.
struct SampleResult {
  CpuReading cpu;
  MemReading mem;
  std::optional<GpuReading> gpu;
  std::optional<DiskReading> disk;
  std::optional<DiskIORates> diskIO;
  std::optional<NetReading> net;
  std::optional<BatteryReading> battery;
  // Present at detail depth; inside, absent when the sensors give no reading.
  std::optional<std::optional<FanReading>> fan;
  std::optional<std::vector<ProcEntry>> processes;
  std::vector<ProcEntry> heavyApps;  // the state's list after this sample
  bool processBaselineOnly = false;
  double uptime = 0;
};

constexpr std::size_t kHistoryLength = 30;

// Appends to a history and drops the oldest values beyond its length.
inline void appendHistory(std::vector<double>& history, double value) {
  history.push_back(value);
  if (history.size() > kHistoryLength) {
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistoryLength));
  }
}
constexpr std::size_t kMaxCores = 64;
constexpr std::size_t kMaxProcesses = 60;
constexpr std::size_t kMaxHeavyApps = 8;

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_RECORDS_H_
