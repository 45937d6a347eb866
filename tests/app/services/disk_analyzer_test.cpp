// The size walker and the size tree on fixture folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "services/DiskAnalyzer.h"
#include "fixture.h"
#include "trash_fixture.h"

using namespace vesk::testing;

namespace {

TEST(DiskAnalyzer, WalkCountsAllocatedBlocksAndSkipsLinksAndDsStore) {
  // The Finder file is written in three spellings, so the match must ignore case, and a folder
  // whose name merely starts the same way must still be entered.
  TempDir dir;
  write_file(dir.path("tree/one"), 1);
  write_file(dir.path("tree/.DS_Store"), 8192);
  write_file(dir.path("tree/sub/.ds_store"), 8192);
  write_file(dir.path("tree/.DS_Store-dir/.DS_STORE"), 100);  // still skipped as a file
  write_file(dir.path("tree/.DS_Store-dir/kept"), 100);
  // One MiB behind the link makes a followed link show up plainly in the sum.
  write_file(dir.path("big/blob"), 1 << 20);
  ::symlink(dir.path("big").c_str(), dir.path("tree/link").c_str());
  // The contents of a folder named .nofollow are left out, and the walk still reports itself
  // complete.
  make_dirs(dir.path("tree/x/.nofollow"));
  write_file(dir.path("tree/x/.nofollow/hidden"), 4096);
  const auto w = DiskAnalyzer::walkTree(dir.path("tree"), 10);
  EXPECT_TRUE(w.complete);
  // Just two files remain of all those written. Folders' own blocks are not in this sum, unlike in
  // measureTree().
  EXPECT_EQ(w.bytes, allocated_bytes(dir.path("tree/one")) + allocated_bytes(dir.path("tree/.DS_Store-dir/kept")));
  EXPECT_GE(allocated_bytes(dir.path("tree/one")), 512u);  // blocks, not the one byte
  // A link and a missing path both give zero, so a caller cannot tell them apart by size.
  EXPECT_EQ(DiskAnalyzer::allocatedSize(dir.path("tree/link")), 0u);
  EXPECT_EQ(DiskAnalyzer::allocatedSize(dir.path("tree/missing")), 0u);
}

TEST(DiskAnalyzer, BudgetAndUnreadableRoots) {
  TempDir dir;
  write_file(dir.path("a/f"), 10);
  make_dirs(dir.path("empty"));
  // With no budget the walk stops before it counts the file and says it is incomplete. The empty
  // folder below is complete on the same budget, as there was nothing left to visit.
  EXPECT_EQ(DiskAnalyzer::walkTree(dir.path("a"), 0), (DiskAnalyzer::Walk{0, false}));
  EXPECT_EQ(DiskAnalyzer::walkTree(dir.path("empty"), 0), (DiskAnalyzer::Walk{0, true}));
  // Only the bytes of a missing root are checked; the complete flag is left open.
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
  // Two files and 13 folders make 15 entries.
  ASSERT_EQ(listed.children.size(), 15u);  // no .DS_Store, no link
  EXPECT_EQ(listed.children[0].name, "large");
  EXPECT_TRUE(listed.children[0].measured);
  // The folders are not measured yet, so the listed size is the sum of the direct files alone; the
  // files also come ahead of the folders from index 2 on.
  EXPECT_EQ(listed.size, allocated_bytes(dir.path("r/small")) + allocated_bytes(dir.path("r/large")));
  for (size_t i = 2; i < listed.children.size(); ++i) {
    EXPECT_TRUE(listed.children[i].isDir);
    EXPECT_FALSE(listed.children[i].measured);
  }
  const auto m = DiskAnalyzer::measureTree(dir.path("r"), 10);
  EXPECT_TRUE(m.complete);
  // measureTree() adds the blocks of the folders themselves: r once, then 13 times one folder and
  // its file. The product relies on the d folders being alike.
  EXPECT_EQ(m.bytes, allocated_bytes(dir.path("r")) + listed.size +
                         13 * (allocated_bytes(dir.path("r/d0")) + allocated_bytes(dir.path("r/d0/f"))));
  ASSERT_FALSE(m.largest.empty());
  EXPECT_EQ(m.largest[0].path, dir.path("r/large"));
  EXPECT_TRUE(m.largest[0].identity);
  // quickSize() takes the direct files only but, unlike the walks, includes .DS_Store.
  EXPECT_EQ(DiskAnalyzer::quickSize(dir.path("r")),
            allocated_bytes(dir.path("r/small")) + allocated_bytes(dir.path("r/large")) +
                allocated_bytes(dir.path("r/.DS_Store")));
  EXPECT_EQ(DiskAnalyzer::list("/").name, "整个磁盘");

  ::chmod(dir.path("r/d0").c_str(), 0);
  // Root can read a folder of mode 0 anyway, so the listing runs as nobody. An unreadable folder
  // comes back as measured and empty, not as one still to be sized.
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
  // Depth 0 lists the children without descending into them: "a" shows the blocks of f1 but not
  // those of deeper/f2, hence measured stays false.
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
  // At depth 1 the child is sized through its whole subtree, f1 plus f2, and so sorts ahead of the
  // small file.
  EXPECT_EQ(deep.children[0].size, allocated_bytes(dir.path("m/a/f1")) + allocated_bytes(dir.path("m/a/deeper/f2")));
}

// A folder that holds mount points (a tmpfs and a bind mount of the same
// file system) and a file linked twice: sized as du -x sizes it, the mounts
// neither counted nor listed, the linked file once.
TEST(DiskAnalyzer, CountsOneFileSystemAndEachLinkedFileOnce) {
  TempDir dir;
  const std::string t = dir.path("t");
  write_file(t + "/own", 1 << 20);
  write_file(t + "/a/linked", 2 << 20);
  make_dirs(t + "/b");
  // Both names lead to one inode, so the expected sum below has a/linked and leaves out b/again.
  ASSERT_EQ(::link((t + "/a/linked").c_str(), (t + "/b/again").c_str()), 0);
  make_dirs(t + "/mnt");
  make_dirs(t + "/bind");
  write_file(dir.path("elsewhere/x"), 3 << 20);
  // Taken before anything is mounted, while mnt and bind are still plain folders of this file
  // system.
  const uint64_t own = allocated_bytes(t) + allocated_bytes(t + "/own") + allocated_bytes(t + "/a") +
                       allocated_bytes(t + "/b") + allocated_bytes(t + "/mnt") + allocated_bytes(t + "/bind") +
                       allocated_bytes(t + "/a/linked");
  // Findings are collected as text and judged after the call: an empty string passes, one starting
  // with "skip " skips the test, and anything else is the failure message.
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(t + "/mnt"); !why.empty()) return "skip " + why;
    // Written after the mount, so these 4 MiB lie on the tmpfs. Counting them would overshoot the
    // 8192 bytes of tolerance by far.
    write_file(t + "/mnt/big", 4 << 20);
    // du -x tells mounts apart by device only: asked before the bind mount,
    // it counts the empty folder the bind mount then covers.
    const uint64_t du = du_bytes(t);
    if (::mount(dir.path("elsewhere").c_str(), (t + "/bind").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return "skip cannot bind-mount";
    }
    std::string out;
    const DiskAnalyzer::Walk m = DiskAnalyzer::measureTree(t, 30);
    const DiskAnalyzer::Walk w = DiskAnalyzer::walkTree(t, 30);
    // The mount points' own folders hold the other file systems' roots:
    // neither is counted.
    const uint64_t expected = own - allocated_bytes(t + "/mnt") - allocated_bytes(t + "/bind");
    // The lower bound adds to the measured side, because subtracting from an unsigned size could
    // wrap around.
    if (!m.complete || m.bytes > expected + 8192 || m.bytes + 8192 < expected) {
      out += "measureTree " + std::to_string(m.bytes) + " want " + std::to_string(expected) + "\n";
    }
    // The shared walk counts files only: the linked one once.
    if (w.bytes != allocated_bytes(t + "/own") + allocated_bytes(t + "/a/linked")) {
      out += "walkTree " + std::to_string(w.bytes) + "\n";
    }
    // A du of 0 means there is no figure to compare with. The earlier du still counted the empty
    // bind folder, so the blocks of a similar folder are taken off before allowing one percent.
    if (du != 0 && !within_share(m.bytes, du - allocated_bytes(dir.path("elsewhere")), 0.01)) {
      out += "du says " + std::to_string(du) + ", measured " + std::to_string(m.bytes) + "\n";
    }
    for (const DiskNode& c : DiskAnalyzer::list(t).children) {
      if (c.name == "mnt" || c.name == "bind") out += "listed " + c.name.toStdString() + "\n";
    }
    for (const DiskNode& f : m.largest) {
      // The slashes on both sides match files below a mount point, not names that merely contain
      // the word.
      if (f.path.find("/mnt/") != std::string::npos || f.path.find("/bind/") != std::string::npos) {
        out += "largest holds " + f.path + "\n";
      }
    }
    return out;
  });
  if (verdict.rfind("skip ", 0) == 0) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, "");
}

