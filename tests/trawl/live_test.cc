// The live overlay: elementary edits, fetch and apply against a real tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "live.h"
#include "listing_util.h"
#include "live_fixture.h"

using trawl::live::Change;
using trawl::live::Live;
using trawl::live::OEnt;
using trawl_test::TempTree;
namespace walk = trawl::walk;

namespace {

void raw(walk::Listing& l, const std::string& name, uint8_t kind, uint32_t child, uint64_t size, uint32_t mtime) {
  trawl_test::add_ent(l, name, kind, child, size, mtime);
}

// "/" → a/ (Makefile, big, sub/ (x)), b
std::shared_ptr<const trawl::index::Index> small_index() {
  std::vector<walk::Listing> ls(3);
  raw(ls[0], "a", 1, 1, 0, 5);
  raw(ls[0], "b", 0, walk::NONE, 7, 5);
  ls[1].id = 1;
  raw(ls[1], "Makefile", 0, walk::NONE, 10, 5);
  raw(ls[1], "big", 0, walk::NONE, (3ull << 31) + 100, 5);
  raw(ls[1], "sub", 1, 2, 0, 5);
  ls[2].id = 2;
  raw(ls[2], "x", 0, walk::NONE, 1, 5);
  return trawl::index::Index::build(std::move(ls), 0, 1, "/home/nobody");
}

OEnt file_ent(uint64_t size, uint32_t mtime = 5) {
  OEnt o;
  o.size = size;
  o.mtime = mtime;
  o.flags = walk::KIND_FILE;
  o.mask = 1;
  return o;
}

// A listing change for `folder` holding the given (name, kind, size) entries.
Change listed(const std::string& folder, std::vector<std::tuple<std::string, uint8_t, uint64_t>> ents) {
  Change c;
  c.path = folder;
  c.listing.emplace();
  for (auto& [n, k, s] : ents) raw(*c.listing, n, k, walk::NONE, s, 5);
  return c;
}

std::set<std::string> fresh_without(std::set<std::string> picture, const std::string& path) {
  std::erase_if(picture, [&](const std::string& l) { return l.rfind(path + " ", 0) == 0; });
  return picture;
}

}  // namespace

TEST(LiveEdits, SlotsAreReusedLastInFirstOut) {
  Live lv(small_index());
  for (int i = 0; i < 10; ++i) lv.put("/n" + std::to_string(i), file_ent(i));
  EXPECT_EQ(lv.overlay().at("/n7").slot, 7u);
  lv.put("/n7", file_ent(70));  // the same path keeps its slot
  EXPECT_EQ(lv.overlay().at("/n7").slot, 7u);
  EXPECT_EQ(lv.slots()[7].ent.size, 70u);
  lv.drop_over_subtree("/n7");
  lv.drop_over_subtree("/n9");
  EXPECT_EQ(lv.slot_masks()[7], 0u);
  EXPECT_TRUE(lv.slots()[9].path.empty());
  lv.put("/p", file_ent(1));
  lv.put("/q", file_ent(1));
  EXPECT_EQ(lv.overlay().at("/p").slot, 9u);
  EXPECT_EQ(lv.overlay().at("/q").slot, 7u);
  for (const auto& [p, o] : lv.overlay()) EXPECT_EQ(lv.slots()[o.slot].path, p);
}

TEST(LiveEdits, DroppingASubtreeKeepsSiblingsThatShareItsPrefix) {
  Live lv(small_index());
  for (const char* p : {"/q", "/q/b", "/q/b/c", "/qb", "/q-b", "/q0"}) lv.put(p, file_ent(1));
  lv.drop_over_subtree("/q");
  std::vector<std::string> left;
  for (const auto& [p, o] : lv.overlay()) left.push_back(p);
  EXPECT_EQ(left, (std::vector<std::string>{"/q-b", "/q0", "/qb"}));
}

TEST(LiveEdits, KillSubtreeCountsEachEntryOnce) {
  Live lv(small_index());
  const uint32_t b = *lv.lookup("/b");
  lv.kill_subtree(b);
  EXPECT_EQ(lv.dead_count(), 1u);
  const uint32_t a = *lv.lookup("/a");
  lv.kill_subtree(*lv.index().lookup_exact("/a/sub/x"));
  lv.kill_subtree(a);  // a, Makefile, big, sub, x — x was already dead
  EXPECT_EQ(lv.dead_count(), 6u);
  EXPECT_FALSE(lv.lookup("/a/Makefile"));
}

