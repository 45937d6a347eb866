// MonitorRecords: the records SystemMonitor publishes. Plain values with
// equality over every field, readable from QML as value types; an absent
// optional reads as undefined there.
#ifndef VESK_APP_MONITOR_MONITORRECORDS_H_
#define VESK_APP_MONITOR_MONITORRECORDS_H_

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace monitor_detail {
// An invalid QVariant is what QML sees as undefined. A present 0 or empty string stays a real
// value, so a page can tell "measured as zero" from "not known".
template <typename T>
QVariant orUndefined(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}
}  // namespace monitor_detail

// Optional figures go through READ getters that call orUndefined(), while plain ones are bound
// with MEMBER. A new field needs its own Q_PROPERTY line before QML can see it.
struct CPUInfo {
  // Q_GADGET leaves the access at private, so the "public:" further down is needed for the fields.
  // A gadget has no signals: changes are announced by whichever object holds the record.
  Q_GADGET
  QML_VALUE_TYPE(cpuInfo)
  Q_PROPERTY(double usage MEMBER usage)
  Q_PROPERTY(QVariant tempC READ tempCValue)
  Q_PROPERTY(int coreCount MEMBER coreCount)
  Q_PROPERTY(double loadAvg1 MEMBER loadAvg1)
  Q_PROPERTY(QList<double> history MEMBER history)
  Q_PROPERTY(QList<double> cores MEMBER cores)
  Q_PROPERTY(int performanceCores MEMBER performanceCores)
  Q_PROPERTY(int efficiencyCores MEMBER efficiencyCores)
  Q_PROPERTY(QVariant performanceUsage READ performanceUsageValue)
  Q_PROPERTY(QVariant efficiencyUsage READ efficiencyUsageValue)

 public:
  // Relative to the whole machine, unlike ProcInfo::cpuPercent, which is relative to one CPU.
  double usage = 0;  // percent of all CPUs
  std::optional<double> tempC;
  int coreCount = 0;
  double loadAvg1 = 0;
  QList<double> history;  // last at most 30 usages, oldest first
  QList<double> cores;
  int performanceCores = 0;
  int efficiencyCores = 0;
  std::optional<double> performanceUsage;  // the sampler leaves both absent
  std::optional<double> efficiencyUsage;

  QVariant tempCValue() const { return monitor_detail::orUndefined(tempC); }
  QVariant performanceUsageValue() const { return monitor_detail::orUndefined(performanceUsage); }
  QVariant efficiencyUsageValue() const { return monitor_detail::orUndefined(efficiencyUsage); }
  // Compares every field, the lists element by element, and takes in new fields without an edit.
  // AnnouncedValues relies on such comparisons when a record is a property value. A NaN in a field
  // makes the record unequal even to its own copy, so it would be announced each time.
  bool operator==(const CPUInfo&) const = default;
};

// All four figures are optional, so a default record reads as undefined throughout, where a
// default CPUInfo already shows a usage of 0.
struct GPUInfo {
  Q_GADGET
  QML_VALUE_TYPE(gpuInfo)
  Q_PROPERTY(QVariant usage READ usageValue)
  Q_PROPERTY(QVariant tempC READ tempCValue)
  Q_PROPERTY(QVariant powerW READ powerWValue)
  Q_PROPERTY(QVariant coreCount READ coreCountValue)

 public:
  // The optional type applies to each of the three names, and each can be absent without the
  // others.
  std::optional<double> usage, tempC, powerW;
  std::optional<int> coreCount;

  QVariant usageValue() const { return monitor_detail::orUndefined(usage); }
  QVariant tempCValue() const { return monitor_detail::orUndefined(tempC); }
  QVariant powerWValue() const { return monitor_detail::orUndefined(powerW); }
  QVariant coreCountValue() const { return monitor_detail::orUndefined(coreCount); }
  bool operator==(const GPUInfo&) const = default;
};

