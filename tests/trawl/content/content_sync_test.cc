// The content thread's debounce, the sync pass's batches, log line and
// merges, the merge policy on figures alone, the scan for documents that
// changed unseen, and the priorities of the content pools.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "content/plan.h"
#include "content_oracle.h"
#include "scope_fixture.h"
#include "sync.h"

using namespace std::chrono_literals;
namespace c = trawl::content;
namespace e = trawl::engine;
using Clk = std::chrono::steady_clock;
using trawl_test::Home;

namespace {

// ---- debounce ---------------------------------------------------------------------

// Runs the thread's steady loop on a made-up timeline: requests for `folder`
// at the given instants (seconds), waits as the thread would, and returns
// the instants (seconds) at which the folder was synced.
std::vector<double> synced_at(e::Debounce& d, const std::string& folder, const std::vector<double>& requests,
                              double until) {
  const Clk::time_point t0{};
  auto at = [&](double s) { return t0 + std::chrono::duration_cast<Clk::duration>(std::chrono::duration<double>(s)); };
  std::vector<double> out;
  double now = 0;
  size_t next = 0;
  while (now <= until) {
    // The wait ends at the next request or at its time-out.
    const double timeout = std::chrono::duration<double>(d.wait()).count();
    if (next < requests.size() && requests[next] <= now + timeout) {
      now = std::max(now, requests[next]);
      while (next < requests.size() && requests[next] <= now) {
        d.add({{folder}, {}}, at(now));
        ++next;
      }
    } else {
      now += timeout;
    }
    const auto ready = d.take_ready(at(now));
    if (!ready.first.empty()) out.push_back(now);
  }
  return out;
}

TEST(ContentDebounce, OneRequestSyncsAfterTwoSeconds) {
  Home h;
  h.mk("p");
  e::Debounce d(h.path());
  EXPECT_EQ(d.wait(), Clk::duration(3600s));
  const auto when = synced_at(d, h.at("p"), {0.1}, 30);
  ASSERT_EQ(when.size(), 1u);
  EXPECT_GE(when[0] - 0.1, 2.0);
  EXPECT_LE(when[0] - 0.1, 2.25);
}

TEST(ContentDebounce, AFolderTouchedEverySecondSyncsAboutEveryFiveMinutes) {
  Home h;
  h.mk("p");
  e::Debounce d(h.path());
  std::vector<double> every_second;
  for (int s = 0; s < 600; ++s) every_second.push_back(s);
  const auto when = synced_at(d, h.at("p"), every_second, 605);
  ASSERT_EQ(when.size(), 2u);
  EXPECT_NEAR(when[0], 300, 1);
  EXPECT_NEAR(when[1], 601, 1);
}

TEST(ContentDebounce, WhatIsAcceptedAndHowItIsListed) {
  Home h;
  h.mk("p/q");
  h.mk("node_modules/x");
  e::Debounce d(h.path());
  const Clk::time_point t0{};
  const std::string parent = h.path().substr(0, h.path().rfind('/'));
  d.add({{h.at("p"), "/", h.at("node_modules/x"), "/elsewhere"}, {h.at("p"), "/", parent, h.at("p/q")}}, t0);
  EXPECT_EQ(d.wait(), Clk::duration(250ms));
  // A repeat moves the last request only.
  d.add({{h.at("p")}, {}}, t0 + 1s);
  const auto early = d.take_ready(t0 + 1999ms);
  EXPECT_TRUE(early.first.empty() && early.second.empty());
  const auto some = d.take_ready(t0 + 2s);
  EXPECT_EQ(some.first, std::vector<std::string>{});
  EXPECT_EQ(some.second, (std::vector<std::string>{"/", parent, h.at("p"), h.at("p/q")}));
  EXPECT_TRUE(d.take_ready(t0 + 2999ms).first.empty());
  const auto rest = d.take_ready(t0 + 3s);
  EXPECT_EQ(rest.first, std::vector<std::string>{h.at("p")});  // the candidate "/" and what is out of scope are gone
  EXPECT_TRUE(rest.second.empty());
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.wait(), Clk::duration(3600s));
  // One folder as candidate and as forced: two entries, one batch.
  d.add({{h.at("p")}, {h.at("p")}}, t0);
  EXPECT_EQ(d.size(), 2u);
  const auto both = d.take_ready(t0 + 2s);
  EXPECT_EQ(both.first, std::vector<std::string>{h.at("p")});
  EXPECT_EQ(both.second, std::vector<std::string>{h.at("p")});
}