TEST(LiveEdits, PriorsComeFromTheNearestIndexFolder) {
  Live lv(small_index());
  lv.put("/a/new/deeper/f", file_ent(1));
  const auto& ix = lv.index();
  EXPECT_EQ(lv.overlay().at("/a/new/deeper/f").prior, ix.dir_prior(*ix.dir_of(*ix.lookup("/a"))));
  lv.put("/top", file_ent(1));
  EXPECT_EQ(lv.overlay().at("/top").prior, 0);
}

TEST(LiveEdits, CurrentChildrenMergesIndexAndOverlay) {
  Live lv(small_index());
  lv.put("/a/new", file_ent(1));
  lv.put("/a/new2/deep", file_ent(1));  // not a direct child
  lv.kill_subtree(*lv.lookup("/a/big"));
  lv.put("/a/big", file_ent(5));
  auto ch = lv.current_children("/a");
  EXPECT_EQ(ch.size(), 4u);  // Makefile, sub (index), big, new (overlay)
  EXPECT_TRUE(ch.at("Makefile").has_value());
  EXPECT_FALSE(ch.at("big").has_value());
  EXPECT_FALSE(ch.at("new").has_value());
  EXPECT_EQ(ch.count("new2"), 0u);
}

TEST(LiveApply, EditsOfOneFolderListing) {
  struct Case {
    const char* what;
    std::vector<std::tuple<std::string, uint8_t, uint64_t>> listing;
    std::vector<std::string> overlay;  // overlay paths afterwards
    std::vector<std::string> dead;     // index paths dead afterwards
  };
  const uint64_t big = (3ull << 31) + 100;
  const std::vector<Case> cases = {
      {"nothing changed", {{"Makefile", 0, 10}, {"big", 0, big}, {"sub", 1, 0}}, {}, {}},
      {"a new file", {{"Makefile", 0, 10}, {"big", 0, big}, {"sub", 1, 0}, {"new", 0, 3}}, {"/a/new"}, {}},
      {"a size change within one 2 MiB unit", {{"Makefile", 0, 10}, {"big", 0, big + 5}, {"sub", 1, 0}}, {}, {}},
      {"a grown file", {{"Makefile", 0, 11}, {"big", 0, big}, {"sub", 1, 0}}, {"/a/Makefile"}, {"/a/Makefile"}},
      {"a vanished folder", {{"Makefile", 0, 10}, {"big", 0, big}}, {}, {"/a/sub", "/a/sub/x"}},
      {"a folder replaced by a file", {{"Makefile", 0, 10}, {"big", 0, big}, {"sub", 0, 4}},
       {"/a/sub"}, {"/a/sub", "/a/sub/x"}},
  };
  for (const auto& c : cases) {
    Live lv(small_index());
    EXPECT_FALSE(lv.apply(listed("/a", c.listing))) << c.what;
    std::vector<std::string> ov;
    for (const auto& [p, o] : lv.overlay()) ov.push_back(p);
    EXPECT_EQ(ov, c.overlay) << c.what;
    std::vector<std::string> dead;
    for (uint32_t e = 0; e < lv.index().entry_count(); ++e) {
      if (lv.is_dead(e)) dead.push_back(lv.index().path(e));
    }
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(dead, c.dead) << c.what;
  }
}

TEST(LiveApply, OverlayFilesFollowEveryChange) {
  Live lv(small_index());
  lv.apply(listed("/a", {{"Makefile", 0, 10}, {"big", 0, (3ull << 31) + 100}, {"sub", 1, 0}, {"n", 0, 1}}));
  // An overlay file's size change is applied even inside one 2 MiB unit.
  lv.apply(listed("/a", {{"Makefile", 0, 10}, {"big", 0, (3ull << 31) + 100}, {"sub", 1, 0}, {"n", 0, 2}}));
  EXPECT_EQ(lv.overlay().at("/a/n").size, 2u);
}

TEST(LiveApply, RemovingAnOverlayNameNeverTouchesAnIndexNameOfOtherCase) {
  Live lv(small_index());
  lv.put("/a/makefile", file_ent(3));
  lv.remove_path("/a/makefile");
  EXPECT_TRUE(lv.lookup("/a/Makefile"));
  EXPECT_EQ(lv.dead_count(), 0u);
  // An event for a folder that differs only in case is a folder of its own.
  EXPECT_FALSE(lv.lookup("/A"));
  EXPECT_EQ(lv.current_children("/A").size(), 0u);
}

