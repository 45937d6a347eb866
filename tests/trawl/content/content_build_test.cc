// Segment building: which files get content, trigrams and ranks, and how
// contents are shared within a build and across the builds of a pass.
#include <gtest/gtest.h>

#include "content_oracle.h"

namespace c = trawl::content;
using namespace content_test;

namespace {

// Builds one segment of the given files (all in one batch) in a new store.
struct One {
  TempDir t;
  c::Pool pool{2};
  std::unique_ptr<c::Content> s = c::Content::open(t.path("content"));
  std::unique_ptr<c::Segment> build(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      put(t.path("f/" + name), bytes);
      paths.push_back(t.path("f/" + name));
    }
    std::vector<c::Wanted> w;
    w.push_back(wanted_of(t.path("f"), paths));
    c::Docs d = s->diff(w);
    return c::build_segment(s->dir, s->next_number++, d, 0, d.size(), pool);
  }
};

std::vector<uint32_t> all_keys(const c::Segment& s) {
  std::vector<uint32_t> out;
  auto it = s.entries_from(0);
  c::TermEntry e;
  while (it.next(e)) out.push_back(e.key);
  return out;
}

}  // namespace

TEST(ContentBuild, WhichFilesGetContent) {
  auto lines = [](size_t n, size_t lfs) {
    std::string b(n, 'a');
    for (size_t i = 0; i < lfs; ++i) b[10 + i * 7] = '\n';
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool indexed;
  } cases[] = {
      {"exactly 10 MiB", lines(10u << 20, 10475), true},
      {"one byte longer", lines((10u << 20) + 1, 10475), false},
      {"5000 bytes, 4 line feeds", lines(5000, 4), true},
      {"5000 bytes, 3 line feeds", lines(5000, 3), false},
      {"4095 bytes, no line feed", lines(4095, 0), true},
      {"a zero byte", std::string("ab\0cd", 5), false},
      {"empty", "", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    One o;
    auto seg = o.build({{"x.txt", k.bytes}});
    ASSERT_TRUE(seg);
    ASSERT_EQ(seg->D, 1u);
    EXPECT_EQ(seg->key_of(0) != c::NO_KEY, k.indexed);
    EXPECT_EQ(seg->rank_of(0), k.indexed ? 0 : -128);
    EXPECT_EQ(seg->C, k.indexed ? 1u : 0u);
  }
  // The empty file: a slot with no trigrams and an empty filter.
  One o;
  auto seg = o.build({{"e.txt", ""}});
  EXPECT_EQ(seg->K, 0u);
  EXPECT_EQ(seg->B, 0u);
}

TEST(ContentBuild, TrigramsAndRanks) {
  One o;
  auto seg = o.build({{"abc.txt", "AbC"}});
  ASSERT_TRUE(seg);
  EXPECT_EQ(all_keys(*seg), (std::vector<uint32_t>{0x616263, 0x626300}));
  seg = o.build({{"one.txt", "Z"}});
  ASSERT_TRUE(seg);
  EXPECT_TRUE(all_keys(*seg).empty());
  EXPECT_EQ(c::rank_of("/h/.config/app/a.toml"), -2);
  EXPECT_EQ(c::rank_of("/h/.config/server.log"), -3);
  EXPECT_EQ(c::rank_of("/h/p/go.sum"), -1);
  EXPECT_EQ(c::rank_of("/h/p/main.go"), 0);
  EXPECT_EQ(c::rank_of("/h/p.d/x.logs"), 0);
}

TEST(ContentBuild, ContentsAreSharedAsLongAsTheyAreLong) {
  TempDir t;
  c::Pool pool(2);
  auto s = c::Content::open(t.path("content"));
  const std::string big(300, 'b'), small(100, 's');
  std::vector<std::string> paths;
  for (const char* n : {"/1/big", "/1/small", "/2/big", "/2/small", "/3/big", "/3/small"}) {
    put(t.path("f") + n, std::string(n).find("big") != std::string::npos ? big : small);
    paths.push_back(t.path("f") + n);
  }
  std::vector<c::Wanted> w;
  w.push_back(wanted_of(t.path("f"), paths));
  c::Docs d = s->diff(w);
  ASSERT_EQ(d.size(), 6u);
  // Batch one: /1/big, /1/small, /2/big; batch two: the rest.
  auto a = c::build_segment(s->dir, s->next_number++, d, 0, 3, pool);
  auto b = c::build_segment(s->dir, s->next_number++, d, 3, 6, pool);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->C, 2u);  // big once, small once
  EXPECT_EQ(a->key_of(0), a->key_of(2));
  EXPECT_EQ(a->slot_owner(0), 0u);
  EXPECT_EQ(b->C, 1u);  // the short content again, under a new key
  EXPECT_EQ(b->key_of(1), a->key_of(0));  // the long one found in the pass's built contents
  EXPECT_NE(b->key_of(0), a->key_of(1));
  EXPECT_NE(b->key_of(2), a->key_of(1));
  EXPECT_EQ(b->key_of(0), b->key_of(2));
  s->push(std::move(a));
  s->push(std::move(b));
  check_store(*s, paths);
  // Another pass finds the long content in the older segment's slots.
  put(t.path("f/4/big"), big);
  paths.push_back(t.path("f/4/big"));
  w.clear();
  w.push_back(wanted_of(t.path("f"), paths));
  c::Docs e = s->diff(w);
  ASSERT_EQ(e.size(), 1u);
  auto seg = c::build_segment(s->dir, s->next_number++, e, 0, 1, pool);
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->C, 0u);
  EXPECT_EQ(seg->key_of(0), s->segs[0]->key_of(0));
  s->push(std::move(seg));
  check_store(*s, paths);
  EXPECT_EQ(c::counter_of(*s->segs[0], 0), 4u);
}

TEST(ContentBuild, ChangeTest) {
  TempDir t;
  c::Pool pool(2);
  auto s = c::Content::open(t.path("content"));
  std::vector<std::string> paths = {t.path("f/a.txt"), t.path("f/sub/b.txt")};
  put(paths[0], "alpha\n");
  put(paths[1], "beta\n");
  auto wanted = [&](bool deep) {
    std::vector<c::Wanted> w;
    w.push_back(wanted_of(t.path("f"), deep ? paths : std::vector<std::string>{paths[0]}));
    w.back().deep = deep;
    return w;
  };
  EXPECT_EQ(sync(*s, wanted(true), pool, 10), 2u);
  EXPECT_EQ(sync(*s, wanted(true), pool, 10), 0u);
  // Direct children only: the file in sub/ is neither compared nor lost.
  EXPECT_EQ(sync(*s, wanted(false), pool, 10), 0u);
  check_store(*s, paths);
  // A new modification time marks the old document dead.
  struct timeval tv[2] = {{100, 0}, {100, 0}};
  ASSERT_EQ(utimes(paths[0].c_str(), tv), 0);
  auto w = wanted(true);
  c::Docs d = s->diff(w);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.path(0), paths[0]);
  EXPECT_TRUE(s->segs[0]->is_dead(0));
  EXPECT_TRUE(d.dedup);
  EXPECT_TRUE(exists(t.path("content/" + c::seg_name(s->segs[0]->number, "dead"))));
}