// ---- batches --------------------------------------------------------------------

TEST(ContentBatches, CutAtSixtyFourMebibytes) {
  constexpr uint64_t MiB = 1u << 20;
  struct Case {
    std::vector<uint64_t> sizes;
    std::vector<std::pair<size_t, size_t>> batches;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{0}, {{0, 1}}},
      {std::vector<uint64_t>(20, 5 * MiB), {{0, 13}, {13, 20}}},
      {{16 * MiB, 16 * MiB, 16 * MiB, 16 * MiB, 1}, {{0, 4}, {4, 5}}},
      {{64 * MiB - 1, 1, 1}, {{0, 2}, {2, 3}}},
      {{200 * MiB, 1, 200 * MiB}, {{0, 1}, {1, 3}}},
  };
  for (const auto& k : cases) {
    c::Docs d;
    for (size_t i = 0; i < k.sizes.size(); ++i) d.push("/f" + std::to_string(i), k.sizes[i], 0);
    EXPECT_EQ(e::cut_batches(d), k.batches) << testing::PrintToString(k.sizes);
  }
}

// ---- the merge policy -------------------------------------------------------------

TEST(ContentMergePolicy, Tiers) {
  const std::vector<std::pair<uint64_t, uint32_t>> cases = {
      {0, 0}, {1, 0}, {3, 0}, {4, 1}, {15, 1}, {16, 2}, {63, 2}, {64, 3}, {1u << 20, 10}, {(1u << 20) - 1, 9}};
  for (const auto& [f, tier] : cases) EXPECT_EQ(c::tier_of(f), tier) << f;
}

std::vector<c::SegStat> sized(uint64_t first_number, size_t n, uint64_t postings) {
  std::vector<c::SegStat> out;
  for (size_t i = 0; i < n; ++i) out.push_back({first_number + i, postings, postings + 8192, 0});
  return out;
}

std::vector<uint64_t> numbers(uint64_t from, size_t n) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(from + i);
  return out;
}

TEST(ContentMergePolicy, SizeTiersLowestFirstThenCascade) {
  EXPECT_FALSE(c::plan_merge({}));
  // Nine of tier 2 (16..63 bytes of postings), eight of tier 1, mixed.
  std::vector<c::SegStat> s = sized(1, 9, 20);
  auto low = sized(100, 8, 5);
  s.insert(s.begin() + 3, low.begin(), low.end());
  auto plan = c::plan_merge(s);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, numbers(100, 8));
  // The merged one lands among the bigger ones; the next plan takes the
  // first eight of tier 2 in store order.
  std::erase_if(s, [](const c::SegStat& x) { return x.number >= 100; });
  s.insert(s.begin() + 3, c::SegStat{200, 40, 40 + 8192, 0});
  plan = c::plan_merge(s);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (std::vector<uint64_t>{1, 2, 3, 200, 4, 5, 6, 7}));
  // Seven of a tier are not enough.
  EXPECT_FALSE(c::plan_merge(sized(1, 7, 20)));
}

TEST(ContentMergePolicy, GroupsOverNinetySixMebibytesArePassedOver) {
  constexpr uint64_t MiB = 1u << 20;
  // 13 MiB and 5 MiB both lie in tier 11: eight of 13 MiB pass 96 MiB.
  ASSERT_EQ(c::tier_of(13 * MiB), c::tier_of(5 * MiB));
  EXPECT_FALSE(c::plan_merge(sized(1, 8, 13 * MiB)));
  EXPECT_TRUE(c::plan_merge(sized(1, 8, 12 * MiB)));  // exactly 96 MiB
  // Nine whose first eight pass it: not taken, though the last eight fit.
  auto s = sized(1, 1, 15 * MiB);
  auto rest = sized(2, 8, 12 * MiB);
  s.insert(s.end(), rest.begin(), rest.end());
  ASSERT_EQ(c::tier_of(15 * MiB), c::tier_of(12 * MiB));
  EXPECT_FALSE(c::plan_merge(s));
  // The tier above is tried after a lower one is passed over.
  auto both = sized(1, 8, 13 * MiB);
  auto up = sized(20, 8, 17 * MiB);
  both.insert(both.end(), up.begin(), up.end());
  EXPECT_FALSE(c::plan_merge(both));
  auto fits = sized(1, 8, 13 * MiB);
  auto small = sized(20, 8, 100);
  fits.insert(fits.end(), small.begin(), small.end());
  EXPECT_EQ(*c::plan_merge(fits), numbers(20, 8));
}

