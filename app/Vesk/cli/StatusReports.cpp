// --monitor-report, --memory-report, --memory-compare and --parity-report:
// what the system monitor measures, beside the status snapshot file that
// another tool may have left in Vesk's cache folder (nothing here writes it).
#include <QEventLoop>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "L10n.h"
#include "services/VeskEngine.h"
#include "clean/CleanTaxonomy.h"
#include "cli/Reports.h"
#include "monitor/StatusFormat.h"
#include "monitor/SystemMonitor.h"
#include "platform/monitor/readers.h"
#include "platform/places.h"
#include "services/FileWalk.h"

namespace cli {

namespace {

using json = nlohmann::json;
using SampleDepth = vesk::platform::monitor::SampleDepth;
namespace pm = vesk::platform::monitor;

// Seconds between 1970-01-01 and the snapshot's own epoch, 2001-01-01 UTC.
constexpr double kReferenceEpoch = 978307200.0;
// The monitor keeps memory in units of 2^30 bytes; the snapshot in bytes.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// A snapshot is a few kilobytes; anything far larger is not one.
constexpr size_t kSnapshotLimit = 4u << 20;

// Returns null when `j` is null, is no object or lacks the key, so calls can be nested without
// checks: member(member(s, "memory"), "usedPercent") is null as soon as one step is missing. The
// pointer leads into the caller's json and is good only while that value lives unchanged.
const json* member(const json* j, const char* key) {
  if (j == nullptr || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

// Null for a missing value, a non-array and an empty array alike; the empty check has to come
// before the [0], which needs an element.
const json* first(const json* j) {
  return j != nullptr && j->is_array() && !j->empty() ? &(*j)[0] : nullptr;
}

// A missing member, a string or a JSON null all read as 0.0. A caller that must tell "not there"
// from a real zero has to test the pointer itself, as snapshotMemoryUsedGiB does.
double number(const json* j) { return j != nullptr && j->is_number() ? j->get<double>() : 0.0; }

std::optional<std::string> readSnapshotFile(const std::string& path) {
  // A FIFO or a huge file planted under the name is not waited on.
  FileWalk::Read r = FileWalk::readSmall(path, kSnapshotLimit);
  // An empty file that reads without error passes here as empty text; the JSON parse turns it down
  // later.
  if (r.error != 0) return std::nullopt;
  return std::move(r.bytes);
}

// Hands back a copy of the inner "snapshot" object and leaves the outer document in `whole`,
// because "savedAt" sits beside the snapshot and not inside it. When the file cannot be read,
// `whole` stays untouched; when the text is not JSON, it holds a discarded value, which is no
// object.
std::optional<json> snapshotObject(const std::string& path, json* whole) {
  const std::optional<std::string> text = readSnapshotFile(path);
  if (!text) return std::nullopt;
  *whole = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!whole->is_object()) return std::nullopt;
  const json* s = member(whole, "snapshot");
  if (s == nullptr || !s->is_object()) return std::nullopt;
  return *s;
}

// "savedAt" counts seconds from 2001-01-01 UTC: 86400 becomes 978393600 in Unix time, which is
// 2001-01-02.
std::optional<QDateTime> savedAtOf(const json& whole) {
  const json* at = member(&whole, "savedAt");
  if (at == nullptr || !at->is_number()) return std::nullopt;
  const double seconds = at->get<double>() + kReferenceEpoch;
  // The bound keeps the multiplication by 1000 below at 1e16 or less, well inside a qint64;
  // llround on a value out of range, or on a NaN, has no defined result.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)), Qt::UTC);
}

// Whole minutes from `then` to `now`, truncated toward zero.
long long minutesSince(const QDateTime& then, const QDateTime& now) {
  // The span is negative when `then` lies after `now`: -90000 ms is -1.5 minutes and becomes -1.
  return static_cast<long long>(static_cast<double>(then.msecsTo(now)) / 60000.0);
}

void sample(MonitorAccess& m) { m.sampleDetail(); }
// Prefers the access's own memory reader; without one it takes a full detail sample and copies
// what the monitor then holds.
MemInfo currentMemory(MonitorAccess& m) {
  if (m.readMemory) return m.readMemory();
  m.sampleDetail();
  return m.monitor->mem();
}


// The bounds are tested from the top down and belong to the better grade: 75 gets the second word,
// 74 the third, and whatever is below 60 the last.
std::string healthGrade(int score) {
  const char* word = score >= 90 ? "很好" : score >= 75 ? "良好" : score >= 60 ? "一般" : "需要留意";
  return utf8(L10n::t(QString::fromUtf8(word)));
}

// The thermal tile decides what is there: no sensor, or a machine without
// fans, has neither a speed nor a mode.
bool fanAbsent(const SystemMonitor& mon) {
  const status::ThermalTile tile = status::thermalTile(mon.fan(), mon.gpu(), mon.facilities());
  return tile.noSensor || tile.noFan;
}

// Both arguments are evaluated before the call, so `text` must be buildable even when nothing is
// present. That is why the battery line passes value_or(...) and never dereferences an empty
// optional.
std::string orDash(bool present, const std::string& text) { return present ? text : std::string("—"); }

// A timer that forwards to the monitor's own and can be switched off for
// good: how a report ends the sampling loop it started.
class StoppableTimer final : public MonitorTimer {
 public:
  // The flag is shared because the timer itself is moved into the monitor: whoever keeps the other
  // pointer can still switch it off from outside.
  StoppableTimer(std::unique_ptr<MonitorTimer> inner, std::shared_ptr<bool> stopped)
      : m_inner(std::move(inner)), m_stopped(std::move(stopped)) {}
  // Once the flag is up a request is dropped and its `fire` is never called. The flag does not
  // cancel a wait already handed to the inner timer; that takes stop().
  void start(int ms, std::function<void()> fire) override {
    if (!*m_stopped) m_inner->start(ms, std::move(fire));
  }
  void stop() override { m_inner->stop(); }

 private:
  std::unique_ptr<MonitorTimer> m_inner;
  std::shared_ptr<bool> m_stopped;
};

}  // namespace

std::string statusSnapshotPath() {
  return vesk::platform::Places::system().caches() + "/com.veskco.app/status-snapshot.json";
}

// Fails only when the text is no JSON object or has no "snapshot" object. A single missing figure
// does not fail the parse: those read through number() come out as 0.
std::optional<StatusSnapshot> parseStatusSnapshot(const std::string& text) {
  const json whole = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!whole.is_object()) return std::nullopt;
  const json* s = member(&whole, "snapshot");
  if (s == nullptr || !s->is_object()) return std::nullopt;
  StatusSnapshot out;
  out.savedAt = savedAtOf(whole);
  const json* disk = first(member(s, "disks"));
  out.diskUsedPercent = number(member(disk, "usedPercent"));
  // Free space is derived, in decimal gigabytes: total 500e9 and used 380e9 give 120. Memory
  // figures are divided by 2^30 instead, so the two must not share a divisor.
  out.diskFreeGB = (number(member(disk, "total")) - number(member(disk, "used"))) / 1e9;
  out.memPercent = number(member(member(s, "memory"), "usedPercent"));
  out.batteryPercent = number(member(member(s, "battery"), "percent"));
  const json* health = member(s, "healthScore");
  // A score written as a fraction or as text is passed over, and the field keeps its default.
  if (health != nullptr && health->is_number_integer()) {
    const auto v = health->get<long long>();
    // A value that does not fit an int becomes 0 rather than being cut down to some other number.
    out.healthScore = v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int>(v);
  }
  const json* thermals = member(s, "thermals");
  out.cpuTemp = number(member(thermals, "cpuTemp"));
  // Only the first fan in the list is read, whatever the number of fans.
  out.fanRPM = number(member(first(member(thermals, "fans")), "currentRPM"));
  return out;
}

std::optional<StatusSnapshot> loadStatusSnapshot(const std::string& path) {
  const std::optional<std::string> text = readSnapshotFile(path);
  if (!text) return std::nullopt;
  return parseStatusSnapshot(*text);
}

// Keeps "no figure" apart from a figure of 0, which memoryCompare relies on to decide whether to
// start at all. `used` points into `s`, so `s` has to stay alive until the division.
std::optional<double> snapshotMemoryUsedGiB(const std::string& path) {
  json whole;
  const std::optional<json> s = snapshotObject(path, &whole);
  if (!s) return std::nullopt;
  const json* used = member(member(&*s, "memory"), "used");
  if (used == nullptr || !used->is_number()) return std::nullopt;
  return used->get<double>() / kGiB;
}

// A missing snapshot and one without a usable time get the same text. Below one minute covers
// negative ages too, so a snapshot stamped in the future reads as just made; one 150 seconds old
// reads as 2 minutes.
std::string snapshotAgeText(const std::optional<StatusSnapshot>& s, const QDateTime& now) {
  if (!s || !s->savedAt) return "无快照";
  const long long minutes = minutesSince(*s->savedAt, now);
  if (minutes < 1) return "刚刚";
  return std::to_string(minutes) + " 分钟前";
}

std::string snapshotMemoryLine(const std::string& path, const QDateTime& now) {
  json whole;
  const std::optional<json> s = snapshotObject(path, &whole);
  const json* memory = s ? member(&*s, "memory") : nullptr;
  if (memory == nullptr) return "vesk 快照：读不到";
  const std::optional<QDateTime> at = savedAtOf(whole);
  // Here the count is printed as it is, so a snapshot 30 seconds old shows 0 minutes; a question
  // mark stands for an unknown time.
  const std::string age = at ? std::to_string(minutesSince(*at, now)) + " 分钟前" : std::string("?");
  return format("vesk   %.2f / %.2f GiB (%.1f%%) · 快照 ", number(member(memory, "used")) / kGiB,
                number(member(memory, "total")) / kGiB, number(member(memory, "usedPercent"))) +
         age;
}

std::string rateText(double bytesPerSecond) {
  // Written as a negated comparison so that a NaN is caught together with zero and negative rates.
  if (!(bytesPerSecond > 0)) return "0 KB/s";
  static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  double value = bytesPerSecond;
  size_t unit = 0;
  // Stops at the last unit, so very large rates stay in GB/s with a growing number instead of
  // running off the array.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  // One decimal below 100, none from there on: 1536 gives "1.5 KB/s", 204800 gives "200 KB/s".
  return format(value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
}

std::shared_ptr<MonitorAccess> MonitorAccess::system() {
  auto access = std::make_shared<MonitorAccess>();
  auto stopped = std::make_shared<bool>(false);
  SystemMonitor::Dependencies deps = SystemMonitor::systemDependencies();
  // Has to happen before `deps` is moved into the monitor: from then on the timer is out of reach,
  // and `stopped` is the only handle left on it.
  deps.timer = std::make_unique<StoppableTimer>(std::move(deps.timer), stopped);
  auto monitor = std::make_shared<SystemMonitor>(std::move(deps));
  SystemMonitor* raw = monitor.get();
  access->monitor = raw;
  // Keeps the monitor alive. The closures below hold only the raw pointer, so they must not be
  // called after this owner has let go.
  access->owner = monitor;
  access->start = [raw] { raw->start(); };
  // The flag goes up first, so that nothing set off by hiding the page can arm the timer again.
  access->stopLoop = [raw, stopped] {
    *stopped = true;
    // The pending turn is dropped; a turn already running finds the
    // timer switched off when it asks for the next one.
    raw->setStatusPageVisible(false);
  };
  // Taking the function out of a temporary is fine: the closure carries its own copy of the raw
  // pointer and nothing of the MonitorAccess it came from.
  access->sampleDetail = over(*raw).sampleDetail;
  // Reads the platform directly and takes no sample, so the monitor's own mem() does not change
  // through this call.
  access->readMemory = [] {
    const pm::MemReading r = pm::readMemory("/");
    // The fields are filled by position; their order must match the declaration of MemInfo.
    return MemInfo{r.usedGB, r.totalGB,       r.swapMB,      r.activeGB, r.wiredGB,    r.compressedGB,
                   r.freeGB, r.speculativeGB, r.purgeableGB, r.cachedGB, r.externalGB, r.pressureLevel};
  };
  return access;
}

// Wraps a monitor that someone else owns and must keep alive. `start` and `stopLoop` are not set
// here, which is why parityReport tests both before calling them.
MonitorAccess MonitorAccess::over(SystemMonitor& monitor) {
  MonitorAccess access;
  SystemMonitor* raw = &monitor;
  access.monitor = raw;
  auto sampleAt = [raw](SampleDepth depth, bool history) {
    // The sample is published on this thread's event loop; it turns here
    // until then.
    bool done = false;
    QEventLoop loop;
    raw->sample(depth, history, [&done, &loop](bool) {
      done = true;
      loop.quit();
    });
    // The callback may already have run inside sample(). quit() does nothing to a loop that is not
    // running, so entering exec() then would wait for a signal that has already come and gone.
    if (!done) loop.exec();
  };
  access.sampleDetail = [sampleAt] { sampleAt(SampleDepth::detail, true); };
  access.readMemory = [sampleAt, raw] {
    sampleAt(SampleDepth::fast, false);
    return raw->mem();
  };
  return access;
}

// Samples twice with a second between, since a rate needs two readings apart in time, and prints
// what the monitor holds after the second one.
int monitorReport(const Frame& f, MonitorAccess& m) {
  sample(m);
  f.pause(1.0);
  sample(m);
  const SystemMonitor& mon = *m.monitor;

  f.line("芯片 " + utf8(mon.chipName()) + " · " + utf8(mon.osVersion()) + " · " + utf8(mon.uptimeText()));
  const int score = mon.healthScore();
  f.line(format("健康分 %d (", score) + healthGrade(score) + ")");

  const CPUInfo& cpu = mon.cpu();
  std::string clusters;
  if (cpu.efficiencyCores >= 1) clusters = format(" (%dP+%dE)", cpu.performanceCores, cpu.efficiencyCores);
  f.line(format("CPU   %.0f%%  温度 ", cpu.usage) + (cpu.tempC ? format("%.1f°C", *cpu.tempC) : "不可读") +
         format("  核心 %d", cpu.coreCount) + clusters);

  const GPUInfo& gpu = mon.gpu();
  f.line("GPU   " + (gpu.usage ? format("%.0f%%", *gpu.usage) : std::string("不可读")) + "  核心 " +
         (gpu.coreCount ? std::to_string(*gpu.coreCount) : std::string("不可读")));

  const MemInfo& mem = mon.mem();
  // Only levels 2 and 4 have words of their own; every other value, 0 included, prints as normal.
  const char* pressure = mem.pressureLevel == 2 ? "压力偏高" : mem.pressureLevel == 4 ? "压力紧张" : "压力正常";
  f.line(format("内存   %.1f / %.0f GiB (%.0f%%) 压力 %s 交换 %.0f MiB", mem.usedGB, mem.totalGB,
                mem.totalGB > 0 ? mem.usedGB / mem.totalGB * 100 : 0.0, pressure, mem.swapMB));

  const DiskIOInfo& io = mon.diskIO();
  auto traffic = [](double perSecond) {
    // A double beyond the range of uint64_t must not be cast, so the rate is held at 1.8e19, just
    // under 2^64 (about 1.845e19). Zero, negative and NaN rates fail the first test and become 0.
    return kbMbGb(perSecond > 0 ? static_cast<uint64_t>(std::min(perSecond, 1.8e19)) : 0);
  };
  f.line("磁盘IO 读 " + traffic(io.readPerSec) + "/s · 写 " + traffic(io.writePerSec) + "/s");

  const DiskInfo& disk = mon.disk();
  f.line(format("磁盘   可用 %.0f GB / 共 %.0f GB (已用 %.0f%%)", disk.availableGB, disk.totalGB,
                status::diskUsedPercent(disk)));

  f.line("网络   ↓ " + rateText(mon.net().downBps) + "  ↑ " + rateText(mon.net().upBps));

  const BatteryInfo& b = mon.battery();
  if (!b.present) {
    // As the status page says it: no charge, no power source, no consumer.
    f.line("电池   无电池");
  } else {
    f.line("电池   " + format("%.0f%%", b.percent) + " 健康 " +
           orDash(b.health.has_value(), format("%.0f%%", b.health.value_or(0))) + " 供电 " +
           (b.onAC ? "AC" : "电池") + " 循环 " +
           orDash(b.cycleCount.has_value(), std::to_string(b.cycleCount.value_or(0))) + " 次 温度 " +
           orDash(b.tempC.has_value(), format("%.1f°C", b.tempC.value_or(0))) + " 适配器 " +
           orDash(b.adapterWatts.has_value(), std::to_string(b.adapterWatts.value_or(0)) + "W") + " 实时 " +
           orDash(b.adapterPowerWatts.has_value(), format("%.1fW", b.adapterPowerWatts.value_or(0))) + " 耗电 " +
           orDash(b.topConsumer.has_value(), utf8(b.topConsumer.value_or(QString()))));
  }

  const FanInfo& fan = mon.fan();
  const bool absent = fanAbsent(mon);
  std::string share = "—";
  if (!absent && fan.maxRPM > 0) {
    double rpm = fan.rpm;
    // Outside automatic mode, a fan without a speed reading is counted at its minimum: 1200 of
    // 6000 RPM shows 20%. The comparison is between translated texts, so it holds only while
    // mode() returns the same translation of that word.
    if (!(rpm > 0) && fan.minRPM > 0 && fan.mode() != L10n::t(QStringLiteral("自动"))) rpm = fan.minRPM;
    // A fan turning slightly above its stated maximum, say 6100 of 6000, still shows 100%.
    share = format("%.0f%%", std::min(rpm / fan.maxRPM * 100, 100.0));
  }
  // The dash means there is no fan to read; the word means there is one but the value is not
  // available.
  const std::string unread = absent ? "—" : "不可读";
  f.line("风扇   " + (fan.rpm > 0 ? format("%.0f RPM", fan.rpm) : unread) + " 模式 " +
         (absent ? std::string("—") : utf8(fan.mode())) + " 数量 " +
         (fan.count ? std::to_string(*fan.count) : unread) + " 转速 " + share);
  return 0;
}

int memoryReport(const Frame& f, MonitorAccess& m, const std::string& snapshotPath) {
  const MemInfo mem = currentMemory(m);
  f.line(format("total   %.2f GiB", mem.totalGB));
  f.line(format("active  %.2f GiB", mem.activeGB));
  f.line(format("wired   %.2f GiB", mem.wiredGB));
  f.line(format("compress %.2f GiB", mem.compressedGB));
  f.line(format("inactive %.2f GiB", mem.cachedGB));
  f.line(format("free    %.2f GiB", mem.freeGB));
  // Linux keeps no speculative or purgeable pages: the line would be two
  // zeros that are not measurements.
  if (mem.speculativeGB > 0 || mem.purgeableGB > 0) {
    f.line(format("speculative %.2f GiB · purgeable %.2f GiB", mem.speculativeGB, mem.purgeableGB));
  }
  f.line(format("swap    %.0f MiB · 压力等级 %d", mem.swapMB, mem.pressureLevel));
  f.line("");
  f.line("候选口径：");
  // At least 1, so that a total of 0 from a failed reading does not divide by zero in pct.
  const double whole = std::max(mem.totalGB, 1.0);
  auto pct = [whole](double gb) { return gb / whole * 100; };
  // With 16 GiB in total, 2 free and 5 cached, `b` is 14 (87.5%) and `c` is 9 (56.25%).
  const double b = mem.totalGB - mem.freeGB;
  const double c = b - mem.cachedGB;
  f.line(format("  A 总-空闲-文件缓存        %.2f GiB (%.1f%%)  ← 当前实现（= free 的 used 口径）", mem.usedGB,
                pct(mem.usedGB)));
  f.line(format("  B 总-空闲                  %.2f GiB (%.1f%%)", b, pct(b)));
  f.line(format("  C 总-(空闲+可回收 inactive) %.2f GiB (%.1f%%)", c, pct(c)));
  f.line("");
  f.line(snapshotMemoryLine(snapshotPath, f.now()));
  return 0;
}

int memoryCompare(const Frame& f, MonitorAccess& m, const std::string& snapshotPath) {
  // Nothing in Vesk writes the snapshot: without one there is nothing to
  // wait thirty seconds for.
  if (!snapshotMemoryUsedGiB(snapshotPath)) {
    f.line("vesk 快照读不到，无法对比");
    return 0;
  }
  // The last figure read. A pass in which the snapshot cannot be read reuses it; 0 means none has
  // been seen yet, and such a pass is not recorded.
  double lastGood = 0;
  const double started = f.elapsed();
  // One round of measurements; the letters are those of the printed lines, and `reference` is the
  // snapshot's figure for the same round.
  struct Pass {
    double a, c, d, e, reference;
  };
  std::vector<Pass> passes;
  // Twenty passes end about 30 seconds after the start. Each waits for its own mark counted from
  // `started`, so a first pass of 2 seconds is followed by no pause, and the second still aims at
  // 3.0.
  for (int i = 0; i < 20; ++i) {
    const MemInfo mem = currentMemory(m);
    if (const std::optional<double> fresh = snapshotMemoryUsedGiB(snapshotPath)) lastGood = *fresh;
    const double reference = lastGood;
    if (reference > 0) {
      const double c = mem.totalGB - mem.freeGB - mem.cachedGB;
      // The values go in by position, in the order of Pass. With 16 total, 2 free, 5 cached, 0.5
      // purgeable and 4 external, c is 9, d 9.5 and e 10.
      passes.push_back({mem.usedGB, c, c + mem.purgeableGB, mem.totalGB - mem.freeGB - mem.externalGB, reference});
    }
    // Passes 1.5 s apart: the time a pass takes is part of its wait, not
    // added to it.
    f.pause(std::max(0.0, started + 1.5 * (i + 1) - f.elapsed()));
  }
  // Reached when the snapshot's figure stayed at 0, which passes the check at the top, or when the
  // file went away before the first pass. The averages below divide by the number of passes.
  if (passes.empty()) {
    f.line("vesk 快照读不到，无法对比");
    return 0;
  }
  // Takes a pointer to a member, so one loop serves all five columns.
  auto average = [&](double Pass::*field) {
    double sum = 0;
    for (const Pass& p : passes) sum += p.*field;
    return sum / static_cast<double>(passes.size());
  };
  const double r = average(&Pass::reference);
  f.line(format("采样 %d 次 · vesk %.2f GiB", static_cast<int>(passes.size()), r));
  f.line(format("  A 活跃+联动+压缩      %.2f GiB   差 %+.2f", average(&Pass::a), average(&Pass::a) - r));
  f.line(format("  C 总-空闲-inactive    %.2f GiB   差 %+.2f", average(&Pass::c), average(&Pass::c) - r));
  f.line(format("  D 总-空闲-inactive+可清除 %.2f GiB   差 %+.2f", average(&Pass::d), average(&Pass::d) - r));
  f.line(format("  E 总-空闲-文件缓存    %.2f GiB   差 %+.2f", average(&Pass::e), average(&Pass::e) - r));
  return 0;
}

// Starts the sampling loop, samples, runs the two slow listings, and ends the loop before the
// table is printed. The callbacks in `in` are optional: a missing one leaves its section with an
// empty list and zero sums.
int parityReport(const Frame& f, MonitorAccess& m, const std::string& snapshotPath, const ParityInputs& in) {
  EngineScope engine(f);
  if (m.start) m.start();
  sample(m);
  sample(m);
  const std::vector<std::pair<std::string, uint64_t>> apps = in.apps ? in.apps() : decltype(apps){};
  const Plan scan = in.cleanScan ? in.cleanScan() : Plan{};
  if (m.stopLoop) m.stopLoop();

  // Loaded after the scans, so the age in the heading is measured when the table is printed.
  const std::optional<StatusSnapshot> snap = loadStatusSnapshot(snapshotPath);
  const SystemMonitor& mon = *m.monitor;
  f.line("指标        Vesk            vesk（快照 " + snapshotAgeText(snap, f.now()) + "）     说明");
  f.line("  " + std::string(63, '-'));
  // Without a snapshot the third column is a dash in each row; the figures then formatted from the
  // default StatusSnapshot are thrown away here.
  auto row = [&](const char* name, const std::string& mine, const std::string& theirs, const char* note) {
    f.line("  " + padRight(name, 10) + " " + padRight(mine, 14) + " " + padRight(snap ? theirs : "—", 14) + " " +
           note);
  };
  const DiskInfo& disk = mon.disk();
  const MemInfo& mem = mon.mem();
  const StatusSnapshot s = snap.value_or(StatusSnapshot{});
  row("磁盘已用", format("%.1f%%", status::diskUsedPercent(disk)), format("%.1f%%", s.diskUsedPercent),
      "vesk 快照");
  row("可用空间", format("%.0f GB", disk.availableGB), format("%.0f GB", s.diskFreeGB), "");
  row("内存", format("%.0f%% / %.0f GiB", mem.totalGB > 0 ? mem.usedGB / mem.totalGB * 100 : 0.0, mem.totalGB),
      format("%.0f%%", s.memPercent), "");
  row("电池", mon.battery().present ? format("%.0f%%", mon.battery().percent) : "—", format("%.0f%%", s.batteryPercent),
      "");
  row("健康分", std::to_string(mon.healthScore()), std::to_string(s.healthScore), "");
  row("温度", mon.cpu().tempC ? format("%.1f°C", *mon.cpu().tempC) : "不可读", format("%.1f°C", s.cpuTemp),
      "IOHID / vesk helper");
  row("风扇", mon.fan().rpm > 0 ? format("%.0f RPM", mon.fan().rpm) : fanAbsent(mon) ? "—" : "不可读",
      format("%.0f RPM", s.fanRPM),
      "需 root helper");

  f.line("");
  f.line("清理页（基准：vesk 截图 2.11/5.92 · 开发 0.32/14.9 · 通讯 0/1.28 · 总 284 项）");
  struct Bucket {
    std::string name;
    uint64_t safe = 0, all = 0;
    int count = 0;
  };
  std::vector<Bucket> buckets;
  uint64_t total = 0;
  for (const ScanItem& item : scan.items) {
    const std::string name = utf8(CleanTaxonomy::rawValue(
        CleanTaxonomy::bucket(QString::fromStdString(item.kind), QString::fromStdString(item.path))));
    // A linear search keeps the buckets in the order they were first met, and the stable sort
    // below keeps that order between buckets of equal size.
    auto it = std::find_if(buckets.begin(), buckets.end(), [&](const Bucket& b) { return b.name == name; });
    // Insertion may move the vector's storage, so the iterator is taken from the result of insert
    // and not reused from the search.
    if (it == buckets.end()) it = buckets.insert(buckets.end(), Bucket{name});
    // The safe sum is a part of `all`, not a figure beside it: 2 GB safe and 3 GB of another risk
    // print as 2.00 / 5.00.
    if (item.risk == RiskLevel::safe) it->safe += item.bytes;
    it->all += item.bytes;
    ++it->count;
    total += item.bytes;
  }
  std::stable_sort(buckets.begin(), buckets.end(), [](const Bucket& a, const Bucket& b) { return a.all > b.all; });
  for (const Bucket& b : buckets) {
    f.line("  " + padRight(b.name, 10) +
           format(" %6.2f / %6.2f GB  %d 项", static_cast<double>(b.safe) / 1e9, static_cast<double>(b.all) / 1e9,
                  b.count));
  }
  f.line(format("  合计 %.2f GB / %d 项（跳过 %d）", static_cast<double>(total) / 1e9,
                static_cast<int>(scan.items.size()), static_cast<int>(scan.skipped.size())));

  uint64_t appBytes = 0;
  for (const auto& a : apps) appBytes += a.second;
  f.line("");
  f.line("软件页");
  f.line(format("  %d 个 App · %.2f GB（vesk 43 个 / 36.23 GB）", static_cast<int>(apps.size()),
                static_cast<double>(appBytes) / 1e9));
  // Only where the system gates reading the home folder; Linux has no
  // such permission, so the line would claim a grant nobody gave.
  if (in.fullDiskAccess) {
    f.line("");
    f.line(std::string("分析页：完全磁盘访问权限 ") + (in.fullDiskAccess() ? "已授权" : "未授权（Users 只能测到 ~18 GB）"));
  }
  return 0;
}

}  // namespace cli