// GB figures in 2^30 bytes, swap in 2^20 bytes.
struct MemInfo {
  // No figure here can be absent: one that was not filled in reads as 0. The units differ from
  // those of DiskInfo, so the two must not be added or compared directly: 8 GB of memory is
  // 8589934592 bytes, 8 GB of disk is 8000000000.
  Q_GADGET
  QML_VALUE_TYPE(memInfo)
  Q_PROPERTY(double usedGB MEMBER usedGB)
  Q_PROPERTY(double totalGB MEMBER totalGB)
  Q_PROPERTY(double swapMB MEMBER swapMB)
  Q_PROPERTY(double activeGB MEMBER activeGB)
  Q_PROPERTY(double wiredGB MEMBER wiredGB)
  Q_PROPERTY(double compressedGB MEMBER compressedGB)
  Q_PROPERTY(double freeGB MEMBER freeGB)
  Q_PROPERTY(double speculativeGB MEMBER speculativeGB)
  Q_PROPERTY(double purgeableGB MEMBER purgeableGB)
  Q_PROPERTY(double cachedGB MEMBER cachedGB)
  Q_PROPERTY(double externalGB MEMBER externalGB)
  Q_PROPERTY(int pressureLevel MEMBER pressureLevel)

 public:
  double usedGB = 0, totalGB = 0, swapMB = 0, activeGB = 0, wiredGB = 0, compressedGB = 0, freeGB = 0,
         speculativeGB = 0, purgeableGB = 0, cachedGB = 0, externalGB = 0;
  // health::factors() takes 6 points for level 2 and 14 for level 4 or more; the default of 1
  // costs nothing.
  int pressureLevel = 1;  // 1 normal, 2 warning, 4 critical
  bool operator==(const MemInfo&) const = default;
};

// 10^9 bytes.
struct DiskInfo {
  Q_GADGET
  QML_VALUE_TYPE(diskInfo)
  Q_PROPERTY(double freeGB MEMBER freeGB)
  Q_PROPERTY(double availableGB MEMBER availableGB)
  Q_PROPERTY(double totalGB MEMBER totalGB)
  Q_PROPERTY(QVariant usedGB READ usedGBValue)

 public:
  // health::diskUsedPercent() works from available, total and the used count; freeGB has no part
  // in it.
  double freeGB = 0, availableGB = 0, totalGB = 0;
  // The file system's own count of space in use; absent: total − available.
  std::optional<double> usedGB;

  // A count of 0 is passed on as 0 and is not replaced by total − available; only an absent one
  // is.
  QVariant usedGBValue() const { return monitor_detail::orUndefined(usedGB); }
  bool operator==(const DiskInfo&) const = default;
};

// Both rates start at 0, so a record that was never filled looks the same as an idle disk.
struct DiskIOInfo {
  Q_GADGET
  QML_VALUE_TYPE(diskIOInfo)
  Q_PROPERTY(double readPerSec MEMBER readPerSec)
  Q_PROPERTY(double writePerSec MEMBER writePerSec)

 public:
  double readPerSec = 0, writePerSec = 0;
  bool operator==(const DiskIOInfo&) const = default;
};

// The connection fields are independent of one another. wifiOn can be true while ssid is absent,
// and a wired name can be present beside an ssid, so a page has to choose which to show.
struct NetInfo {
  Q_GADGET
  QML_VALUE_TYPE(netInfo)
  Q_PROPERTY(double upBps MEMBER upBps)
  Q_PROPERTY(double downBps MEMBER downBps)
  Q_PROPERTY(QVariant ssid READ ssidValue)
  Q_PROPERTY(bool wifiOn MEMBER wifiOn)
  Q_PROPERTY(QVariant wiredName READ wiredNameValue)
  Q_PROPERTY(QList<double> history MEMBER history)

 public:
  double upBps = 0, downBps = 0;
  std::optional<QString> ssid;
  bool wifiOn = false;
  // Part of the equality: a value added to the list makes the record differ even when both current
  // rates are unchanged.
  QList<double> history;
  std::optional<QString> wiredName;  // a wired interface whose link is up

  QVariant ssidValue() const { return monitor_detail::orUndefined(ssid); }
  QVariant wiredNameValue() const { return monitor_detail::orUndefined(wiredName); }
  bool operator==(const NetInfo&) const = default;
};

// A default record claims a battery at 0 percent, because present starts as true. For a machine
// without one the flag has to be cleared explicitly.
struct BatteryInfo {
  Q_GADGET
  QML_VALUE_TYPE(batteryInfo)
  Q_PROPERTY(bool present MEMBER present)
  Q_PROPERTY(double percent MEMBER percent)
  Q_PROPERTY(QVariant health READ healthValue)
  Q_PROPERTY(bool isCharging MEMBER isCharging)
  Q_PROPERTY(bool onAC MEMBER onAC)
  Q_PROPERTY(QVariant topConsumer READ topConsumerValue)
  Q_PROPERTY(QVariant cycleCount READ cycleCountValue)
  Q_PROPERTY(QVariant tempC READ tempCValue)
  Q_PROPERTY(QVariant adapterWatts READ adapterWattsValue)
  Q_PROPERTY(QVariant adapterPowerWatts READ adapterPowerWattsValue)
  Q_PROPERTY(QVariant batteryWatts READ batteryWattsValue)

