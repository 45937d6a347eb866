// The size walker and the size tree on fixture folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/DiskAnalyzer.h"
#include "fixture.h"

using namespace vesk::testing;

namespace {

TEST(DiskAnalyzer, WalkCountsAllocatedBlocksAndSkipsLinksAndDsStore) {
  TempDir dir;
  write_file(dir.path("tree/one"), 1);
  write_file(dir.path("tree/.DS_Store"), 8192);
  write_file(dir.path("tree/sub/.ds_store"), 8192);
  write_file(dir.path("tree/.DS_Store-dir/.DS_STORE"), 100);  // still skipped as a file
  write_file(dir.path("tree/.DS_Store-dir/kept"), 100);
  write_file(dir.path("big/blob"), 1 << 20);
  ::symlink(dir.path("big").c_str(), dir.path("tree/link").c_str());
  make_dirs(dir.path("tree/x/.nofollow"));
  write_file(dir.path("tree/x/.nofollow/hidden"), 4096);
  const auto w = DiskAnalyzer::walkTree(dir.path("tree"), 10);
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.bytes, allocated_bytes(dir.path("tree/one")) + allocated_bytes(dir.path("tree/.DS_Store-dir/kept")));
  EXPECT_GE(allocated_bytes(dir.path("tree/one")), 512u);  // blocks, not the one byte
  EXPECT_EQ(DiskAnalyzer::allocatedSize(dir.path("tree/link")), 0u);
  EXPECT_EQ(DiskAnalyzer::allocatedSize(dir.path("tree/missing")), 0u);
}

TEST(DiskAnalyzer, BudgetAndUnreadableRoots) {
  TempDir dir;
  write_file(dir.path("a/f"), 10);
  make_dirs(dir.path("empty"));
  EXPECT_EQ(DiskAnalyzer::walkTree(dir.path("a"), 0), (DiskAnalyzer::Walk{0, false}));
  EXPECT_EQ(DiskAnalyzer::walkTree(dir.path("empty"), 0), (DiskAnalyzer::Walk{0, true}));
  EXPECT_EQ(DiskAnalyzer::walkTree("/Volumes/none", 1).bytes, 0u);
}

TEST(DiskAnalyzer, ListMeasureTreeAndQuickSize) {
  TempDir dir;
  write_file(dir.path("r/small"), 100);
  write_file(dir.path("r/large"), 40000);
  write_file(dir.path("r/.DS_Store"), 100);
  for (int i = 0; i < 13; ++i) write_file(dir.path("r/d" + std::to_string(i) + "/f"), 5000);
  ::symlink("/", dir.path("r/root-link").c_str());
  const DiskNode listed = DiskAnalyzer::list(dir.path("r"));
  ASSERT_EQ(listed.children.size(), 15u);  // no .DS_Store, no link
  EXPECT_EQ(listed.children[0].name, "large");
  EXPECT_TRUE(listed.children[0].measured);
  EXPECT_EQ(listed.size, allocated_bytes(dir.path("r/small")) + allocated_bytes(dir.path("r/large")));
  for (size_t i = 2; i < listed.children.size(); ++i) {
    EXPECT_TRUE(listed.children[i].isDir);
    EXPECT_FALSE(listed.children[i].measured);
  }
  const auto m = DiskAnalyzer::measureTree(dir.path("r"), 10);
  EXPECT_TRUE(m.complete);
  EXPECT_EQ(m.bytes, listed.size + 13 * allocated_bytes(dir.path("r/d0/f")));
  EXPECT_EQ(DiskAnalyzer::quickSize(dir.path("r")),
            allocated_bytes(dir.path("r/small")) + allocated_bytes(dir.path("r/large")) +
                allocated_bytes(dir.path("r/.DS_Store")));
  EXPECT_EQ(DiskAnalyzer::list("/").name, "整个磁盘");

  ::chmod(dir.path("r/d0").c_str(), 0);
  EXPECT_EQ(run_as_nobody([&] {
              const DiskNode n = DiskAnalyzer::list(dir.path("r/d0"));
              return n.measured && n.size == 0 && n.children.empty() ? 0 : 1;
            }),
            0);
  ::chmod(dir.path("r/d0").c_str(), 0755);
}

TEST(DiskAnalyzer, MeasureToADepth) {
  TempDir dir;
  write_file(dir.path("m/a/f1"), 5000);
  write_file(dir.path("m/a/deeper/f2"), 9000);
  write_file(dir.path("m/file"), 100);
  const DiskAnalyzer analyzer;
  const DiskNode flat = analyzer.measure(dir.path("m"), 0);
  EXPECT_FALSE(flat.measured);
  for (const DiskNode& c : flat.children) {
    EXPECT_FALSE(c.measured);
    if (c.name == "a") {
      EXPECT_EQ(c.size, allocated_bytes(dir.path("m/a/f1")));  // direct files only
    }
  }
  const DiskNode deep = analyzer.measure(dir.path("m"), 1);
  EXPECT_TRUE(deep.measured);
  ASSERT_EQ(deep.children.size(), 2u);
  EXPECT_EQ(deep.children[0].name, "a");
  EXPECT_EQ(deep.children[0].size, allocated_bytes(dir.path("m/a/f1")) + allocated_bytes(dir.path("m/a/deeper/f2")));
}

TEST(DiskNode, FindReplaceAndAllFiles) {
  DiskNode leaf{"/r/a/x", "x", false, 5, true, false, {}, {}};
  DiskNode a{"/r/a", "a", true, 5, true, false, {leaf}, {}};
  DiskNode b{"/r/b", "b", true, 0, false, false, {}, {}};
  DiskNode root{"/r", "r", true, 5, true, false, {a, b}, {}};
  EXPECT_EQ(root.find("/r/a/x"), leaf);
  EXPECT_FALSE(root.find("/nope"));
  EXPECT_EQ(root.allFiles().size(), 1u);
  EXPECT_EQ(leaf.allFiles().size(), 1u);
  EXPECT_TRUE(b.allFiles().empty());

  DiskNode newLeaf = leaf;
  newLeaf.size = 99;
  const auto replaced = root.replacing(newLeaf);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size, 5u);  // ancestors keep their sizes
  EXPECT_EQ(replaced->children[0].children[0].size, 99u);
  DiskNode elsewhere;
  elsewhere.path = "/elsewhere";
  EXPECT_EQ(root.replacing(elsewhere), std::nullopt);
  EXPECT_EQ(root.replacing(b), std::optional<DiskNode>(root));  // same node in place
  DiskNode other = root;
  other.children[0].children[0].measured = false;
  EXPECT_NE(other, root);
}

}  // namespace