TEST(ContentMergePolicy, WasteRewritesTheWorstSegmentLaterOnTies) {
  // 16 x waste above the bytes: the most wasteful by ratio, alone.
  std::vector<c::SegStat> s = {{1, 10, 1000, 100}, {2, 10, 1000, 500}, {3, 10, 4000, 2000}, {4, 10, 1000, 0}};
  EXPECT_EQ(*c::plan_merge(s), std::vector<uint64_t>{3});  // 0.5 ties 0.5: the later
  s[2].waste = 1000;
  EXPECT_EQ(*c::plan_merge(s), std::vector<uint64_t>{2});
  // At exactly one sixteenth, tiers decide (and find nothing here).
  EXPECT_FALSE(c::plan_merge(std::vector<c::SegStat>{{1, 10, 1600, 100}}));
  EXPECT_TRUE(c::plan_merge(std::vector<c::SegStat>{{1, 10, 1599, 100}}));
}

TEST(ContentMergePolicy, WasteOfASegment) {
  Home h;
  h.mk("idx");
  h.put("p/a.c", "int alpha_value = 1;\n");
  h.put("p/b.c", "int beta = 2;\n");
  auto store = c::Content::open(h.at("idx/content"));
  c::Pool pool(2);
  std::vector<c::Wanted> w;
  w.push_back(content_test::wanted_of(h.at("p"), {h.at("p/a.c"), h.at("p/b.c")}));
  content_test::sync(*store, std::move(w), pool, 10);
  ASSERT_EQ(store->segs.size(), 1u);
  const c::Segment& seg = *store->segs[0];
  ASSERT_EQ(seg.C, 2u);
  EXPECT_EQ(c::waste_of(seg), 0u);
  // A fresh load has no counters yet: every slot counts.
  auto loaded = c::Segment::load(h.at("idx/content"), seg.number);
  ASSERT_TRUE(loaded);
  const auto slot_cost = [&](uint32_t k) {
    return 16 * uint64_t{seg.filter_offset(k + 1) - seg.filter_offset(k)} + 36;
  };
  EXPECT_EQ(c::waste_of(*loaded), slot_cost(0) + slot_cost(1));
  // a.c gone: one dead document and its slot unreferenced.
  w.clear();
  w.push_back(content_test::wanted_of(h.at("p"), {h.at("p/b.c")}));
  content_test::sync(*store, std::move(w), pool, 10);
  uint32_t a_slot = 0;
  for (uint32_t d = 0; d < seg.D; ++d) {
    if (!seg.is_dead(d)) continue;
    const c::Run* r = store->run_of(seg.key_of(d));
    a_slot = r->slot + (seg.key_of(d) - r->key);
  }
  EXPECT_EQ(c::waste_of(seg), 1 * (seg.G / 2 + 41) + slot_cost(a_slot));
}

// ---- passes over a real store ------------------------------------------------------

// An engine state with a store in `t/content`, as the owner has it, and
// the live index of `h` installed.
std::shared_ptr<e::Shared> state_over(const Home& h, const std::string& idx) {
  auto sh = std::make_shared<e::Shared>();
  sh->home = h.path();
  sh->dir = idx;
  sh->clock = std::make_shared<e::Clock>();
  sh->owner = true;
  sh->content = c::Content::open(idx + "/content");
  sh->content_ready = true;
  sh->live_slot = h.index();
  return sh;
}

