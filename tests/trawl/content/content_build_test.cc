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

TEST(ContentBuild, EqualHashesShareAContentOnlyWithEqualBytes) {
  // The hash's four constants as one 32-byte block at a 32-byte boundary
  // zero its state: two files of one length with the same bytes after it
  // hash alike whatever comes before.
  auto colliding = [](const std::string& head) {
    std::string b = head;
    b.resize(64, ' ');
    const uint64_t block[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                               0x85EBCA77C2B2AE63ull};
    b.append(reinterpret_cast<const char*>(block), sizeof block);
    for (int i = 0; i < 12; ++i) b += "the same words after the block\n";
    return b;
  };
  const std::string zebra = colliding("zebrafish only here\n");
  const std::string quokka = colliding("quokkas only here\n");
  auto hash = [](const std::string& b) { return c::content_hash(reinterpret_cast<const uint8_t*>(b.data()), b.size()); };
  ASSERT_EQ(hash(zebra), hash(quokka));
  ASSERT_GE(zebra.size(), c::SHARED_MIN_BYTES);
  struct Case {
    const char* what;
    size_t batch;     // files per build
    bool two_passes;  // the second file comes in a later pass
  } cases[] = {
      {"one build", 10, false},
      {"two builds of one pass", 1, false},
      {"an older segment", 10, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    c::Pool pool(2);
    auto s = c::Content::open(t.path("content"));
    const std::string a = t.path("f/a.txt"), b = t.path("f/b.txt"), copy = t.path("f/c.txt");
    put(a, zebra);
    put(b, quokka);
    put(copy, zebra);
    std::vector<std::string> paths = {a, copy};
    if (!k.two_passes) paths.push_back(b);
    std::vector<c::Wanted> w;
    w.push_back(wanted_of(t.path("f"), paths));
    sync(*s, std::move(w), pool, k.batch);
    if (k.two_passes) {
      paths.push_back(b);
      w.clear();
      w.push_back(wanted_of(t.path("f"), paths));
      EXPECT_EQ(sync(*s, std::move(w), pool, k.batch), 1u);
    }
    // Each document's slot holds its own file's terms.
    check_store(*s, paths);
    std::map<std::string, uint32_t> key;
    for (const auto& seg : s->segs) {
      for (uint32_t d = 0; d < seg->D; ++d) {
        if (!seg->is_dead(d)) key[seg->path(d)] = seg->key_of(d);
      }
    }
    EXPECT_NE(key[a], key[b]);
    EXPECT_EQ(key[a], key[copy]);  // equal bytes still share
  }
}
