// CPU, memory, disk capacity, disk traffic and the machine's fixed facts.
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/monitor/readers.h"
#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {

namespace {

// Memory figures use this binary unit, while currentDisk divides by 1e9.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A column that is absent, unreadable or negative counts as 0, so lines with fewer columns still
// parse.
uint64_t field(const std::vector<std::string_view>& fields, std::size_t i) {
  if (i >= fields.size()) return 0;
  const auto value = parseInteger(fields[i]);
  return value && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

// "cpuN user nice system idle iowait irq softirq steal ..."; guest time is
// already inside user and nice.
CpuTicks ticksOf(const std::vector<std::string_view>& f) {
  // Time for interrupts and steal is added to system, and iowait to idle, so waiting for a disk
  // does not count as busy.
  CpuTicks t;
  t.user = field(f, 1);
  t.nice = field(f, 2);
  t.system = field(f, 3) + field(f, 6) + field(f, 7) + field(f, 8);
  t.idle = field(f, 4) + field(f, 5);
  return t;
}

// The share of elapsed ticks that were not idle: if the total grows from 1000 to 1100 and user,
// system and nice together grow by 40, the result is 40. Without a valid earlier sample, or when
// the total has not grown, it is 0, which also avoids dividing by zero.
double busyPercent(const CpuTicks& before, const CpuTicks& now) {
  if (!before.valid || now.total() <= before.total()) return 0;
  // The counters are unsigned; one that steps back adds 0 instead of wrapping to a huge number.
  const auto diff = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
  const double busy = static_cast<double>(diff(now.user, before.user) +
                                          diff(now.system, before.system) +
                                          diff(now.nice, before.nice));
  return busy / static_cast<double>(now.total() - before.total()) * 100.0;
}

}  // namespace

double CpuTicks::update(const CpuTicks& now) {
  // Must run before the assignment below, which overwrites the earlier sample.
  const double result = busyPercent(*this, now);
  *this = now;
  // The copy takes over the flag of `now`, which ticksOf does not set; without this line the next
  // call could again find no earlier sample.
  valid = true;
  return result;
}

CpuCounters readCpuCounters(const std::string& root) {
  CpuCounters out;
  const auto text = readText(joinPath(root, "proc/stat"));
  if (!text) return out;
  for (const auto line : splitLines(*text)) {
    if (line.size() < 4 || line.substr(0, 3) != "cpu") continue;
    const auto f = splitFields(line);
    if (f.empty()) continue;
    if (f[0] == "cpu") {
      out.total = ticksOf(f);
      out.total.valid = true;
    } else if (f[0].size() > 3 && f[0][3] >= '0' && f[0][3] <= '9') {
      // Cores are stored in the order of their lines, so an index here is a position and not
      // necessarily the kernel's CPU number.
      out.cores.push_back(ticksOf(f));
    }
  }
  return out;
}

// Counts the CPUs in a kernel list: "0-3,8,10-11" gives 4 + 1 + 2 = 7. Parts that do not parse and
// reversed ranges add nothing.
int countCpuList(const std::string& list) {
  int count = 0;
  std::string_view rest = trim(list);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view part = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (part.empty()) continue;
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) {
      if (parseInteger(part)) ++count;
      continue;
    }
    const auto lo = parseInteger(part.substr(0, dash)), hi = parseInteger(part.substr(dash + 1));
    if (lo && hi && *hi >= *lo && *lo >= 0) count += static_cast<int>(*hi - *lo + 1);
  }
  return count;
}

int activeProcessorCount(const std::string& root) {
  if (const auto online = readLine(joinPath(root, "sys/devices/system/cpu/online"))) {
    if (const int n = countCpuList(*online); n > 0) return n;
  }
  // Without a usable online list, the per-core lines of proc/stat are counted.
  return static_cast<int>(readCpuCounters(root).cores.size());
}

