// The process table: memory and CPU share per process, grouped by the
// application each process belongs to.
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <queue>

#include "platform/desktop_entries.h"
#include "platform/monitor/readers.h"
#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {

namespace {

struct StatLine {
  std::string name;
  double userTicks = 0, systemTicks = 0;
  int64_t residentPages = 0;
  int64_t threads = 0;
  bool kernelThread = false;
};

constexpr int64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// "pid (comm) state …": the command name may itself hold ") ", so it ends
// at the last parenthesis.
std::optional<StatLine> parseStat(std::string_view text) {
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatLine line;
  line.name = std::string(text.substr(open + 1, close - open - 1));
  // Fields after the name, counted from 0 (the state): 6 flags, 11 utime,
  // 12 stime, 17 num_threads, 21 rss. Read in place: this runs for every
  // process on every sample.
  std::string_view f[22];
  std::size_t count = 0;
  const std::string_view rest = text.substr(close + 1);
  for (std::size_t i = 0; i < rest.size() && count < 22;) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
    if (i > start) f[count++] = rest.substr(start, i - start);
  }
  if (count < 22) return std::nullopt;
  const auto utime = parseInteger(f[11]), stime = parseInteger(f[12]), rss = parseInteger(f[21]);
  if (!utime || !stime || !rss || *utime < 0 || *stime < 0) return std::nullopt;
  line.userTicks = static_cast<double>(*utime);
  line.systemTicks = static_cast<double>(*stime);
  line.residentPages = *rss;
  line.threads = parseInteger(f[17]).value_or(0);
  line.kernelThread = (parseInteger(f[6]).value_or(0) & kKernelThreadFlag) != 0;
  return line;
}

// "runtime-ns wait-ns timeslices". A kernel that keeps no such figures
// prints zeros, which would make every process look asleep: absent then.
std::optional<SchedCounters> parseSched(std::string_view text) {
  const auto nl = text.find('\n');
  const auto f = splitFields(text.substr(0, nl));
  if (f.size() < 3) return std::nullopt;
  const auto run = parseInteger(f[0]), switches = parseInteger(f[2]);
  if (!run || !switches || *run <= 0 || *switches <= 0) return std::nullopt;
  return SchedCounters{static_cast<uint64_t>(*run), static_cast<uint64_t>(*switches)};
}

// The kernel's running counts of anonymous pages it took from processes or
// added to them on its own (reclaim scans, swap-out, lazily freed pages,
// huge-page collapse and split). While none of them moves, a process that
// does not run keeps exactly the anonymous memory it had. Absent when the
// counters cannot be read.
std::optional<uint64_t> pageTakings(const std::string& root) {
  const auto text = readText(joinPath(root, "proc/vmstat"));
  if (!text) return std::nullopt;
  uint64_t sum = 0, allScans = 0;
  bool anonScans = false, anyScans = false;
  for (const auto line : splitLines(*text)) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space);
    const auto value = parseInteger(line.substr(space + 1));
    if (!value || *value < 0) continue;
    const auto v = static_cast<uint64_t>(*value);
    if (key == "pgscan_anon") {
      anonScans = true;
      sum += v;
    } else if (key == "pgscan_kswapd" || key == "pgscan_direct" || key == "pgscan_khugepaged" ||
               key == "pgscan_proactive") {
      anyScans = true;
      allScans += v;
    } else if (key == "pglazyfreed" || key == "pswpout" || key == "zswpout" || key == "thp_collapse_alloc" ||
               key == "thp_underused_split_page") {
      sum += v;
    }
  }
  // Older kernels do not count anonymous scans apart: every scan counts.
  if (!anonScans) {
    if (!anyScans) return std::nullopt;
    sum += allScans;
  }
  return sum;
}

// Anonymous resident memory in MB from statm: what the process itself
// holds, without the shared libraries and files every process maps.
std::optional<double> anonymousMB(KeptProcFiles& statmFiles, int32_t pid, long pageSize) {
  const auto statm = statmFiles.read(pid);
  if (!statm) return std::nullopt;
  const auto pages = splitFields(statm->substr(0, statm->find('\n')));
  if (pages.size() < 3) return std::nullopt;
  const auto resident = parseInteger(pages[1]), shared = parseInteger(pages[2]);
  if (!resident || !shared) return std::nullopt;
  return static_cast<double>(std::max<int64_t>(0, *resident - *shared)) * static_cast<double>(pageSize) / 1e6;
}

