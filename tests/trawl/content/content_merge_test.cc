// Segment merging: what survives, what is dropped, and how lists combine.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "content/merge.h"
#include "content/pool.h"
#include "content_oracle.h"

namespace c = trawl::content;
using namespace content_test;

namespace {

std::vector<std::pair<uint32_t, std::vector<uint32_t>>> postings(const c::Segment& s) {
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
  auto it = s.entries_from(0);
  c::TermEntry e;
  while (it.next(e)) {
    std::vector<uint32_t> l;
    EXPECT_TRUE(c::decode(s.list_of(e), l));
    out.emplace_back(e.key, l);
  }
  return out;
}

}  // namespace

TEST(ContentMerge, OneLiveSegmentComesOutTheSame) {
  TempDir t;
  c::Pool pool(2);
  auto s = c::Content::open(t.path());
  s->push(seg_of(t.path(), 1, {{"/a/1", 10}, {"/a/2", 11}, {"/a/3", c::NO_KEY}, {"/a/4", 10}}, {10, 11}));
  auto m = c::merge(t.path(), 2, s->segments(std::vector<uint64_t>{1}), pool);
  ASSERT_TRUE(m);
  const c::Segment& a = *s->segs[0];
  ASSERT_EQ(m->D, a.D);
  ASSERT_EQ(m->C, a.C);
  for (uint32_t d = 0; d < a.D; ++d) {
    EXPECT_EQ(m->path(d), a.path(d));
    EXPECT_EQ(m->key_of(d), a.key_of(d));
    EXPECT_EQ(m->rank_of(d), a.rank_of(d));
  }
  for (uint32_t k = 0; k < a.C; ++k) {
    EXPECT_EQ(m->slot_key(k), a.slot_key(k));
    EXPECT_EQ(m->slot_owner(k), a.slot_owner(k));
    EXPECT_EQ(m->slot_hash(k), a.slot_hash(k));
  }
  EXPECT_EQ(postings(*m), postings(a));
}

TEST(ContentMerge, GarbageGoesAndOutsideReferencesStay) {
  TempDir t;
  c::Pool pool(2);
  auto s = c::Content::open(t.path());
  // A: slots 10 (only /a/1, which dies), 11 (only /c/1 outside refers to it), 12 (/a/3).
  s->push(seg_of(t.path(), 1, {{"/a/1", 10}, {"/a/2", c::NO_KEY}, {"/a/3", 12}}, {10, 11, 12}));
  // B: slot 20 (/b/1), no other slot.
  s->push(seg_of(t.path(), 2, {{"/b/1", 20}, {"/b/2", 12}}, {20}));
  // C, outside the merge, refers to A's 11.
  s->push(seg_of(t.path(), 3, {{"/c/1", 11}}, {}));
  // /a/1 dies (as the change test would leave it).
  c::Segment& a = *s->segs[0];
  a.dead[0] |= 1;
  --a.live;
  s->link();
  auto m = c::merge(t.path(), 4, s->segments(std::vector<uint64_t>{1, 2}), pool);
  ASSERT_TRUE(m);
  std::vector<std::string> paths;
  for (uint32_t d = 0; d < m->D; ++d) paths.push_back(m->path(d));
  EXPECT_EQ(paths, (std::vector<std::string>{"/a/2", "/a/3", "/b/1", "/b/2"}));
  EXPECT_EQ(m->key_of(0), c::NO_KEY);
  EXPECT_EQ(m->rank_of(0), -128);
  ASSERT_EQ(m->C, 3u);  // 11, 12, 20; 10 is gone
  EXPECT_EQ(m->slot_key(0), 11u);
  EXPECT_EQ(m->slot_owner(0), c::NONE);  // its document lives in C
  EXPECT_EQ(m->slot_key(1), 12u);
  EXPECT_EQ(m->slot_owner(1), 1u);
  EXPECT_EQ(m->slot_key(2), 20u);
  // Terms: A's slot s under key s, B's slot 0 under key 0: key 0 lists A's
  // dropped slot 0 and B's slot 0, so only the renumbered B slot; key 1 is
  // A's slot 1 (kept), key 2 A's slot 2.
  EXPECT_EQ(postings(*m), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{0, {2}}, {1, {0}}, {2, {1}}}));
  // Installed and relinked, C's document still resolves, to the merged slot.
  s->drop_segments(std::vector<uint64_t>{1, 2});
  s->insert(0, std::move(m));
  s->link();
  const c::Run* r = s->run_of(11);
  ASSERT_TRUE(r);
  EXPECT_EQ(s->segs[r->seg]->number, 4u);
  EXPECT_EQ(c::counter_of(*s->segs[0], 0), 1u);
  EXPECT_EQ(c::counter_of(*s->segs[0], 1), 2u);
}

TEST(ContentMerge, ListsOfTwoInputsJoinInOrder) {
  TempDir t;
  c::Pool pool(2);
  auto s = c::Content::open(t.path());
  s->push(seg_of(t.path(), 1, {{"/a/1", 1}, {"/a/2", 2}}, {1, 2}));
  s->push(seg_of(t.path(), 2, {{"/b/1", 3}, {"/b/2", 4}, {"/b/3", 5}}, {3, 4, 5}));
  auto m = c::merge(t.path(), 3, s->segments(std::vector<uint64_t>{2, 1}), pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(postings(*m), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
                              {0, {0, 2}}, {1, {1, 3}}, {2, {4}}}));
  // Documents only; and nothing at all.
  s->push(seg_of(t.path(), 5, {{"/d/1"}, {"/d/2"}}, {}));
  m = c::merge(t.path(), 6, s->segments(std::vector<uint64_t>{5}), pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->D, 2u);
  EXPECT_EQ(m->C, 0u);
  c::Segment& d = *s->segs.back();
  d.dead[0] = 3;
  d.live = 0;
  EXPECT_FALSE(c::merge(t.path(), 7, s->segments(std::vector<uint64_t>{5}), pool));
  EXPECT_FALSE(exists(t.path(c::seg_name(7, "twc"))));
}

TEST(ContentPool, RunsEveryTaskOnceAlsoWhenNested) {
  for (unsigned threads : {0u, 1u, 4u}) {
    c::Pool pool(threads);
    std::vector<std::atomic<int>> hits(64 * 64);
    pool.run(64, [&](size_t i) {
      pool.run(64, [&](size_t j) { hits[i * 64 + j]++; });
    });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
  }
  std::atomic<int> started{0};
  c::Pool pool(3, [&] { started++; });
  pool.run(100, [](size_t) {});
  EXPECT_EQ(started.load(), 3);
}