// Usage is measured between two calls that share the same state, so the first call reports 0. Each
// call moves the stored samples on, and the interval between calls is the period the percentages
// cover.
CpuReading readCpu(const std::string& root, SamplerState& state, bool includeTemperature,
                   bool recordHistory) {
  CpuReading cpu;
  const auto hybridCount = [&](const char* path) {
    const auto list = readLine(joinPath(root, path));
    return list ? countCpuList(*list) : 0;
  };
  // These two lists exist on hybrid processors; elsewhere both counts are 0.
  cpu.performanceCores = hybridCount("sys/devices/cpu_core/cpus");
  cpu.efficiencyCores = hybridCount("sys/devices/cpu_atom/cpus");
  cpu.coreCount = activeProcessorCount(root);

  const CpuCounters counters = readCpuCounters(root);
  if (!counters.cores.empty()) {
    const std::size_t taken = std::min(counters.cores.size(), kMaxCores);
    // The total is summed from the cores taken, not from the "cpu" line, so it covers the same
    // cores as the per-core figures when the machine has more than kMaxCores.
    CpuTicks totals;
    for (std::size_t i = 0; i < taken; ++i) {
      totals.user += counters.cores[i].user;
      totals.system += counters.cores[i].system;
      totals.idle += counters.cores[i].idle;
      totals.nice += counters.cores[i].nice;
    }
    const double usage = state.cpuTicks.update(totals);
    cpu.usage = usage > 0 ? std::min(usage, 100.0) : 0;
    // A changed CPU count (hot-plug) starts the per-core figures afresh.
    if (state.coreTicks.size() != taken) state.coreTicks.assign(taken, CpuTicks{});
    for (std::size_t i = 0; i < taken; ++i) {
      cpu.cores.push_back(std::clamp(state.coreTicks[i].update(counters.cores[i]), 0.0, 100.0));
    }
  }

  if (const auto loadavg = readLine(joinPath(root, "proc/loadavg"))) {
    const auto f = splitFields(*loadavg);
    if (!f.empty()) cpu.loadAvg1 = parseNumber(f[0]).value_or(0);
  }

  if (includeTemperature) {
    cpu.tempC = readTemperature(root, cpuTemperatureKeys());
    // The sensor keys are tried first, and cpuCelsius only when they give nothing.
    if (!cpu.tempC) cpu.tempC = cpuCelsius(root);
  }

  // Appended before the copy below, so the returned history ends with this reading.
  if (recordHistory) appendHistory(state.cpuHistory, cpu.usage);
  cpu.history = state.cpuHistory;
  return cpu;
}

