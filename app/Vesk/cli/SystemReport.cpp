// --system-report: what the system clean rules find, summed per rule, and the
// local snapshots of "/".
#include <algorithm>
#include <map>

#include "services/VeskEngine.h"
#include "clean/LocalSnapshots.h"
#include "cli/Reports.h"

namespace cli {

int systemReport(const Frame& f) {
  EngineScope engine(f);
  const SystemScan scan = VeskEngine::scanSystem(20000, std::nullopt);
  f.line(format("系统规则 %d 条 · 命中 %d 项 · 合计 %.2f GB", static_cast<int>(scan.rules.size()),
                static_cast<int>(scan.items.size()), static_cast<double>(scan.totalBytes) / 1e9));

  struct Group {
    std::string label;
    uint64_t bytes = 0;
    int count = 0;
  };
  // The map is ordered by rule id, so the order in which the scan first met each rule is kept
  // here; after the stable sort it decides between groups of equal size.
  std::vector<std::string> order;
  std::map<std::string, Group> groups;
  for (const SystemItem& item : scan.items) {
    // An existing group is left as it is, so the label comes from the rule's first item. Items of
    // 3 MB and 2 MB under one rule end as one group of 5 MB and a count of 2.
    auto [it, added] = groups.try_emplace(item.ruleId, Group{item.ruleLabel, 0, 0});
    if (added) order.push_back(item.ruleId);
    it->second.bytes += item.bytes;
    ++it->second.count;
  }
  std::vector<Group> sorted;
  // The lookup adds no empty group, since an id enters `order` only when its group was made.
  for (const std::string& id : order) sorted.push_back(groups[id]);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
  for (const Group& g : sorted) {
    f.line(format("  %8.2f MB  ", static_cast<double>(g.bytes) / 1e6) + padRight(g.label, 14) +
           format(" %d 项", g.count));
  }

  // Where the system keeps no local snapshots, the report has no such line.
  const LocalSnapshots::Listing snapshots = LocalSnapshots::list(QStringLiteral("/"), f.processRunner());
  if (snapshots.supported) {
    std::string line = format("本地快照：%d 个", static_cast<int>(snapshots.names.size()));
    // The error goes beside the count and does not replace it.
    if (snapshots.error) line += "（" + utf8(*snapshots.error) + "）";
    f.line(line);
    // The line above counts all snapshots; of twelve names, five are listed.
    for (int i = 0; i < std::min<int>(5, static_cast<int>(snapshots.names.size())); ++i) {
      f.line("  " + utf8(snapshots.names[i]));
    }
  }
  if (!scan.skipped.empty()) {
    f.line(format("  跳过 %d 条：", static_cast<int>(scan.skipped.size())));
    for (size_t i = 0; i < std::min<size_t>(5, scan.skipped.size()); ++i) f.line("    " + scan.skipped[i]);
  }
  return 0;
}

}  // namespace cli