TEST(LiveApply, RecursiveChanges) {
  Live lv(small_index());
  Change root;
  root.path = "/";
  root.recursive = true;
  EXPECT_TRUE(lv.apply(root));
  EXPECT_EQ(lv.dead_count(), 0u);
  Change gone;
  gone.path = "/a";
  gone.recursive = true;  // no stat: the folder has vanished
  EXPECT_FALSE(lv.apply(gone));
  EXPECT_EQ(lv.dead_count(), 5u);  // a, Makefile, big, sub, x
  EXPECT_EQ(lv.take_gone(), (std::vector<std::string>{"/a"}));
}

TEST(LiveFetch, ANewFolderIsWalkedOnceAndEntersWhole) {
  TempTree t;
  t.dir("d");
  t.file("d/keep");
  Live lv(trawl_test::build_tree(t.path()), t.path());
  t.dir("d/new");
  for (int i = 0; i < 1000; ++i) t.file("d/new/f" + std::to_string(i));
  auto c = lv.fetch(t.at("d") + "/", false);
  EXPECT_EQ(c.path, t.at("d"));
  ASSERT_EQ(c.walks.size(), 1u);
  EXPECT_TRUE(c.walks.count(t.at("d/new")));
  lv.apply(std::move(c));
  EXPECT_EQ(lv.overlay().size(), 1001u);
  EXPECT_EQ(lv.take_gone(), (std::vector<std::string>{t.at("d/new")}));
  EXPECT_EQ(trawl_test::picture(lv), trawl_test::fresh_picture(t.path()));
}

TEST(LiveFetch, GatedAndOutsidePathsAreNeverRead) {
  TempTree t;
  t.dir("in");
  t.dir("in/secret");
  Live lv(trawl_test::build_tree(t.at("in")), t.at("in"));
  walk::set_gated({t.at("in/secret")});
  t.file("in/secret/f");
  auto g = lv.fetch(t.at("in/secret"), false);
  EXPECT_TRUE(g.gated);
  EXPECT_FALSE(lv.apply(std::move(g)));
  // The tree's parent is only its ancestor chain: nothing there is read.
  t.file("beside");
  auto o = lv.fetch(t.path(), false);
  EXPECT_TRUE(o.gated);
  EXPECT_FALSE(o.listing);
  EXPECT_TRUE(lv.overlay().empty());
}

// When the event source names the entries that changed, only those are
// read: an entry changed on disk but not named stays as it was until its
// own notice (or a whole listing) comes.
TEST(LiveFetch, NamedEntriesAloneAreReadAndCompared) {
  TempTree t;
  t.dir("d");
  t.dir("d/sub");
  t.file("d/sub/x");
  for (const char* f : {"d/keep", "d/grow", "d/gone", "d/Makefile"}) t.file(f, "1");
  const std::string old = "touch -h -d @1000000 $(find '" + t.path() + "')";
  ASSERT_EQ(system(old.c_str()), 0);
  Live lv(trawl_test::build_tree(t.path()), t.path());
  const std::string d = t.at("d");
  t.file("d/keep", "changed but not named");
  t.file("d/grow", "grown");
  ASSERT_EQ(unlink(t.at("d/gone").c_str()), 0);
  t.file("d/new");
  ASSERT_EQ(system(("rm -r '" + t.at("d/sub") + "'").c_str()), 0);
  t.file("d/sub", "a file now");
  // "makefile" is not on this case-sensitive disk: naming it leaves
  // "Makefile" alone.
  auto c = lv.fetch(d, false, std::vector<std::string>{"sub", "new", "grow", "gone", "makefile", "new"});
  ASSERT_TRUE(c.names);
  EXPECT_EQ(*c.names, (std::vector<std::string>{"gone", "grow", "makefile", "new", "sub"}));
  ASSERT_TRUE(c.listing);
  EXPECT_EQ(c.listing->ents.size(), 3u);  // grow, new, sub: the others are not there
  lv.apply(std::move(c));
  auto picture = trawl_test::picture(lv);
  const auto fresh = trawl_test::fresh_picture(t.path());
  std::vector<std::string> differ;
  std::set_symmetric_difference(picture.begin(), picture.end(), fresh.begin(), fresh.end(), std::back_inserter(differ));
  ASSERT_FALSE(differ.empty());
  for (const auto& l : differ) EXPECT_EQ(l.rfind(d + "/keep ", 0), 0u) << l;
  EXPECT_TRUE(lv.lookup(d + "/Makefile"));
  // An overlay entry removed by name goes too; a whole listing settles the rest.
  ASSERT_EQ(unlink(t.at("d/new").c_str()), 0);
  lv.apply(lv.fetch(d, false, std::vector<std::string>{"new"}));
  EXPECT_FALSE(lv.overlay().count(d + "/new"));
  lv.apply(lv.fetch(d, false));
  EXPECT_EQ(trawl_test::picture(lv), fresh_without(fresh, d + "/new"));
}

