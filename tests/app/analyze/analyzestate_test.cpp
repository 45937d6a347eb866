// AnalyzeState: deep comparison of the disk tree, the sub-page enumeration,
// the way to the clean state, and the model of the current node's children.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "analyze/AnalyzeState.h"
#include "analyze/TreemapItem.h"
#include "analyze_fixtures.h"
#include "model_check.h"

namespace {

DiskNode node(const QString& path, quint64 size, std::vector<DiskNode> children = {}) {
  DiskNode n;
  n.path = path.toStdString();
  n.name = path.section('/', -1);
  n.isDir = !children.empty();
  n.size = size;
  n.measured = true;
  n.children = std::move(children);
  return n;
}

using analyze_fixtures::NoClean;

class AnalyzeStateTest : public ::testing::Test {
 protected:
  NoClean clean;
  AnalyzeState s{clean};
};

TEST_F(AnalyzeStateTest, DiskTreeComparesDeep) {
  EXPECT_EQ(&s.clean(), &clean);
  QSignalSpy disk(&s, &AnalyzeState::diskRootChanged);
  DiskNode root = node("/", 10, {node("/a", 10)});
  s.setDiskRoot(root);
  s.setDiskRoot(root);  // deep-equal: quiet
  EXPECT_EQ(disk.count(), 1);
  root.children[0].size = 11;  // a change deep down is a change
  s.setDiskRoot(root);
  EXPECT_EQ(disk.count(), 2);
  s.setDiskRoot(std::nullopt);
  s.setDiskRoot(std::nullopt);
  EXPECT_EQ(disk.count(), 3);
}

TEST(AnalyzeSubTab, RawValues) {
  EXPECT_EQ(AnalyzeState::analyzeSubTabFromRawValue("最大文件"), AnalyzeState::AnalyzeSubTab::Largest);
  EXPECT_EQ(AnalyzeState::rawValue(AnalyzeState::AnalyzeSubTab::Directory), "当前的目录");
  EXPECT_FALSE(AnalyzeState::analyzeSubTabFromRawValue("directory").has_value());
}

TEST_F(AnalyzeStateTest, NodeModelShowsTheCurrentNodesChildren) {
  DiskNodeModel& m = *s.nodeModel();
  ModelCheck check(&m);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
  EXPECT_EQ(m.rowCount(), 0);

  s.setDiskCurrent(node("/home", 100, {node("/home/u", 75), node("/home/v", 25)}));
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(cell(m, 0, DiskNodeModel::NameRole).toString(), "u");
  EXPECT_DOUBLE_EQ(cell(m, 1, DiskNodeModel::ShareRole).toDouble(), 0.25);

  // A measurement coming in for the same children keeps the rows.
  const int resetsBefore = resets.count();
  s.setDiskCurrent(node("/home", 100, {node("/home/u", 60), node("/home/v", 140)}));
  EXPECT_EQ(resets.count(), resetsBefore);
  EXPECT_DOUBLE_EQ(cell(m, 1, DiskNodeModel::ShareRole).toDouble(), 1.0);  // never past the whole

  s.setDiskCurrent(node("/empty", 0, {node("/empty/x", 0)}));
  EXPECT_EQ(resets.count(), resetsBefore + 1);
  EXPECT_DOUBLE_EQ(cell(m, 0, DiskNodeModel::ShareRole).toDouble(), 0.0);
  s.setDiskCurrent(std::nullopt);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

// A folder not sized yet is shown as such, not as a sliver beside a sized
// sibling that fills the map.
TEST_F(AnalyzeStateTest, UnsizedTilesWaitAtAnAverageSize) {
  DiskNode home = node("/r/home", 9'000'000'000);
  home.isDir = true;
  DiskNode usr = node("/r/usr", 0);
  usr.isDir = true;
  usr.measured = false;
  DiskNode srv = usr;
  srv.path = "/r/srv";
  s.setDiskCurrent(node("/r", home.size, {home, usr, srv}));
  TreemapItem map;
  map.setWidth(600);
  map.setHeight(400);
  map.setState(&s);
  ASSERT_EQ(map.tileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const QRectF f = map.tileFrame(i);
    EXPECT_GT(f.width() * f.height(), 600.0 * 400 / 4) << map.tilePath(i).toStdString();
  }
}

}  // namespace
