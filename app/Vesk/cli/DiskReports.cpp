// --disk-report, --analyze-report, --scan-report and --scan-timing: the
// volume's figures, where its space goes, and what the clean page's scan
// finds, summed three ways.
#include <algorithm>
#include <charconv>
#include <climits>
#include <map>

#include "services/VeskEngine.h"
#include "services/DiskAnalyzer.h"
#include "analyze/VolumeUsage.h"
#include "clean/CleanTaxonomy.h"
#include "cli/Reports.h"
#include "monitor/StatusFormat.h"
#include "platform/monitor/readers.h"
#include "software/InstalledApp.h"

namespace cli {

namespace {

struct Group {
  std::string name;
  uint64_t bytes = 0;
  int count = 0;
};

// Groups in the order first met, then sorted by bytes, largest first.
class Groups {
 public:
  // Finds the group by a linear search on its exact name and appends it when new, so m_list keeps
  // the order of first appearance. Each call counts one item, even one of zero bytes.
  void add(const std::string& name, uint64_t bytes) {
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const Group& g) { return g.name == name; });
    if (it == m_list.end()) it = m_list.insert(m_list.end(), Group{name});
    it->bytes += bytes;
    ++it->count;
  }
  std::vector<Group> sorted() const {
    std::vector<Group> out = m_list;
    // The stable sort leaves groups of equal size in the order they were first met, so the same
    // input prints the same report.
    std::stable_sort(out.begin(), out.end(), [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
    return out;
  }

 private:
  std::vector<Group> m_list;
};

// Decimal gigabytes: 1500000000 bytes give 1.5, not the 1.4 of a 1024-based unit.
double gb(uint64_t bytes) { return static_cast<double>(bytes) / 1e9; }

#ifdef VESK_TEST_REROOT
// Returns a reference to one function-local string, so what setAnalyzeTestRoot() stores is what
// analyzeRoot() reads.
std::string& analyzeTestRoot() {
  static std::string root;
  return root;
}
#endif

}  // namespace

#ifdef VESK_TEST_REROOT
void setAnalyzeTestRoot(const std::string& root) { analyzeTestRoot() = root; }
#endif

// The capacities belong to the volume holding `path`, while the reclaimable-space flag is asked
// for "/" whatever path is given. diskReport() uses that flag to choose its layout.
VolumeFigures volumeAt(const std::string& path) {
  namespace pm = vesk::platform::monitor;
  const pm::DiskReading d = pm::currentDisk(path);
  return {DiskInfo{d.freeGB, d.availableGB, d.totalGB, d.usedGB}, pm::linuxFacilities("/").reclaimableSpace};
}

int diskReport(const Frame& f, const VolumeFigures& v) {
  const DiskInfo& d = v.disk;
  f.line(format("总量         %7.1f GB", d.totalGB));
  if (v.reclaimableSpace) {
    f.line(format("可用(含回收) %7.1f GB   ← vesk / 关于本机 口径", d.availableGB));
    f.line(format("立即可用     %7.1f GB   ← Finder / df 口径", d.freeGB));
    // Clamped so that an available figure below the free one prints 0.0 and not a negative amount.
    f.line(format("可回收       %7.1f GB", std::max(0.0, d.availableGB - d.freeGB)));
  } else {
    // Nothing here is purgeable: what is available is free now, one figure.
    f.line(format("已用         %7.1f GB", status::diskUsedGB(d)));
    f.line(format("可用         %7.1f GB", d.availableGB));
  }
  f.line(format("已用占比     %7.1f %%", status::diskUsedPercent(d)));
  return 0;
}

std::string analyzeRoot() {
#ifdef VESK_TEST_REROOT
  if (!analyzeTestRoot().empty()) return analyzeTestRoot();
#endif
  return "/";
}

// The time budget is handed afresh to each top folder, not shared: five folders with 10 seconds
// each may take about 50 seconds in all. A folder whose walk stops early keeps the bytes counted
// so far and is marked partial.
WholeDisk measureWholeDisk(const std::string& root, double budgetSeconds) {
  WholeDisk out;
  if (const auto v = volumeFigures(root)) {
    out.volumeKnown = true;
    out.used = v->used();
  }
  out.folders = DiskAnalyzer::topFolders(root);
  for (DiskNode& folder : out.folders) {
    const DiskAnalyzer::Walk walk = DiskAnalyzer::measureTree(folder.path, budgetSeconds);
    folder.size = walk.bytes;
    folder.measured = walk.complete;
    folder.partial = !walk.complete;
  }
  // Sizes are known only after the walks, so sorting has to wait until here.
  std::stable_sort(out.folders.begin(), out.folders.end(),
                   [](const DiskNode& a, const DiskNode& b) { return a.size > b.size; });
  // The remainder needs the volume's used figure to compare the folders with; without it `other`
  // stays unset and analyzeReport() prints no such line.
  if (out.volumeKnown) out.other = DiskAnalyzer::otherShare(out.used, out.folders);
  return out;
}

int analyzeReport(const Frame& f, const std::string& root, double budgetSeconds) {
  const double start = f.elapsed();
  const WholeDisk disk = measureWholeDisk(root, budgetSeconds);
  if (disk.volumeKnown) {
    f.line(format("整个磁盘：%.2f GB 已用 · 测量耗时 %.1fs", gb(disk.used), f.elapsed() - start));
  } else {
    f.line(format("整个磁盘：— · 测量耗时 %.1fs", f.elapsed() - start));
  }
  // A walk cut at its entry cap or its time is a lower bound, and says so.
  for (const DiskNode& folder : disk.folders) {
    f.line(format("  %s%8.2f GB  %s%s", folder.partial ? "≥" : " ", gb(folder.size), utf8(folder.name).c_str(),
                  folder.partial ? "（未测完）" : ""));
  }
  if (disk.other) f.line(format("   %8.2f GB  %s", gb(disk.other->size), utf8(disk.other->name).c_str()));
  return 0;
}

AppList installedAppList() {
  InventoryEnvironment env = systemInventory();
  env.details = false;  // names and identifiers are all the scan needs
  AppList out;
  for (const InstalledApp& app : InstalledApp::scan({}, {}, env)) {
    out.emplace_back(app.bundleId.toStdString(), app.name.toStdString());
  }
  return out;
}

// Sizes the fixed targets first, then merges in the caches of the installed apps. An empty app
// list skips that second scan and returns the targets as they are.
Plan cleanPageScan(const AppList& apps) {
  const Plan targets = VeskEngine::scanTargets(std::nullopt, false, true, 30000);
  if (apps.empty()) return targets;
  return VeskEngine::merge(targets, VeskEngine::scanInstalledCaches(apps, true, 20000));
}

// Reads the number after the first "--top". A missing or non-numeric value gives 20, "+7" gives 7,
// and "0", "1" or "-3" give 1, so callers get at least 1.
int topCount(const std::vector<std::string>& args) {
  const auto it = std::find(args.begin(), args.end(), "--top");
  if (it == args.end() || std::next(it) == args.end()) return 20;
  std::string_view text = *std::next(it);
  bool negative = false;
  // The sign is taken off by hand because from_chars() accepts no leading plus, and no minus for
  // an unsigned value.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars() would read "12x" as 12 and stop, so text with anything but digits is turned away
  // before it.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 20;
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A count too large to hold still means "all of them".
  if (ec == std::errc::result_out_of_range || value > INT_MAX) return negative ? 1 : INT_MAX;
  if (negative || value < 2) return 1;
  return static_cast<int>(value);
}

// Sorts a copy of the items, leaving the caller's plan untouched. Every item is added once to each
// of the three groupings, so their bytes and counts add up to the same totals.
int scanReport(const Frame& f, const Plan& scan) {
  const int top = topCount(f.args);
  std::vector<ScanItem> items = scan.items;
  std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
  f.line("清理目标扫描 — " + std::to_string(items.size()) + " 项 / " + format("%7.2f GB", gb(scan.totalBytes())) +
         "（跳过 " + std::to_string(scan.skipped.size()) + " 项）");

  Groups byKind, byCategory, byRisk;
  for (const ScanItem& item : items) {
    byKind.add(item.kind, item.bytes);
    byCategory.add(utf8(CleanTaxonomy::rawValue(
                       CleanTaxonomy::bucket(QString::fromStdString(item.kind), QString::fromStdString(item.path)))),
                   item.bytes);
    byRisk.add(nameOf(item.risk), item.bytes);
  }
  auto block = [&](const char* title, const Groups& groups) {
    f.line(title);
    for (const Group& g : groups.sorted()) {
      f.line("  " + padRight(g.name, 18) + " " + format("%7.2f GB", gb(g.bytes)) + "  " + std::to_string(g.count) +
             " 项");
    }
  };
  block("\n按类型：", byKind);
  block("\n按清理页分类：", byCategory);
  block("\n按风险：", byRisk);

  f.line("\nTop " + std::to_string(top) + " 单项：");
  // `top` may be INT_MAX, so the item count bounds the loop; asking for 20 of 3 items prints 3.
  for (size_t i = 0; i < std::min<size_t>(static_cast<size_t>(top), items.size()); ++i) {
    f.line("  " + format("%7.2f GB", gb(items[i].bytes)) + "  " + padRight(items[i].kind, 12) + " " +
           tildeHome(items[i].path, f.home));
  }
  if (!scan.skipped.empty()) {
    f.line("\n跳过样例（" + std::to_string(scan.skipped.size()) + " 项）：");
    for (size_t i = 0; i < std::min<size_t>(10, scan.skipped.size()); ++i) {
      f.line("  " + tildeHome(scan.skipped[i], f.home));
    }
  }
  return 0;
}

// Times two separate scans. The second starts over and also covers the installed apps' caches, so
// its time is not just the added cost of sizing, and its item count may differ from the first.
int scanTiming(const Frame& f, const AppList& apps) {
  EngineScope engine(f);
  const double t0 = f.elapsed();
  const Plan listed = VeskEngine::scanTargets(std::nullopt, false, false, 30000);
  const double t1 = f.elapsed();
  const Plan sized = cleanPageScan(apps);
  const double t2 = f.elapsed();
  f.line(format("第一段（只列路径）：%.2fs · %d 项", t1 - t0, static_cast<int>(listed.items.size())));
  f.line(format("第二段（含体积）：  %.2fs · %d 项 · %.2f GB", t2 - t1, static_cast<int>(sized.items.size()),
                gb(sized.totalBytes())));
  return 0;
}

}  // namespace cli