namespace {

// Maps each name to its number: "MemFree: 2048 kB" becomes MemFree → 2048. The transparent
// comparison lets readMemory look keys up by string_view without building a string.
std::map<std::string, uint64_t, std::less<>> readMeminfo(const std::string& root) {
  std::map<std::string, uint64_t, std::less<>> kb;
  const auto text = readText(joinPath(root, "proc/meminfo"));
  if (!text) return kb;
  for (const auto line : splitLines(*text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto f = splitFields(line.substr(colon + 1));
    if (f.empty()) continue;
    if (const auto v = parseInteger(f[0]); v && *v >= 0) {
      kb.emplace(std::string(line.substr(0, colon)), static_cast<uint64_t>(*v));
    }
  }
  return kb;
}

// "some avg10=1.00 avg60=…" → 1.00 for the given kind.
std::optional<double> pressureAvg10(std::string_view text, std::string_view kind) {
  for (const auto line : splitLines(text)) {
    const auto f = splitFields(line);
    if (f.size() < 2 || f[0] != kind) continue;
    for (std::size_t i = 1; i < f.size(); ++i) {
      // Returns at the first avg10 of the matching line, even if its number does not parse.
      if (f[i].substr(0, 6) == "avg10=") return parseNumber(f[i].substr(6));
    }
  }
  return std::nullopt;
}

}  // namespace

MemReading readMemory(const std::string& root) {
  MemReading mem;
  const auto kb = readMeminfo(root);
  const auto has = [&](std::string_view key) { return kb.find(key) != kb.end(); };
  const auto gb = [&](std::string_view key) {
    const auto it = kb.find(key);
    // Kilobytes to GiB; a missing key counts as 0, which is why presence is tested separately with
    // `has`.
    return it == kb.end() ? 0.0 : static_cast<double>(it->second) * 1024.0 / kGiB;
  };
  mem.totalGB = gb("MemTotal");
  if (has("MemTotal") && has("MemFree")) {
    mem.freeGB = gb("MemFree");
    // Memory the kernel cannot hand back by reclaiming: anonymous pages of
    // programs, and the kernel's own unreclaimable slab, stacks and tables.
    mem.activeGB = gb("AnonPages");
    mem.wiredGB = gb("SUnreclaim") + gb("KernelStack") + gb("PageTables");
    mem.compressedGB = gb("Zswap");
    mem.cachedGB = gb("Inactive");
    // The pages the kernel can take back. MemAvailable is its own estimate
    // and what `free` subtracts for "used"; kernels before 3.14 lack it.
    if (has("MemAvailable")) {
      // MemAvailable already includes free memory, which is taken out here so it is not counted
      // twice. The estimate can be lower than MemFree, hence the floor at 0.
      mem.externalGB = std::max(0.0, gb("MemAvailable") - mem.freeGB);
    } else {
      mem.externalGB = gb("Buffers") + gb("Cached") + gb("SReclaimable");
    }
    mem.usedGB = mem.activeGB + mem.wiredGB + mem.compressedGB;
    if (mem.externalGB > 0 && mem.totalGB > 0) {
      const double r = mem.totalGB - mem.freeGB;
      // With 16 total, 2 free and 10 available, external is 8 and r is 14, so r - external gives
      // 6. A sum of 5 from the line above is raised to 6, a sum of 7 stays, and nothing exceeds
      // the 14 that are not free.
      mem.usedGB = std::min(r, std::max(mem.usedGB, r - mem.externalGB));
    }
  }
  // The comparison keeps the unsigned subtraction below from wrapping.
  if (has("SwapTotal") && has("SwapFree") && kb.at("SwapTotal") >= kb.at("SwapFree")) {
    mem.swapMB = static_cast<double>(kb.at("SwapTotal") - kb.at("SwapFree")) / 1024.0;
  }
  if (const auto pressure = readText(joinPath(root, "proc/pressure/memory"))) {
    // "full" is tested first because it is the stronger sign: some at 25 with full at 12 gives 4,
    // some at 25 with full at 3 gives 2.
    if (pressureAvg10(*pressure, "full").value_or(0) >= 10) {
      mem.pressureLevel = 4;
    } else if (pressureAvg10(*pressure, "some").value_or(0) >= 10) {
      mem.pressureLevel = 2;
    }
  }
  return mem;
}

double installedMemoryGB(const std::string& root) { return readMemory(root).totalGB; }

DiskReading currentDisk(const std::string& root) {
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) != 0) return {};
  // Block counts are in units of f_frsize; f_bsize stands in when that is 0.
  const double unit = static_cast<double>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
  DiskReading disk;
  // What an ordinary user can still write; the blocks kept for root are not
  // theirs to use.
  disk.freeGB = static_cast<double>(vfs.f_bavail) * unit / 1e9;
  disk.availableGB = disk.freeGB;
  disk.totalGB = static_cast<double>(vfs.f_blocks) * unit / 1e9;
  // In use is what df counts: every block not free, root's reserve aside.
  disk.usedGB = static_cast<double>(vfs.f_blocks >= vfs.f_bfree ? vfs.f_blocks - vfs.f_bfree : 0) * unit / 1e9;
  return disk;
}

std::pair<uint64_t, uint64_t> diskIOTotals(const std::string& root) {
  uint64_t read = 0, written = 0;
  const auto text = readText(joinPath(root, "proc/diskstats"));
  if (!text) return {0, 0};
  for (const auto line : splitLines(*text)) {
    const auto f = splitFields(line);
    if (f.size() < 10) continue;
    // Whole physical disks only: partitions, loop and device-mapper devices
    // have no device link, and counting them would count bytes twice.
    std::string name(f[2]);
    // sysfs cannot have a slash in a folder name and writes '!' instead: cciss/c0d0 is found as
    // cciss!c0d0.
    std::replace(name.begin(), name.end(), '/', '!');
    if (!entryExists(joinPath(root, "sys/block/" + name + "/device"))) continue;
    // Columns 5 and 9 are sectors read and written, which diskstats counts in 512 bytes whatever
    // the disk's own sector size.
    read += field(f, 5) * 512;
    written += field(f, 9) * 512;
  }
  return {read, written};
}