 public:
  bool present = true;  // false: no battery of its own
  double percent = 0;
  // Absent and 0 must be kept apart: health::factors() skips an absent value but takes 8 points
  // for anything below 60.
  std::optional<double> health;
  bool isCharging = false;
  // Separate from isCharging, since a full battery on mains power is not charging.
  bool onAC = false;
  std::optional<QString> topConsumer;
  std::optional<int> cycleCount;
  std::optional<double> tempC;
  std::optional<int> adapterWatts;
  std::optional<double> adapterPowerWatts;
  // The sign carries the direction: a battery giving out 12.5 W reads as -12.5.
  std::optional<double> batteryWatts;  // into the battery positive

  QVariant healthValue() const { return monitor_detail::orUndefined(health); }
  QVariant topConsumerValue() const { return monitor_detail::orUndefined(topConsumer); }
  QVariant cycleCountValue() const { return monitor_detail::orUndefined(cycleCount); }
  QVariant tempCValue() const { return monitor_detail::orUndefined(tempC); }
  QVariant adapterWattsValue() const { return monitor_detail::orUndefined(adapterWatts); }
  QVariant adapterPowerWattsValue() const { return monitor_detail::orUndefined(adapterPowerWatts); }
  QVariant batteryWattsValue() const { return monitor_detail::orUndefined(batteryWatts); }
  bool operator==(const BatteryInfo&) const = default;
};

// The fan's mode is stored as a flag and put into words when read, so a
// change of language never changes what the fan is doing.
struct FanInfo {
  Q_GADGET
  QML_VALUE_TYPE(fanInfo)
  Q_PROPERTY(double rpm MEMBER rpm)
  Q_PROPERTY(double minRPM MEMBER minRPM)
  Q_PROPERTY(double maxRPM MEMBER maxRPM)
  Q_PROPERTY(bool automatic MEMBER automatic)
  Q_PROPERTY(QString mode READ mode)
  Q_PROPERTY(QVariant count READ countValue)

 public:
  // All three start at 0, so maxRPM − minRPM is 0 until they are filled in; check it before
  // dividing by it.
  double rpm = 0, minRPM = 0, maxRPM = 0;
  bool automatic = true;
  // This 0 differs in meaning from the one in FanReader::Reading::fans, which stands for a reply
  // without an integer count.
  std::optional<int> count;  // 0 on a fanless machine, absent when unknown

  // "自动" or "手动", in the current language.
  QString mode() const;
  QVariant countValue() const { return monitor_detail::orUndefined(count); }
  // The wording from mode() is not compared, so records stay equal across a change of language.
  // AnnouncedValues then sees no change either, and needs forget() before it lets the signal out
  // again.
  bool operator==(const FanInfo&) const = default;
};

struct ProcInfo {
  Q_GADGET
  QML_VALUE_TYPE(procInfo)
  Q_PROPERTY(int pid MEMBER pid)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(double memMB MEMBER memMB)
  Q_PROPERTY(double cpuPercent MEMBER cpuPercent)

 public:
  // Negative values are ranks and not process ids. Check for a value above 0 before passing one to
  // a system call: on POSIX systems kill() treats -1 as every process it may signal.
  qint32 pid = 0;  // applications in heavyApps: -1, -2, ... by rank
  QString name;
  double memMB = 0;       // 10^6 bytes
  // Can go above 100: a process keeping two and a half CPUs busy reads 250, which on a machine
  // with 8 CPUs is 31.25 percent of the whole.
  double cpuPercent = 0;  // percent of one CPU
  bool operator==(const ProcInfo&) const = default;
};

// One reason for a lowered score, as built by health::factors(). The key stays the same in every
// language, so code should tell factors apart by it and not by the label.
struct HealthFactor {
  Q_GADGET
  QML_VALUE_TYPE(healthFactor)
  Q_PROPERTY(QString key MEMBER key)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(int penalty MEMBER penalty)

 public:
  QString key;
  QString label;  // Chinese source text; shown through L10n::t
  // Whole points taken off 100. Lists from health::factors() hold values from 1 to 15; the default
  // 0 does not occur in them.
  int penalty = 0;
  bool operator==(const HealthFactor&) const = default;
};

#endif  // VESK_APP_MONITOR_MONITORRECORDS_H_
