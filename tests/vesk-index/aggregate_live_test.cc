// Listing straight from the live index must give what aggregating the
// search's rows gives, overlay edits and removed entries included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "analyze.h"
#include "engine.h"
#include "live_fixture.h"
#include "query/query.h"
#include "query/rows.h"

using namespace vesk_index::analyze;
using trawl::live::OEnt;

namespace {

OEnt ent(std::string_view name, uint8_t kind, uint64_t size) {
  OEnt o;
  o.size = size;
  o.mask = trawl::index::name_mask(name);
  o.flags = kind;
  o.mtime = 1700000000;
  return o;
}

std::string text(const std::vector<Child>& list) {
  std::string s;
  for (const auto& c : list) {
    s += c.name + "|" + c.path + "|" + (c.dir ? "d" : "f") + "|" + std::to_string(c.bytes) + (c.partial ? "|p" : "") +
         "\n";
  }
  return s;
}

// The listing the search's rows give, as the listing does when it cannot
// read the index directly.
DirListing searched(const trawl::live::Live& live, const Folder& f) {
  auto q = std::get<trawl::query::Query>(
      trawl::query::Query::parse_form("limit:" + std::to_string(ROW_CAP), "/nonexistent"));
  q.scope = f.base;
  return aggregate(trawl::query::search(q, live), f);
}

}  // namespace

TEST(AggregateLive, EqualsTheSearchRowsAggregated) {
  trawl_test::TempTree t;
  // Every file has its own size, so that `largest` has no ties to settle.
  uint64_t next_size = 1000;
  auto file = [&](const std::string& rel) { t.file(rel, std::string(next_size++, 'x')); };
  for (const char* d : {"a", "a/b", "a/b/c", "empty", "big", "q\"uote", ".DS_Store"}) t.dir(d);
  for (const char* f : {"a/x", "a/b/y", "a/b/c/z", "a/.DS_Store", "a/b/.ds_store", "f", "q\"uote/w", ".DS_Store/in"}) {
    file(f);
  }
  for (int i = 0; i < 70; ++i) file("big/f" + std::to_string(i));
  t.file("zero", "");
  ASSERT_EQ(symlink("a", t.at("ln").c_str()), 0);
  ASSERT_EQ(symlink("x", t.at("a/lx").c_str()), 0);
  ASSERT_EQ(mkfifo(t.at("a/fifo").c_str(), 0644), 0);

  auto idx = trawl::index::Index::build(trawl::engine::walk_tree(t.path(), 2, false), 0, 0, "/nonexistent");
  trawl::live::Live live(idx, t.path());
  // What changed since the build: a new file and a new subtree in the
  // overlay, a removed folder, a file replaced in place, a folder become a
  // file, and a large file the index never saw.
  live.put(t.at("a/new"), ent("new", trawl::walk::KIND_FILE, 5000));
  live.add_new(t.at("n"), ent("n", trawl::walk::KIND_DIR, 0), std::vector<trawl::walk::Listing>{});
  live.put(t.at("n/deep"), ent("deep", trawl::walk::KIND_DIR, 0));
  live.put(t.at("n/deep/g"), ent("g", trawl::walk::KIND_FILE, 6000));
  live.put(t.at("n/.DS_Store"), ent(".DS_Store", trawl::walk::KIND_FILE, 7000));
  live.remove_path(t.at("a/b/c"));
  ASSERT_TRUE(live.lookup(t.at("f")));
  live.kill_subtree(*live.lookup(t.at("f")));
  live.put(t.at("f"), ent("f", trawl::walk::KIND_FILE, 8000));
  ASSERT_TRUE(live.lookup(t.at("empty")));
  live.kill_subtree(*live.lookup(t.at("empty")));
  live.put(t.at("empty"), ent("empty", trawl::walk::KIND_FILE, 9000));
  live.put(t.at("big/huge"), ent("huge", trawl::walk::KIND_FILE, 3ull << 30));

  for (const std::string rel : {"", "a", "a/b", "a/b/c", "empty", "big", "q\"uote", "n", "n/deep", "nothing", "f"}) {
    SCOPED_TRACE(rel);
    const Folder f{t.at(rel), t.at(rel)};
    const DirListing want = searched(live, f);
    const auto got = aggregate_live(live, f);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->entries, want.entries);
    EXPECT_EQ(got->partial, want.partial);
    EXPECT_EQ(text(got->children), text(want.children));
    EXPECT_EQ(text(got->largest), text(want.largest));
    if (rel == "a") {
      // The overlay's new file counts; the removed folder's file does not.
      EXPECT_NE(text(got->children).find("new|" + t.at("a/new") + "|f|5000"), std::string::npos);
      EXPECT_EQ(text(got->largest).find("|" + t.at("a/b/c/z") + "|"), std::string::npos);
    }
    if (rel == "big") {
      EXPECT_EQ(got->largest.size(), LARGEST);
    }
  }
  // The listing of the tree's ancestors reaches the tree through the chain.
  const Folder above{"", ""};
  const auto root = aggregate_live(live, above);
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->children.empty());
}

