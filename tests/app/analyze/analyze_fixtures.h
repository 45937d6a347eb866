// What the analyzer's tests build their trees and states from: nodes, and a
// way to the clean results that has none.
#ifndef VESK_TESTS_APP_ANALYZE_ANALYZE_FIXTURES_H_
#define VESK_TESTS_APP_ANALYZE_ANALYZE_FIXTURES_H_

#include <utility>
#include <vector>

#include "services/DiskNode.h"
#include "analyze/CleanLink.h"

namespace analyze_fixtures {

// A measured file of `size` bytes named by the path's last component.
inline DiskNode fileNode(const QString& path, quint64 size) {
  DiskNode n;
  n.path = path.toStdString();
  n.name = path.section('/', -1);
  n.size = size;
  n.measured = true;
  return n;
}

// A folder; unmeasured unless said otherwise.
inline DiskNode folderNode(const QString& path, quint64 size = 0, bool measured = false,
                           std::vector<DiskNode> children = {}) {
  DiskNode n = fileNode(path, size);
  n.isDir = true;
  n.measured = measured;
  n.children = std::move(children);
  return n;
}

class NoClean final : public CleanLink {
 public:
  QList<CleanableGroup> cleanableItems(const QString&) const override { return {}; }
  bool hasResults() const override { return false; }
  bool scanning() const override { return false; }
  void startScan() override {}
  void focusCleanPage(const QString&) override {}
};

}  // namespace analyze_fixtures

#endif  // VESK_TESTS_APP_ANALYZE_ANALYZE_FIXTURES_H_