// A name that is not one plain component cannot be trusted to stay inside
// the folder: the whole folder is read instead.
TEST(LiveFetch, NamesThatAreNotOneComponentReadTheWholeFolder) {
  TempTree t;
  t.dir("d");
  Live lv(trawl_test::build_tree(t.path()), t.path());
  t.file("d/f");
  for (const std::string& bad : std::vector<std::string>{"a/b", "..", ".", "", std::string("x\0y", 3)}) {
    auto c = lv.fetch(t.at("d"), false, std::vector<std::string>{"f", bad});
    EXPECT_FALSE(c.names) << bad;
    ASSERT_TRUE(c.listing);
    EXPECT_EQ(c.listing->ents.size(), 1u) << bad;
  }
}

TEST(LiveRelist, ChangedDirsFindsFoldersAndFilesWrittenInPlace) {
  TempTree t;
  t.dir("a");
  t.dir("b");
  t.file("a/f", "1");
  t.file("b/g", "1");
  // Everything old, then one file grown in place.
  const std::string cmd = "touch -h -d @1000000 $(find '" + t.path() + "')";
  ASSERT_EQ(system(cmd.c_str()), 0);
  Live lv(trawl_test::build_tree(t.path()), t.path());
  const uint32_t since = trawl_test::past_changes_so_far();
  EXPECT_TRUE(lv.changed_dirs(since).empty());
  t.file("b/g", "grown");
  EXPECT_EQ(lv.changed_dirs(since), (std::vector<std::string>{t.at("b")}));
  EXPECT_EQ(lv.changed_dirs(0).size(), 3u);  // root, a, b; nothing above the root
}

// tar -x, rsync -a, cp -a and touch -d put a folder's old modification time
// back after filling it; its change time still tells.
TEST(LiveRelist, FoldersWhoseTimesWereSetBackAreFoundByTheirChangeTime) {
  TempTree t;
  for (const char* d : {"kept", "filled", "emptied", "swapped"}) t.dir(d);
  t.file("kept/f");
  t.file("emptied/old");
  t.file("swapped/old");
  const std::string old = "touch -h -d @1000000 $(find '" + t.path() + "')";
  ASSERT_EQ(system(old.c_str()), 0);
  Live lv(trawl_test::build_tree(t.path()), t.path());
  const uint32_t since = trawl_test::past_changes_so_far();
  ASSERT_TRUE(lv.changed_dirs(since).empty());
  t.file("filled/new");
  ASSERT_EQ(unlink(t.at("emptied/old").c_str()), 0);
  ASSERT_EQ(unlink(t.at("swapped/old").c_str()), 0);
  t.file("swapped/new");
  const std::string back = "touch -h -d @1000000 '" + t.at("filled") + "' '" + t.at("filled/new") + "' '" +
                           t.at("emptied") + "' '" + t.at("swapped") + "' '" + t.at("swapped/new") + "'";
  ASSERT_EQ(system(back.c_str()), 0);
  EXPECT_EQ(lv.changed_dirs(since), (std::vector<std::string>{t.at("emptied"), t.at("filled"), t.at("swapped")}));
}

TEST(LiveJoin, Forms) {
  EXPECT_EQ(trawl::live::join("", "n"), "/n");
  EXPECT_EQ(trawl::live::join("/", "n"), "/n");
  EXPECT_EQ(trawl::live::join("/a", "n"), "/a/n");
  EXPECT_EQ(trawl::live::trim_slashes("/a//"), "/a");
  EXPECT_EQ(trawl::live::trim_slashes("///"), "/");
}