// Sizes are allocated blocks whatever the length: a sparse file counts what
// it occupies, as du says.
TEST(DiskAnalyzer, SparseFilesCountWhatTheyOccupy) {
  TempDir dir;
  const std::string t = dir.path("s");
  make_dirs(t);
  // The second length, 2 GiB or 2147483648, is one more than a signed 32-bit integer holds, so a
  // narrowed size would show.
  for (const uint64_t length : {uint64_t{512} << 20, uint64_t{2} << 30}) {
    const std::string f = t + "/image" + std::to_string(length);
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Writing a single byte at the last offset gives the file its full length and leaves a hole
    // before it.
    ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(length - 1)), 1);
    ::close(fd);
  }
  const DiskAnalyzer::Walk m = DiskAnalyzer::measureTree(t, 30);
  // The lengths add up to 2.5 GiB, yet the occupied blocks must stay below 1 MiB.
  EXPECT_LT(m.bytes, uint64_t{1} << 20);
  if (const uint64_t du = du_bytes(t); du != 0) {
    EXPECT_EQ(m.bytes, du);
  }
  for (const DiskNode& c : DiskAnalyzer::list(t).children) EXPECT_LT(c.size, uint64_t{1} << 20) << c.path;
}

// Names that are not UTF-8 keep their bytes: two names that read the same
// once made text stay two paths, and each key leads back to its own.
TEST(DiskNode, RawNamesKeepTheirBytesThroughKeys) {
  TempDir dir;
  const std::string t = dir.path("raw");
  // The byte ff is not valid UTF-8 and turns into the replacement character when decoded; the next
  // name holds that character's real encoding. Both read the same as text, so only the bytes
  // separate them.
  write_file(t + "/report\xff.bin", 100);
  write_file(t + "/report\xef\xbf\xbd.bin", 200);
  // A percent sign in a real name must survive too, since keys give that sign a meaning of their
  // own.
  write_file(t + "/50%\x41", 300);
  make_dirs(t + "/album\xe9");
  write_file(t + "/album\xe9/photo", 400);
  const DiskNode listed = DiskAnalyzer::list(t);
  std::set<std::string> paths;
  for (const DiskNode& c : listed.children) {
    paths.insert(c.path);
    EXPECT_EQ(DiskNode::pathOfKey(c.key()), c.path);
    EXPECT_TRUE(c.identity);
  }
  EXPECT_EQ(paths, (std::set<std::string>{t + "/report\xff.bin", t + "/report\xef\xbf\xbd.bin", t + "/50%\x41",
                                          t + "/album\xe9"}));
  // Plain names are their own keys.
  EXPECT_EQ(DiskNode::keyOf("/home/me/图片"), QString("/home/me/图片"));
  EXPECT_EQ(DiskNode::pathOfKey("/home/me/图片"), "/home/me/图片");
  // A percent sign with nothing after it is no valid key, and the answer is an empty path instead
  // of a guess.
  EXPECT_EQ(DiskNode::pathOfKey("/bad%"), "");
  // The raw path can be listed again, and its child's path is built on the same bytes.
  const DiskNode album = DiskAnalyzer::list(t + "/album\xe9");
  ASSERT_EQ(album.children.size(), 1u);
  EXPECT_EQ(album.children[0].path, t + "/album\xe9/photo");
}

