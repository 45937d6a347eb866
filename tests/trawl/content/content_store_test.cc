// The content store: opening (manifest, stray files, dangling keys),
// saving the manifest, pushing and dropping segments, and the link tables.
#include <algorithm>

#include <gtest/gtest.h>

#include "content/content.h"
#include "content/lock.h"
#include "content_fixture.h"

namespace c = trawl::content;
using content_test::Doc;
using content_test::exists;
using content_test::get;
using content_test::mode_of;
using content_test::put;
using content_test::seg_of;
using content_test::TempDir;

namespace {

std::vector<uint64_t> numbers(const c::Content& s) {
  std::vector<uint64_t> out;
  for (const auto& seg : s.segs) out.push_back(seg->number);
  return out;
}

}  // namespace

TEST(ContentStore, MissingFolderIsCreatedPrivateAndEmpty) {
  TempDir t;
  const std::string dir = t.path("trawl/content");
  auto s = c::Content::open(dir);
  EXPECT_TRUE(s->segs.empty());
  EXPECT_EQ(s->next_number, 1u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_FALSE(exists(dir + "/manifest"));
  {
    auto& lock = c::content_lock();
    std::lock_guard<std::mutex> g(lock.mu);
    EXPECT_EQ(lock.skip_path, t.path("trawl/content-skip.txt"));
  }
  // A shared open of a folder that is not there creates nothing.
  auto r = c::Content::open_shared(t.path("elsewhere"));
  EXPECT_TRUE(r->segs.empty());
  EXPECT_FALSE(exists(t.path("elsewhere")));
}

TEST(ContentStore, ManifestReadingAndReconciliation) {
  struct Case {
    const char* what;
    std::string manifest;
  } cases[] = {
      {"one per line", "3\n7\nx\n+9\n-2\n"},
      {"blanks and tabs on one line", "3 7\tx  +9 -2"},
      {"unicode spaces", "3\xC2\xA0" "7\xE3\x80\x80x +9\n-2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    const std::string dir = t.path("content");
    vesk::testing::make_dirs(dir);
    ASSERT_TRUE(seg_of(dir, 3, {{"/h/a"}}, {}));
    ASSERT_TRUE(seg_of(dir, 9, {{"/h/b"}}, {}));
    ASSERT_TRUE(seg_of(dir, 8, {{"/h/c"}}, {}));
    put(dir + "/" + c::seg_name(7, "dead"), "x");
    put(dir + "/manifest", k.manifest);
    for (const char* keep : {"manifest.bak", "notes.txt", "seg", "manifest.tmp"}) put(dir + "/" + keep, "k");
    for (const char* drop : {"seg-000004.tmp", "seg-x", "seg-\xff\xfe.twc"}) put(dir + "/" + drop, "d");
    auto shared = c::Content::open_shared(dir);
    EXPECT_EQ(numbers(*shared), (std::vector<uint64_t>{3, 9}));
    EXPECT_TRUE(exists(dir + "/" + c::seg_name(8, "twc")));  // shared opens delete nothing
    auto s = c::Content::open(dir);
    EXPECT_EQ(numbers(*s), (std::vector<uint64_t>{3, 9}));
    EXPECT_EQ(s->next_number, 10u);
    for (const char* keep : {"manifest.bak", "notes.txt", "seg", "manifest.tmp", "manifest", "seg-000003.twc",
                             "seg-000003.sum", "seg-000009.twc"}) {
      EXPECT_TRUE(exists(dir + "/" + keep)) << keep;
    }
    for (const char* gone : {"seg-000004.tmp", "seg-x", "seg-\xff\xfe.twc", "seg-000007.dead", "seg-000008.twc",
                             "seg-000008.sum"}) {
      EXPECT_FALSE(exists(dir + "/" + gone)) << gone;
    }
  }
  // A manifest that is not UTF-8 is empty.
  TempDir t;
  ASSERT_TRUE(seg_of(t.path(), 3, {{"/h/a"}}, {}));
  put(t.path("manifest"), "3\n\xff\n");
  EXPECT_TRUE(c::Content::open_shared(t.path())->segs.empty());
}

TEST(ContentStore, SegmentNamedTwiceIsLoadedOnceAndWrittenBackOnce) {
  // One flipped bit turns "1 2 3" into "1 2 1".
  TempDir t;
  const std::string dir = t.path("content");
  vesk::testing::make_dirs(dir);
  ASSERT_TRUE(seg_of(dir, 1, {{"/h/a", 10}, {"/h/b"}}, {10}));
  ASSERT_TRUE(seg_of(dir, 2, {{"/h/c"}}, {}));
  put(dir + "/manifest", "1\n2\n1\n");
  auto shared = c::Content::open_shared(dir);
  EXPECT_EQ(numbers(*shared), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(shared->doc_base, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(c::counter_of(*shared->segs[0], 0), 1u);
  EXPECT_EQ(get(dir + "/manifest"), "1\n2\n1\n");  // a reader writes nothing
  auto owner = c::Content::open(dir);
  EXPECT_EQ(numbers(*owner), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(get(dir + "/manifest"), "1\n2\n");
  // A merge plan never sees one segment as two.
  if (auto plan = owner->merge_plan()) {
    std::vector<uint64_t> p = *plan;
    std::sort(p.begin(), p.end());
    EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end());
  }
}

TEST(ContentStore, SaveManifestAndLongNumbers) {
  TempDir t;
  const std::string dir = t.path("content");
  auto s = c::Content::open(dir);
  s->push(seg_of(dir, 12, {{"/h/a"}}, {}));
  s->push(seg_of(dir, 5, {{"/h/b"}}, {}));
  EXPECT_EQ(get(dir + "/manifest"), "12\n5\n");
  EXPECT_EQ(mode_of(dir + "/manifest"), 0600u);
  s->push(seg_of(dir, 1234567, {{"/h/c"}}, {}));
  EXPECT_TRUE(exists(dir + "/seg-1234567.twc"));
  auto again = c::Content::open(dir);
  EXPECT_EQ(numbers(*again), (std::vector<uint64_t>{12, 5, 1234567}));
  EXPECT_EQ(again->next_number, 1234568u);
  EXPECT_TRUE(exists(dir + "/seg-1234567.twc"));
  // Dropping a number the store does not hold deletes its files only.
  ASSERT_TRUE(seg_of(dir, 40, {{"/h/d"}}, {}));
  put(dir + "/" + c::seg_name(40, "dead"), "x");
  again->drop_segments(std::vector<uint64_t>{40});
  EXPECT_EQ(numbers(*again), (std::vector<uint64_t>{12, 5, 1234567}));
  for (const char* ext : {"twc", "dead", "sum"}) EXPECT_FALSE(exists(dir + "/" + c::seg_name(40, ext)));
  again->drop_segments(std::vector<uint64_t>{5});
  again->link();
  again->save_manifest();
  EXPECT_EQ(get(dir + "/manifest"), "12\n1234567\n");
  EXPECT_FALSE(exists(dir + "/" + c::seg_name(5, "sum")));
}

TEST(ContentStore, SharedContentIsCountedAndAliased) {
  TempDir t;
  auto s = c::Content::open(t.path());
  // Segment A stores key 10 (owned by /a/1); segment B refers to it.
  s->push(seg_of(t.path(), 1, {{"/a/0", c::NO_KEY}, {"/a/1", 10}, {"/a/2", 11}}, {10, 11}));
  s->push(seg_of(t.path(), 2, {{"/b/1", 10}, {"/b/2", c::NO_KEY}}, {}));
  const c::Segment& a = *s->segs[0];
  EXPECT_EQ(c::counter_of(a, 0), 2u);
  EXPECT_EQ(c::counter_of(a, 1), 1u);
  EXPECT_EQ(s->aliases[0].slots, (std::vector<uint32_t>{0}));
  EXPECT_EQ(s->aliases[0].docs, (std::vector<uint32_t>{3}));  // global number of /b/1
  EXPECT_EQ(s->referenced_by[0], (std::vector<c::Ref>{{0, 2}, {1, 1}}));
  EXPECT_EQ(s->references[1], (std::vector<c::Ref>{{0, 1}}));
  EXPECT_EQ(s->doc_base, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(s->doc_blocks, (std::vector<uint32_t>{0}));
  // A full relink gives the same tables as the incremental push.
  const auto aliases = s->aliases[0].docs;
  const auto refs = s->referenced_by;
  s->link();
  EXPECT_EQ(s->aliases[0].docs, aliases);
  EXPECT_EQ(s->referenced_by, refs);
  EXPECT_EQ(c::counter_of(*s->segs[0], 0), 2u);
  // Counters past one plane.
  for (int i = 0; i < 5; ++i) c::counter_add(*s->segs[0], 1);
  EXPECT_EQ(c::counter_of(*s->segs[0], 1), 6u);
  for (int i = 0; i < 7; ++i) c::counter_sub(*s->segs[0], 1);
  EXPECT_EQ(c::counter_of(*s->segs[0], 1), 0u);  // never below 0
}

TEST(ContentStore, DanglingKeysAreMarkedDeadWhenTheOwnerOpens) {
  TempDir t;
  {
    auto s = c::Content::open(t.path());
    s->push(seg_of(t.path(), 1, {{"/a/1", 10}}, {10}));
    s->push(seg_of(t.path(), 2, {{"/b/1", 10}, {"/b/2", c::NO_KEY}, {"/b/3", 20}}, {20}));
  }
  // Segment 1 is damaged: its content is gone with it.
  put(t.path(c::seg_name(1, "twc")), "broken");
  c::forget_verified();
  auto shared = c::Content::open_shared(t.path());
  ASSERT_EQ(shared->segs.size(), 1u);
  EXPECT_EQ(shared->segs[0]->live, 3u);  // a reader changes nothing
  auto s = c::Content::open(t.path());
  ASSERT_EQ(s->segs.size(), 1u);
  const c::Segment& b = *s->segs[0];
  EXPECT_TRUE(b.is_dead(0));    // key 10 resolves nowhere now
  EXPECT_FALSE(b.is_dead(1));   // no content: nothing to resolve
  EXPECT_FALSE(b.is_dead(2));   // its own slot
  EXPECT_EQ(b.live, 2u);
  EXPECT_FALSE(exists(t.path(c::seg_name(1, "twc"))));
  EXPECT_EQ(mode_of(t.path(c::seg_name(2, "dead"))), 0600u);
  // The marker persists: a reload sees the same.
  auto r = c::Content::open_shared(t.path());
  EXPECT_TRUE(r->segs[0]->is_dead(0));
  // The number of the lost segment can be taken again.
  EXPECT_EQ(s->next_number, 3u);
}

TEST(ContentStore, DamagedSegmentsAreDroppedAndTheirFilesDeleted) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& twc, const std::string& sum);
  } cases[] = {
      {"a flipped byte",
       [](const std::string& twc, const std::string&) {
         std::string b = get(twc);
         b[4200] ^= 0x10;
         put(twc, b);
       }},
      {"a truncation", [](const std::string& twc, const std::string&) { put(twc, get(twc).substr(0, 4096)); }},
      {"a missing sum", [](const std::string&, const std::string& sum) { unlink(sum.c_str()); }},
      {"a wrong sum", [](const std::string&, const std::string& sum) { put(sum, "0123456789abcdef\n"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    {
      auto s = c::Content::open(t.path());
      s->push(seg_of(t.path(), 1, {{"/a/1", 10}, {"/a/2", 11}}, {10, 11}));
      s->push(seg_of(t.path(), 2, {{"/b/1", 12}}, {12}));
    }
    put(t.path(c::seg_name(1, "dead")), std::string(8, '\x01'));
    k.damage(t.path(c::seg_name(1, "twc")), t.path(c::seg_name(1, "sum")));
    c::forget_verified();
    auto s = c::Content::open(t.path());
    EXPECT_EQ(numbers(*s), (std::vector<uint64_t>{2}));
    for (const char* ext : {"twc", "dead", "sum"}) EXPECT_FALSE(exists(t.path(c::seg_name(1, ext)))) << ext;
    EXPECT_TRUE(exists(t.path(c::seg_name(2, "twc"))));
  }
}

namespace {

// Marks dead the documents below `folder` that are not in `keep`, as a pass
// does when their files are gone.
void keep_only(c::Content& s, const std::string& folder, const std::vector<std::string>& keep) {
  c::Wanted w;
  w.folder = folder;
  w.deep = true;
  for (const auto& p : keep) w.docs.push(p, 1, 1);
  w.docs.sort();
  std::vector<c::Wanted> all;
  all.push_back(std::move(w));
  (void)s.diff(all);
}

}  // namespace

TEST(ContentStore, DamagedDeadMarkerIsRefusedByReadersAndRewrittenByTheOwner) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& marker);
  } cases[] = {
      {"deleted", [](const std::string& m) { unlink(m.c_str()); }},
      {"a flipped bit",
       [](const std::string& m) {
         std::string b = get(m);
         b[0] ^= 0x01;  // the removed file's bit cleared
         put(m, b);
       }},
      {"cut short", [](const std::string& m) { put(m, get(m).substr(0, 8)); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir t;
    auto s = c::Content::open(t.path());
    s->push(seg_of(t.path(), 1, {{"/a/1", 10}, {"/a/2", 11}, {"/a/3", 12}}, {10, 11, 12}));
    keep_only(*s, "/a", {"/a/2", "/a/3"});
    ASSERT_TRUE(s->segs[0]->is_dead(0));
    {
      auto r = c::Content::open_shared(t.path());
      ASSERT_EQ(numbers(*r), (std::vector<uint64_t>{1}));
      EXPECT_TRUE(r->segs[0]->is_dead(0));
      EXPECT_EQ(r->segs[0]->live, 2u);
    }
    const std::string marker = t.path(c::seg_name(1, "dead"));
    k.damage(marker);
    // A reader never takes the removed file for a live one.
    EXPECT_TRUE(c::Content::open_shared(t.path())->segs.empty());
    // The running owner knows the true bitmap and writes it back.
    EXPECT_TRUE(s->repair().empty());
    auto r = c::Content::open_shared(t.path());
    ASSERT_EQ(numbers(*r), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(r->segs[0]->is_dead(0));
    EXPECT_EQ(r->segs[0]->live, 2u);
    EXPECT_EQ(mode_of(marker), 0600u);
  }
  // An owner opening a store whose marker is lost drops the segment: its
  // files are indexed again.
  TempDir t;
  {
    auto s = c::Content::open(t.path());
    s->push(seg_of(t.path(), 1, {{"/a/1", 10}}, {10}));
    s->push(seg_of(t.path(), 2, {{"/b/1", 10}, {"/b/2", 11}}, {11}));
  }
  unlink(t.path(c::seg_name(1, "dead")).c_str());
  auto s = c::Content::open(t.path());
  EXPECT_EQ(numbers(*s), (std::vector<uint64_t>{2}));
  EXPECT_TRUE(s->segs[0]->is_dead(0));  // its content lay in the dropped segment
  for (const char* ext : {"twc", "sum"}) EXPECT_FALSE(exists(t.path(c::seg_name(1, ext)))) << ext;
}

TEST(ContentStore, SegmentShrunkWhileMappedIsDroppedNotACrash) {
  for (const bool read_first : {true, false}) {
    SCOPED_TRACE(read_first ? "read after the truncation" : "checked before any read");
    TempDir t;
    auto s = c::Content::open(t.path());
    std::vector<Doc> docs;
    for (int i = 0; i < 3000; ++i) docs.push_back({"/big/" + std::to_string(100000 + i) + "-a-long-enough-name"});
    s->push(seg_of(t.path(), 1, docs, {}));
    s->push(seg_of(t.path(), 2, {{"/b/1", 10}}, {10}));
    const c::Segment& one = *s->segs[0];
    ASSERT_GT(one.file_bytes(), 4u * 4096);
    // A restore tool, or another process of the user, cuts the file.
    ASSERT_EQ(truncate(t.path(c::seg_name(1, "twc")).c_str(), 4096), 0);
    if (read_first) {
      c::PathCursor cur;
      for (uint32_t d = 0; d < one.D; ++d) (void)cur.read_to(one, d);
      EXPECT_TRUE(one.map->faulted());
    }
    EXPECT_EQ(s->repair(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(numbers(*s), (std::vector<uint64_t>{2}));
    EXPECT_EQ(get(t.path("manifest")), "2\n");
    EXPECT_FALSE(exists(t.path(c::seg_name(1, "twc"))));
    // An intact store is left as it is.
    EXPECT_TRUE(s->repair().empty());
  }
}