// Children of equal size are ordered by their name bytes, as the search rows
// give them; a name that is not UTF-8 is left out and makes the listing
// partial. (Folders sum to equal sizes too.)
TEST(AggregateLive, EqualSizesKeepTheOrderOfTheirNames) {
  trawl_test::TempTree t;
  t.dir("ties");
  for (const char* f : {"b", "a", "B", "\xc3\xa9t\xc3\xa9", "zz", "a0", "_", "\xff-bad", "~"}) t.file(std::string("ties/") + f, "");
  for (const char* d : {"d2", "d1", "D0"}) {
    t.dir(std::string("ties/") + d);
    t.file(std::string("ties/") + d + "/in", "12345");
  }
  for (const char* f : {"s2", "s1"}) t.file(std::string("ties/") + f, "12345");
  auto idx = trawl::index::Index::build(trawl::engine::walk_tree(t.path(), 2, false), 0, 0, "/nonexistent");
  trawl::live::Live live(idx, t.path());
  const Folder f{t.at("ties"), t.at("ties")};
  const DirListing want = searched(live, f);
  const auto got = aggregate_live(live, f);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->partial);
  EXPECT_EQ(got->partial, want.partial);
  EXPECT_EQ(text(got->children), text(want.children));
  ASSERT_EQ(got->children.size(), 13u);
  EXPECT_EQ(got->children[0].name, "D0");
  EXPECT_EQ(got->children[5].name, "B");
  EXPECT_EQ(got->children[12].name, "\xc3\xa9t\xc3\xa9");
}

// A folder large enough to be sorted and built on the pool comes out as a
// sequential pass would give it: by size, ties by name bytes, every path
// joined to its own name, names that are not UTF-8 left out.
TEST(AggregateLive, ALargeFolderListsInTheSameOrderAsASmallOne) {
  trawl_test::TempTree t;
  t.dir("many");
  struct Want {
    std::string name;
    uint64_t bytes;
  };
  std::vector<Want> want;
  for (int i = 0; i < 9000; ++i) {
    // Four sizes only, so most of the order is decided by the names.
    const std::string body(static_cast<size_t>((i * 7) % 4), 'x');
    std::string name = "f" + std::to_string((i * 7919) % 9000);
    if (i % 300 == 0) {
      t.file("many/" + name + "\xff", body);  // not sendable
      continue;
    }
    t.file("many/" + name, body);
    want.push_back({name, body.size()});
  }
  std::sort(want.begin(), want.end(), [](const Want& a, const Want& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
  });
  auto idx = trawl::index::Index::build(trawl::engine::walk_tree(t.path(), 2, false), 0, 0, "/nonexistent");
  trawl::live::Live live(idx, t.path());
  const Folder f{t.at("many"), t.at("many")};
  const auto from_index = aggregate_live(live, f);
  ASSERT_TRUE(from_index);
  const DirListing from_rows = searched(live, f);
  for (const DirListing* l : {&*from_index, &from_rows}) {
    EXPECT_TRUE(l->partial);
    ASSERT_EQ(l->children.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const Child& c = l->children[i];
      ASSERT_EQ(c.name, want[i].name) << i;
      ASSERT_EQ(c.bytes, want[i].bytes) << i;
      ASSERT_EQ(c.path, t.at("many/" + want[i].name)) << i;
      ASSERT_FALSE(c.dir);
    }
  }
}