std::vector<std::string> live_paths(const c::Content& s) {
  std::vector<std::string> out;
  for (const auto& seg : s.segs) {
    for (uint32_t d = 0; d < seg->D; ++d) {
      if (!seg->is_dead(d)) out.push_back(seg->path(d));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> manifest_lines(const std::string& dir) {
  std::vector<std::string> out;
  std::stringstream in(content_test::manifest_of(dir));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(ContentSyncPass, MoreThanAHundredFilesLogOneLine) {
  for (const size_t n : {100u, 101u}) {
    Home h;
    h.mk("idx");
    for (size_t i = 0; i < n; ++i) h.put("p/f" + std::to_string(i) + ".c", "int v" + std::to_string(i) + ";\n");
    auto sh = state_over(h, h.at("idx"));
    c::Pool pool(2);
    testing::internal::CaptureStderr();
    e::sync(*sh, pool, h.path(), {}, {h.at("p")});
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t lines = static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
    EXPECT_EQ(live_paths(*sh->content).size(), n);
    if (n == 100) {
      EXPECT_EQ(lines, 0u) << err;
    } else {
      ASSERT_EQ(lines, 1u) << err;
      EXPECT_NE(err.find(" content: indexed 101 files in "), std::string::npos) << err;
    }
    // Nothing changed: no segment, no merge, no line.
    testing::internal::CaptureStderr();
    const size_t before = sh->content->segs.size();
    e::sync(*sh, pool, h.path(), {}, {h.at("p")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sh->content->segs.size(), before);
  }
}

TEST(ContentSyncPass, NineSmallCommitsLeaveAMergedSegmentInTheFirstOnesPlace) {
  Home h;
  h.mk("idx");
  h.mk("p");
  auto sh = state_over(h, h.at("idx"));
  c::Pool pool(2);
  std::vector<std::string> files;
  // One bigger commit second, whose postings put it in a tier of its own.
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "word" + std::to_string(i * 7919) + "\n";
  for (int k = 1; k <= 9; ++k) {
    const std::string rel = "p/c" + std::to_string(k) + ".rs";
    h.put(rel, k == 2 ? big : "fn f" + std::to_string(k) + "() {}\n");
    files.push_back(h.at(rel));
    sh->live_slot = h.index();
    e::sync(*sh, pool, h.path(), {h.at("p")}, {});
    if (k < 9) {
      EXPECT_EQ(sh->content->segs.size(), static_cast<size_t>(k));
    }
  }
  // Numbers 1..9 went to the builds, 10 to the merge of 1 and 3..9.
  EXPECT_EQ(manifest_lines(h.at("idx/content")), (std::vector<std::string>{"10", "2"}));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(live_paths(*sh->content), files);
  content_test::check_store(*sh->content, files);
  // A store as a later start finds it.
  auto again = c::Content::open(h.at("idx/content"));
  content_test::check_store(*again, files);
}

TEST(ContentSyncPass, NoChangeMergesNothingEvenWhenSegmentsQualify) {
  Home h;
  h.mk("idx");
  auto sh = state_over(h, h.at("idx"));
  c::Pool pool(2);
  // Eight one-file segments, folder by folder, built past the policy.
  for (int k = 0; k < 8; ++k) {
    const std::string f = h.at("p" + std::to_string(k) + "/c.c");
    content_test::put(f, "int x" + std::to_string(k) + ";\n");
    std::vector<c::Wanted> w;
    w.push_back(content_test::wanted_of(h.at("p" + std::to_string(k)), {f}));
    content_test::sync(*sh->content, std::move(w), pool, 10);
  }
  ASSERT_EQ(sh->content->segs.size(), 8u);
  ASSERT_TRUE(sh->content->merge_plan());
  sh->live_slot = h.index();
  e::sync(*sh, pool, h.path(), {}, {h.at("p0")});
  EXPECT_EQ(sh->content->segs.size(), 8u);
  // The next pass that changes something merges them.
  h.put("p0/d.c", "int y;\n");
  sh->live_slot = h.index();
  e::sync(*sh, pool, h.path(), {h.at("p0")}, {});
  EXPECT_EQ(sh->content->segs.size(), 2u);
}

TEST(ContentSyncPass, AStopEndsThePassAfterItsBatch) {
  Home h;
  h.mk("idx");
  h.put("p/.git/HEAD");
  for (int i = 0; i < 40; ++i) h.sized("p/f" + std::to_string(i) + ".txt", 2u << 20);  // two batches
  auto sh = state_over(h, h.at("idx"));
  sh->stopping = true;
  c::Pool pool(2);
  e::sync(*sh, pool, h.path(), {}, {h.at("p")});
  EXPECT_EQ(sh->content->segs.size(), 0u);  // stopped before the first
  sh->stopping = false;
  e::sync(*sh, pool, h.path(), {}, {h.at("p")});
  EXPECT_EQ(sh->content->segs.size(), 2u);
}

// ---- documents changed unseen --------------------------------------------------

TEST(ContentChangedDirs, DeletedNewerOrResizedFilesNameTheirFolder) {
  Home h;
  h.mk("idx");
  const std::vector<std::string> rel = {"a/one.c", "a/two.c", "b/gone.c", "c/grown.c", "d/newer.c", "e/same.c"};
  std::vector<std::string> paths;
  for (const auto& r : rel) {
    h.put(r, "int v;\n");
    paths.push_back(h.at(r));
  }
  auto store = c::Content::open(h.at("idx/content"));
  c::Pool pool(2);
  std::vector<c::Wanted> w;
  w.push_back(content_test::wanted_of(h.path(), paths));
  // A document at the top of the root, whose file is missing.
  w[0].docs.push("/vesk-no-such-file", 1, 1);
  w[0].folder = "/";
  w[0].docs.sort();
  content_test::sync(*store, std::move(w), pool, 100);
  struct stat st{};
  ASSERT_EQ(stat(h.at("e/same.c").c_str(), &st), 0);
  const uint32_t since = static_cast<uint32_t>(st.st_mtime) + 1;
  // Untouched files modified before `since` name no folder.
  EXPECT_EQ(store->changed_dirs(since), (std::vector<std::string>{"/"}));
  unlink(h.at("b/gone.c").c_str());
  h.put("c/grown.c", "int v = 1;\n");
  const struct timespec old[2] = {{static_cast<time_t>(since) - 10, 0}, {static_cast<time_t>(since) - 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, h.at("c/grown.c").c_str(), old, 0), 0);  // time put back: the size tells
  const struct timespec later[2] = {{static_cast<time_t>(since), 0}, {static_cast<time_t>(since), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, h.at("d/newer.c").c_str(), later, 0), 0);
  // Both files of a/ changed: a/ once.
  ASSERT_EQ(utimensat(AT_FDCWD, h.at("a/one.c").c_str(), later, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, h.at("a/two.c").c_str(), later, 0), 0);
  EXPECT_EQ(store->changed_dirs(since),
            (std::vector<std::string>{"/", h.at("a"), h.at("b"), h.at("c"), h.at("d")}));
}

// ---- priorities --------------------------------------------------------------------

struct Prio {
  int nice;
  long io;
};

Prio prio_here() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return {getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), syscall(SYS_ioprio_get, 1, tid)};
}

TEST(ContentPriority, UtilityPoolsLowerTheirThreadsUserInitiatedOnesKeepTheirs) {
  const Prio mine = prio_here();
  if (mine.nice >= 10) GTEST_SKIP() << "the test runs at nice " << mine.nice;
  for (const e::Qos q : {e::Qos::utility, e::Qos::user_initiated}) {
    std::mutex mu;
    std::vector<Prio> seen;
    const auto handler = e::content_pool(q);
    {
      c::Pool pool(3, [&] {
        handler();
        const Prio p = prio_here();
        std::lock_guard<std::mutex> g(mu);
        seen.push_back(p);
      });
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const Prio& p : seen) {
      if (q == e::Qos::utility) {
        EXPECT_EQ(p.nice, 10);
        EXPECT_EQ(p.io, (2 << 13) | 7);
      } else {
        EXPECT_EQ(p.nice, mine.nice);
        EXPECT_EQ(p.io, mine.io);
      }
    }
  }
  EXPECT_EQ(prio_here().nice, mine.nice);  // the caller is left alone
}

}  // namespace