// A process that has not run keeps its figures, but each one is still read
// in full once in this many readings, spread over them by pid: memory can
// also change from outside (a debugger writing into it, a child sharing its
// address space, a renamed command).
constexpr uint64_t kFullReadEvery = 8;

bool oneComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '/' || c < 0x20 || c == 0x7f; });
}

// systemd escapes '-' and other bytes in unit names as \xNN.
std::string unescapeUnit(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      const int hi = hex(text[i + 2]), lo = hex(text[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Name= of a desktop entry, localised for the session's locale.
std::optional<std::string> desktopName(const std::string& path) {
  DesktopKeyFile file;
  if (!file.loadFile(path)) return std::nullopt;
  std::string name = file.localeString("Name");
  if (name.empty()) return std::nullopt;
  return name;
}

std::string lastDotPart(const std::string& id) {
  std::string_view rest = id;
  while (!rest.empty()) {
    const auto dot = rest.rfind('.');
    const std::string_view tail = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (!tail.empty()) return std::string(tail);
    rest = rest.substr(0, dot == std::string_view::npos ? 0 : dot);
  }
  return id;
}

}  // namespace

std::string appIdFromCgroup(const std::string& cgroupPath) {
  std::string_view path = cgroupPath;
  while (!path.empty()) {
    const auto slash = path.rfind('/');
    const std::string_view unit = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    std::string_view body = unit;
    bool scope = false;
    if (body.size() > 6 && body.substr(body.size() - 6) == ".scope") {
      body.remove_suffix(6);
      scope = true;
    } else if (body.size() > 8 && body.substr(body.size() - 8) == ".service") {
      body.remove_suffix(8);
    } else {
      continue;
    }
    if (body.substr(0, 5) == "snap.") {
      // snap.<snap>.<app>-<id>.scope or snap.<snap>.<app>.service
      body.remove_prefix(5);
      if (scope) body = body.substr(0, body.rfind('-'));
      const auto dot = body.find('.');
      if (dot == std::string_view::npos || dot == 0 || dot + 1 >= body.size()) return {};
      return std::string(body.substr(0, dot)) + "_" + std::string(body.substr(dot + 1));
    }
    if (body.substr(0, 4) != "app-") continue;
    body.remove_prefix(4);
    // app[-<launcher>]-<id>-<random>.scope, app[-<launcher>]-<id>[@<random>].service
    if (scope) {
      const auto dash = body.rfind('-');
      if (dash == std::string_view::npos) return {};
      body = body.substr(0, dash);
    } else if (const auto at = body.find('@'); at != std::string_view::npos) {
      body = body.substr(0, at);
    }
    // A launcher name ("gnome", "flatpak", "kde") carries no dot; an
    // application id is a reverse domain name that does.
    if (const auto dash = body.find('-'); dash != std::string_view::npos &&
                                          body.substr(0, dash).find('.') == std::string_view::npos) {
      body = body.substr(dash + 1);
    }
    return unescapeUnit(body);
  }
  return {};
}

ProcessSource systemProcessSource(const std::string& root) {
  ProcessSource source;
  source.root = root;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  source.clockTicks = ticks > 0 ? ticks : 100;
  const long page = ::sysconf(_SC_PAGESIZE);
  source.pageSize = page > 0 ? page : 4096;
  if (const char* dataHome = ::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome == '/') {
    source.applicationDirs.push_back(std::string(dataHome) + "/applications");
  } else if (const char* home = ::getenv("HOME"); home != nullptr && *home == '/') {
    source.applicationDirs.push_back(std::string(home) + "/.local/share/applications");
  }
  for (const char* dir : {"var/lib/flatpak/exports/share/applications", "var/lib/snapd/desktop/applications",
                          "usr/local/share/applications", "usr/share/applications"}) {
    source.applicationDirs.push_back(joinPath(root, dir));
  }
  return source;
}

namespace {

std::optional<std::string> applicationName(const ProcessSource& source, int32_t pid, SamplerState& state) {
  if (const auto it = state.pidAppNames.find(pid); it != state.pidAppNames.end()) return it->second;
  if (state.pidNotApp.count(pid) != 0) return std::nullopt;
  const std::string procDir = joinPath(source.root, "proc/" + std::to_string(pid));

  std::string key, name;
  char target[PATH_MAX];
  const ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    const std::string exe(target, static_cast<std::size_t>(n));
    if (const auto app = exe.find(".app/"); app != std::string::npos) {
      key = exe.substr(0, app + 4);  // the outermost bundle
      const auto slash = key.rfind('/');
      name = key.substr(slash == std::string::npos ? 0 : slash + 1);
      name.resize(name.size() - 4);
    }
  }
  if (key.empty()) {
    if (const auto cgroup = state.procCgroupFiles ? state.procCgroupFiles->read(pid) : std::nullopt) {
      for (const auto line : splitLines(*cgroup)) {
        const auto colon = line.find(':');
        const auto second = colon == std::string_view::npos ? colon : line.find(':', colon + 1);
        if (second == std::string_view::npos) continue;
        const std::string id = appIdFromCgroup(std::string(line.substr(second + 1)));
        if (!oneComponent(id)) continue;
        key = "app:" + id;
        if (const auto cached = state.appNames.find(key); cached == state.appNames.end()) {
          for (const auto& dir : source.applicationDirs) {
            if (auto found = desktopName(dir + "/" + id + ".desktop")) {
              name = std::move(*found);
              break;
            }
          }
          if (name.empty()) name = lastDotPart(id);
        }
        break;
      }
    }
  }
  if (key.empty()) {
    state.pidNotApp.insert(pid);
    return std::nullopt;
  }
  const auto [it, inserted] = state.appNames.emplace(key, name);
  state.pidAppNames[pid] = it->second;
  return it->second;
}


// The numeric entries of the process folder, in pid order.
std::vector<int32_t> listPids(const std::string& procRoot) {
  std::vector<int32_t> pids;
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    const auto pid = parseInteger(name);
    if (pid && *pid > 0 && *pid <= INT32_MAX && std::all_of(name, name + std::strlen(name), [](char c) {
          return c >= '0' && c <= '9';
        })) {
      pids.push_back(static_cast<int32_t>(*pid));
    }
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

ProcessSample readProcesses(const ProcessSource& source, SamplerState& state, double now) {
  ProcessSample sample;
  const std::string procRoot = joinPath(source.root, "proc");
  const auto pids = listPids(procRoot);
  if (pids.empty()) return sample;  // baseline only, state untouched

  const double dt = state.lastProcTime ? now - *state.lastProcTime : 0;
  const bool baselineOnly = !state.lastProcTime || !(dt > 0.5 && dt <= 5.0);
  const int processors = activeProcessorCount(source.root);
  const double ticks = static_cast<double>(source.clockTicks > 0 ? source.clockTicks : 100);

  if (!state.procStatFiles || !state.procSchedFiles || !state.procStatmFiles || !state.procCgroupFiles) {
    const auto budget = FdBudget::halfTheLimit();
    state.procSchedFiles = std::make_shared<KeptProcFiles>(procRoot, "schedstat", budget);
    state.procStatFiles = std::make_shared<KeptProcFiles>(procRoot, "stat", budget);
    state.procStatmFiles = std::make_shared<KeptProcFiles>(procRoot, "statm", budget);
    // Read once per process: opened each time through the folder, never kept.
    state.procCgroupFiles = std::make_shared<KeptProcFiles>(procRoot, "cgroup", std::make_shared<FdBudget>());
  }
  KeptProcFiles& statFiles = *state.procStatFiles;
  KeptProcFiles& schedFiles = *state.procSchedFiles;
  KeptProcFiles& statmFiles = *state.procStatmFiles;

  // Read before any process: a page taken while the processes are read shows
  // in the next reading's count. Two quiet intervals in a row leave no
  // taking that began before one reading and ended after it.
  const std::optional<uint64_t> takings = pageTakings(source.root);
  const bool memoryQuiet = takings && state.pageTakings && state.pageTakingsBefore &&
                           *takings == *state.pageTakings && *state.pageTakings == *state.pageTakingsBefore;
  const uint64_t reading = state.procReadings++;

  // Pids come in ascending order, so the sets and maps below fill at their end.
  std::vector<int32_t> seen;
  seen.reserve(pids.size());
  std::map<int32_t, CpuSeconds> times;
  std::map<int32_t, ProcLastRead> lastRead;
  std::vector<std::pair<std::string, ProcEntry>> apps;  // in first-seen order
  std::vector<std::size_t> unread;  // entries whose memory is only bounded yet
  sample.processes.reserve(pids.size());
  for (const int32_t pid : pids) {
    // The scheduler's counters come first: a process that runs between the
    // two reads then looks changed at the next reading, never the reverse.
    std::optional<SchedCounters> sched;
    bool schedRead = false;
    if (memoryQuiet && !state.procSchedMissing) {
      if (const auto schedText = schedFiles.read(pid)) {
        sched = parseSched(*schedText);
        schedRead = true;
      }
    }
    const auto known = state.procLastRead.find(pid);
    const bool fullReadDue = (reading + static_cast<uint64_t>(pid)) % kFullReadEvery == 0;
    ProcLastRead last;
    if (known != state.procLastRead.end() && sched && known->second.sched == sched &&
        known->second.threads == 1 && !fullReadDue) {
      // Its only thread has not run since the last full reading, and no
      // page was taken from or added to any process meanwhile: every figure
      // of its stat line and its memory are what they were. Most processes
      // sleep, and this is the cheapest file that tells.
      last = std::move(known->second);
      // The scheduler file is read every time; the others only now and
      // then. When descriptors run short, theirs go first.
      if (schedFiles.budgetSpent()) {
        statmFiles.release(pid);
        statFiles.release(pid);
      }
    } else {
      // A process may exit between these reads; it is then left out whole.
      const auto statText = statFiles.read(pid);
      if (!statText) continue;
      const auto stat = parseStat(*statText);
      if (!stat || stat->name.empty()) continue;
      // The process is there but its scheduler file is not: a kernel built
      // without it. It is not asked for again.
      if (memoryQuiet && !schedRead) state.procSchedMissing = true;
      if (stat->kernelThread && !state.pidAppNames.count(pid)) state.pidNotApp.insert(pid);
      if (known != state.procLastRead.end() && !fullReadDue && known->second.memoryRead &&
          known->second.userTicks + known->second.systemTicks == stat->userTicks + stat->systemTicks &&
          known->second.residentPages == stat->residentPages) {
        // It has not run since the last reading and holds the same pages, so
        // its anonymous memory cannot have changed.
        last.memMB = known->second.memMB;
      } else {
        last.memoryRead = false;  // read below, when it can matter
      }
      last.name = stat->name;
      last.userTicks = stat->userTicks;
      last.systemTicks = stat->systemTicks;
      last.residentPages = stat->residentPages;
      last.threads = stat->threads;
      last.sched = sched;
    }

    const auto app = applicationName(source, pid, state);
    if (!last.memoryRead) {
      // An application's total needs every member's memory; any other
      // process only matters if it can reach the list.
      if (app) {
        const auto mem = anonymousMB(statmFiles, pid, source.pageSize);
        if (!mem) continue;
        last.memMB = *mem;
        last.memoryRead = true;
      } else {
        // All its resident pages: more than its anonymous ones can be.
        last.memMB = static_cast<double>(std::max<int64_t>(0, last.residentPages)) *
                     static_cast<double>(source.pageSize) / 1e6;
        unread.push_back(sample.processes.size());
      }
    }

    seen.push_back(pid);
    ProcEntry proc;
    proc.pid = pid;
    proc.name = last.name;
    proc.memMB = last.memMB;
    const CpuSeconds now_times{last.userTicks / ticks, last.systemTicks / ticks};
    lastRead.emplace_hint(lastRead.end(), pid, std::move(last));
    if (!baselineOnly) {
      if (const auto prev = state.procCPUTimes.find(pid); prev != state.procCPUTimes.end()) {
        const double d = (now_times.user + now_times.system) - (prev->second.user + prev->second.system);
        if (d > 0 && processors >= 1) proc.cpuPercent = std::min(d / dt * 100.0, processors * 100.0);
      }
    }
    times.emplace_hint(times.end(), pid, now_times);
    sample.processes.push_back(proc);
    if (app) {
      auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.first == *app; });
      if (it == apps.end()) {
        apps.push_back({*app, ProcEntry{0, *app, 0, 0}});
        it = apps.end() - 1;
      }
      it->second.memMB += proc.memMB;
      it->second.cpuPercent += proc.cpuPercent;
    }
  }
  // The list's figures: the processes not read yet, largest bound first,
  // until none can reach the sixty largest read. Equal to the last of them
  // is read too, as table order then decides.
  if (!unread.empty()) {
    std::priority_queue<double, std::vector<double>, std::greater<>> largest;  // the sixty largest read
    std::vector<bool> pending(sample.processes.size(), false);
    for (const std::size_t i : unread) pending[i] = true;
    for (std::size_t i = 0; i < sample.processes.size(); ++i) {
      if (pending[i]) continue;
      largest.push(sample.processes[i].memMB);
      if (largest.size() > kMaxProcesses) largest.pop();
    }
    std::stable_sort(unread.begin(), unread.end(), [&](std::size_t a, std::size_t b) {
      return sample.processes[a].memMB > sample.processes[b].memMB;
    });
    std::vector<int32_t> vanished;
    for (const std::size_t i : unread) {
      ProcEntry& proc = sample.processes[i];
      if (largest.size() >= kMaxProcesses && proc.memMB < largest.top()) break;
      ProcLastRead& last = lastRead.at(proc.pid);
      if (const auto mem = anonymousMB(statmFiles, proc.pid, source.pageSize)) {
        proc.memMB = last.memMB = *mem;
        last.memoryRead = true;
        largest.push(*mem);
        if (largest.size() > kMaxProcesses) largest.pop();
      } else {
        vanished.push_back(proc.pid);  // gone meanwhile: left out
      }
    }
    if (!vanished.empty()) {
      std::erase_if(sample.processes, [&](const ProcEntry& p) {
        return std::find(vanished.begin(), vanished.end(), p.pid) != vanished.end();
      });
    }
  }

  state.lastProcTime = now;
  state.procCPUTimes = std::move(times);
  state.procLastRead = std::move(lastRead);
  state.pageTakingsBefore = state.pageTakings;
  state.pageTakings = takings;
  const auto gone = [&](int32_t pid) { return !std::binary_search(seen.begin(), seen.end(), pid); };
  std::erase_if(state.pidAppNames, [&](const auto& kv) { return gone(kv.first); });
  std::erase_if(state.pidNotApp, gone);
  statFiles.keepOnly(seen);
  schedFiles.keepOnly(seen);
  statmFiles.keepOnly(seen);

  std::vector<ProcEntry> heavy;
  for (auto& [name, totals] : apps) heavy.push_back(std::move(totals));
  std::stable_sort(heavy.begin(), heavy.end(), [](const ProcEntry& a, const ProcEntry& b) { return a.memMB > b.memMB; });
  if (heavy.size() > kMaxHeavyApps) heavy.resize(kMaxHeavyApps);
  for (std::size_t i = 0; i < heavy.size(); ++i) heavy[i].pid = -static_cast<int32_t>(i + 1);
  state.heavyApps = std::move(heavy);

  std::stable_sort(sample.processes.begin(), sample.processes.end(),
                   [](const ProcEntry& a, const ProcEntry& b) { return a.memMB > b.memMB; });
  if (sample.processes.size() > kMaxProcesses) sample.processes.resize(kMaxProcesses);
  sample.baselineOnly = baselineOnly;
  return sample;
}

}  // namespace vesk::platform::monitor
