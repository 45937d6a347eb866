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

// A folder with more entries below it than a search returns is listed from
// the index all the same: whole, not partial, every child's size summed.
TEST(AggregateLive, AFolderOverTheSearchCapIsListedWhole) {
  using trawl::walk::Listing;
  using trawl::walk::RawEnt;
  constexpr uint32_t kDirs = 1001, kFiles = 1000;  // 1,002,002 entries below /big
  auto size_of = [](uint32_t d, uint32_t f) { return static_cast<uint64_t>(d) * kFiles + f + 1; };
  auto name = [](char c, uint32_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%04u", c, i);
    return std::string(b);
  };
  std::vector<Listing> ls(2 + kDirs);
  auto add = [](Listing& l, const std::string& n, uint8_t kind, uint64_t size, uint32_t child) {
    RawEnt e{};
    e.name_off = static_cast<uint32_t>(l.names.size());
    e.name_len = static_cast<uint16_t>(n.size());
    e.size = size;
    e.mtime = 1700000000;
    e.flags = kind;
    e.child = child;
    l.names += n;
    l.ents.push_back(e);
  };
  ls[0].id = 0;
  add(ls[0], "big", trawl::walk::KIND_DIR, 0, 1);
  ls[1].id = 1;
  for (uint32_t d = 0; d < kDirs; ++d) {
    add(ls[1], name('d', d), trawl::walk::KIND_DIR, 0, 2 + d);
    Listing& l = ls[2 + d];
    l.id = 2 + d;
    for (uint32_t f = 0; f < kFiles; ++f) add(l, name('f', f), trawl::walk::KIND_FILE, size_of(d, f), trawl::walk::NONE);
  }
  add(ls[1], "top", trawl::walk::KIND_FILE, 7, trawl::walk::NONE);
  auto idx = trawl::index::Index::build(std::move(ls), 0, 0, "/nonexistent");
  trawl::live::Live live(idx, "/");
  const Folder big{"/big", "/big"};
  const uint64_t below = kDirs + 1 + static_cast<uint64_t>(kDirs) * kFiles;
  ASSERT_GT(below, ROW_CAP);
  auto bytes_of = [&](uint32_t d) {
    uint64_t b = 0;
    for (uint32_t f = 0; f < kFiles; ++f) b += trawl::index::size_bytes(trawl::index::size_code(size_of(d, f)));
    return b;
  };
  auto check = [&](const DirListing& l, uint32_t top_dir, uint64_t entries) {
    EXPECT_FALSE(l.partial);
    EXPECT_EQ(l.entries, entries);
    ASSERT_EQ(l.children.size(), static_cast<size_t>(kDirs) + 1);
    EXPECT_EQ(l.children[0].name, name('d', top_dir));
    EXPECT_EQ(l.children[0].bytes, bytes_of(top_dir));
    EXPECT_FALSE(l.children[0].partial);
    EXPECT_TRUE(l.children[0].dir);
    EXPECT_EQ(std::count_if(l.children.begin(), l.children.end(), [](const Child& c) { return c.name == "top" && c.bytes == 7; }), 1);
    ASSERT_EQ(l.largest.size(), LARGEST);
    for (size_t i = 0; i < LARGEST; ++i) {
      EXPECT_EQ(l.largest[i].path, "/big/" + name('d', top_dir) + "/" + name('f', kFiles - 1 - static_cast<uint32_t>(i)));
    }
  };
  {
    SCOPED_TRACE("as built");
    const auto got = aggregate_live(live, big);
    ASSERT_TRUE(got);
    check(*got, kDirs - 1, below);
  }
  {
    // Removed since: the largest folder's files; added: a file in another.
    SCOPED_TRACE("after changes");
    const std::string gone = "/big/" + name('d', kDirs - 1);
    for (uint32_t f = 0; f < kFiles; ++f) live.remove_path(gone + "/" + name('f', f));
    live.put("/big/" + name('d', 3) + "/new", ent("new", trawl::walk::KIND_FILE, 1));
    const auto got = aggregate_live(live, big);
    ASSERT_TRUE(got);
    check(*got, kDirs - 2, below - kFiles + 1);
    for (const auto& c : got->children) {
      if (c.name == name('d', kDirs - 1)) {
        EXPECT_EQ(c.bytes, 0u);
      }
      if (c.name == name('d', 3)) {
        EXPECT_EQ(c.bytes, bytes_of(3) + 1);
      }
    }
  }
}