// Turns the running totals into bytes per second: 1,000,000 read at the last call and 3,000,000
// now, 2 seconds later, give 1,000,000. The first call has nothing to compare with and returns the
// default rates.
DiskIORates refreshDiskIO(const std::string& root, SamplerState& state, double now) {
  const auto [read, written] = diskIOTotals(root);
  DiskIORates rates;
  if (state.lastDiskIOTotals) {
    const auto& prev = *state.lastDiskIOTotals;
    const double dt = now - prev.at;
    // Very short intervals would exaggerate noise, and long ones would present an old average as
    // the current rate.
    if (dt > 0.2 && dt <= 5.0) {
      // The sum drops when a disk is removed; that gives 0 rather than an unsigned wrap.
      rates.readPerSec = read > prev.read ? static_cast<double>(read - prev.read) / dt : 0;
      rates.writePerSec = written > prev.write ? static_cast<double>(written - prev.write) / dt : 0;
    }
  }
  // Stored on every call, including those whose interval was not used, so the next rate starts
  // from here.
  state.lastDiskIOTotals = SamplerState::DiskIOTotals{read, written, now};
  return rates;
}

std::string machineModel(const std::string& root) {
  // The result is copied into a string within this statement, because the text that trim looks at
  // is a temporary.
  const std::string name(trim(readLine(joinPath(root, "sys/class/dmi/id/product_name")).value_or("")));
  // Board makers leave these in the firmware of machines they sell unnamed.
  static const char* const kPlaceholders[] = {"To Be Filled By O.E.M.", "To be filled by O.E.M.",
                                              "System Product Name", "Default string", "Not Specified",
                                              "Not Applicable", "None", "N/A", "Unknown", "0123456789"};
  for (const char* placeholder : kPlaceholders)
    if (name == placeholder) return {};
  return name;
}

Facilities linuxFacilities(const std::string& root) {
  Facilities f;
  f.gpuIntegratedWhenUnread = false;
  f.privilegedFanRead = false;  // hwmon is world-readable: root sees no more fans
  f.reclaimableSpace = false;
  // SMBIOS chassis types.
  switch (readInteger(joinPath(root, "sys/class/dmi/id/chassis_type")).value_or(0)) {
    case 8: case 9: case 10: case 11: case 14: case 30: case 31: case 32:
      f.machine = Facilities::Machine::laptop;  // portable, laptop, notebook, hand held, sub notebook, tablet, convertible, detachable
      break;
    case 3: case 4: case 5: case 6: case 7: case 13: case 15: case 16: case 35: case 36:
      f.machine = Facilities::Machine::desktop;  // desktop, low profile, pizza box, towers, all in one, space-saving, lunch box, mini PC, stick PC
      break;
    default:
      f.machine = Facilities::Machine::unknown;
  }
  return f;
}

std::string chipBrand(const std::string& root) {
  const auto text = readText(joinPath(root, "proc/cpuinfo"));
  if (!text) return {};
  for (const auto line : splitLines(*text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The file repeats this line for each processor; the first one is enough. Where the kernel
    // prints no such line, the result is empty.
    if (trim(line.substr(0, colon)) == "model name") return std::string(trim(line.substr(colon + 1)));
  }
  return {};
}

namespace {
// os-release values follow shell quoting: "…" with backslash escapes, '…'
// literal, or a bare word.
std::string unquote(std::string_view v) {
  v = trim(v);
  // The length test keeps a lone quote mark from serving as both the opening and the closing one.
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    v = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Skips the backslash and keeps the character after it, so \" yields a quote; a backslash at
      // the very end is kept.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}
}  // namespace

std::string osVersionText(const std::string& root) {
  for (const char* path : {"etc/os-release", "usr/lib/os-release"}) {
    const auto text = readText(joinPath(root, path));
    if (!text) continue;
    for (const auto line : splitLines(*text)) {
      if (line.substr(0, 12) == "PRETTY_NAME=") return unquote(line.substr(12));
    }
    // The first file that can be read decides: usr/lib is consulted only when the one in etc is
    // unreadable, not when it lacks the name.
    return {};
  }
  return {};
}

double uptimeSeconds(const std::string& root) {
  const auto line = readLine(joinPath(root, "proc/uptime"));
  if (!line) return 0;
  const auto f = splitFields(*line);
  // The first number is the time since boot; an empty or unparsable line gives 0.
  return f.empty() ? 0 : std::max(0.0, parseNumber(f[0]).value_or(0));
}

}  // namespace vesk::platform::monitor