// The whole disk's tiles: every folder of the root on its file system that
// the user can read; the rest is one "other" share.
TEST(DiskAnalyzer, TopFoldersAreTheReadableFoldersOfOneFileSystem) {
  TempDir dir;
  const std::string r = dir.path("root");
  // The entries that must not appear are mnt, once it is a mount point, the swap file and the lib
  // link.
  for (const char* sub : {"usr", "srv", "mnt", "private"}) make_dirs(r + "/" + sub);
  write_file(r + "/swapfile", 4096);
  ::symlink((r + "/usr").c_str(), (r + "/lib").c_str());
  ::chmod((r + "/private").c_str(), 0700);
  // Each name is followed by a space if the node is an unmeasured folder with an identity, and by
  // "? " otherwise, so one string comparison checks names, order and state.
  auto names = [](const std::vector<DiskNode>& tops) {
    std::string out;
    for (const DiskNode& t : tops) out += t.name.toStdString() + (t.isDir && !t.measured && t.identity ? " " : "? ");
    return out;
  };
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(r + "/mnt"); !why.empty()) return "skip " + why;
    std::string out = names(DiskAnalyzer::topFolders(r));
    if (::geteuid() == 0) {
      // Folders the user cannot read are left to the "other" share.
      const int code = run_as_nobody([&] { return names(DiskAnalyzer::topFolders(r)) == "srv usr " ? 0 : 1; });
      if (code != 0) out += "| as nobody the private folder was listed";
    }
    return out;
  });
  if (verdict.rfind("skip ", 0) == 0) GTEST_SKIP() << verdict;
  EXPECT_EQ(verdict, ::geteuid() == 0 ? "private srv usr " : "srv usr ");

  DiskNode sized = DiskAnalyzer::topFolders(r).at(0);
  sized.size = 300;
  sized.measured = true;
  DiskNode cut = sized;
  cut.measured = false;
  cut.partial = true;
  cut.size = 200;
  // A partial size counts as far as it got: 1000 - 300 - 200 leaves 500.
  const auto other = DiskAnalyzer::otherShare(1000, {sized, cut});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->other);
  EXPECT_EQ(other->size, 500u);
  EXPECT_EQ(other->name, "其他 / 不可读");
  // The folder's 300 exceed the 100 in use, and the share stops at zero instead of wrapping
  // around.
  EXPECT_EQ(DiskAnalyzer::otherShare(100, {sized})->size, 0u);
  DiskNode unsized = sized;
  unsized.measured = false;
  // A folder neither measured nor partial has no known size, so no remainder is given until it has
  // one.
  EXPECT_FALSE(DiskAnalyzer::otherShare(1000, {sized, unsized}));
}

TEST(DiskNode, FindReplaceAndAllFiles) {
  DiskNode leaf{"/r/a/x", "x", false, 5, true, false, {}, {}, {}, false};
  DiskNode a{"/r/a", "a", true, 5, true, false, {leaf}, {}, {}, false};
  DiskNode b{"/r/b", "b", true, 0, false, false, {}, {}, {}, false};
  DiskNode root{"/r", "r", true, 5, true, false, {a, b}, {}, {}, false};
  EXPECT_EQ(root.find("/r/a/x"), leaf);
  EXPECT_FALSE(root.find("/nope"));
  // Folders are not files: the root yields only its one leaf, a file yields itself and an empty
  // folder yields nothing.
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
  // No node has this path, so there is no tree to return; the next check shows that a match
  // without a change still returns one.
  EXPECT_EQ(root.replacing(elsewhere), std::nullopt);
  EXPECT_EQ(root.replacing(b), std::optional<DiskNode>(root));  // same node in place
  DiskNode other = root;
  // Equality goes down through the children: one flag two levels below is enough to make the roots
  // differ.
  other.children[0].children[0].measured = false;
  EXPECT_NE(other, root);
}

}  // namespace
