// The apply loop's passes over injected events and an injected clock: how
// events become folder changes, cool-downs and deferral, the saved event
// id, replays and relists after lost events, and the upkeep rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "engine.h"
#include "query/scratch.h"
#include "live_fixture.h"

using namespace std::chrono_literals;
using trawl::engine::Changed;
using trawl::engine::Loop;
using trawl::engine::Shared;
using trawl::fsevents::Event;
using trawl_test::FakeClock;
using trawl_test::TempTree;
namespace fse = trawl::fsevents;

namespace {

struct Rig {
  TempTree t;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<vesk::platform::FakeFsEventSource> src = std::make_shared<vesk::platform::FakeFsEventSource>();
  std::shared_ptr<Shared> sh = std::make_shared<Shared>();
  fse::EventChannel::Receiver events_rx;
  fse::Channel<trawl::engine::ContentRequest>::Receiver content_rx;
  std::vector<Changed> heard;
  std::string root, dir;

  explicit Rig(uint64_t event_id = 0, bool owner = true) {
    root = t.at("tree");
    dir = t.at("idx");
    t.dir("tree");
    t.dir("idx");
    t.dir("tree/a");
    t.dir("tree/b");
    t.file("tree/a/f");
    sh->dir = dir;
    sh->root = root;
    sh->home = "/home/nobody";
    sh->clock = clock;
    sh->source = src;
    auto [etx, erx] = fse::EventChannel::make();
    auto [ctx, crx] = fse::Channel<trawl::engine::ContentRequest>::make();
    sh->events_tx = std::move(etx);
    sh->content_tx = std::move(ctx);
    events_rx = std::move(erx);
    content_rx = std::move(crx);
    sh->lock_fd = open((dir + "/daemon.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (owner) flock(sh->lock_fd, LOCK_EX | LOCK_NB);
    sh->owner = owner;
    sh->catching_up = false;
    sh->install(std::make_unique<trawl::live::Live>(trawl_test::build_tree(root, event_id, clock->wall()), root));
    sh->listeners.push_back([this](const Changed& c) { heard.push_back(c); });
  }
  ~Rig() { close(sh->lock_fd); }

  Event ev(const std::string& path, uint64_t id, uint32_t flags = 0, std::string name = {}) const {
    return Event{path, id, flags, sh->generation.load(), std::move(name)};
  }
  // Runs one pass and returns what it logged.
  std::string pass(Loop& loop, fse::Batch events = {}) {
    testing::internal::CaptureStderr();
    loop.pass(std::move(events));
    return testing::internal::GetCapturedStderr();
  }
  uint64_t applied() { return sh->live()->applied_id; }
  // Puts `n` made-up entries into the overlay.
  void fill_overlay(size_t n) {
    std::unique_lock<std::shared_mutex> g(sh->live_mu);
    trawl::live::Live& lv = *sh->live_slot;
    for (size_t i = 0; i < n; ++i) {
      trawl::live::OEnt o;
      o.mask = 1;
      lv.put(root + "/b/n" + std::to_string(i), o);
    }
  }
  size_t content_requests() {
    size_t n = 0;
    while (content_rx.try_recv()) ++n;
    return n;
  }
};

bool has(const std::string& log, const std::string& what) { return log.find(what) != std::string::npos; }

}  // namespace

TEST(LoopEvents, AWakeUpChangesNoFolderButStillRunsUpkeep) {
  Rig r;
  Loop loop(r.sh);
  r.sh->save_requested = true;
  const std::string log = r.pass(loop);
  EXPECT_TRUE(r.heard.empty());
  EXPECT_EQ(r.content_requests(), 0u);
  EXPECT_TRUE(has(log, "compacted to ")) << log;
  EXPECT_FALSE(r.sh->save_requested);
}

TEST(LoopEvents, SpellingsOfOneFolderAreOneChange) {
  Rig r;
  Loop loop(r.sh);
  const std::string a = r.root + "/a";
  r.pass(loop, {r.ev(a + "/", 30), r.ev(a, 10, fse::MUST_SCAN_SUBDIRS), r.ev(a + "//", 20)});
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0], (Changed{{a, true}}));
  EXPECT_EQ(loop.cooldown().count(a), 1u);
  EXPECT_EQ(r.content_requests(), 1u);
  EXPECT_EQ(r.applied(), 30u);
}

// Notices that name entries re-read just those; one notice without a name
// makes the pass read the whole folder.
TEST(LoopEvents, NamedNoticesReadTheirEntriesAndAnUnnamedOneTheWholeFolder) {
  Rig r;
  Loop loop(r.sh);
  const std::string a = r.root + "/a";
  r.t.file("tree/a/g");
  r.t.file("tree/a/h");
  r.t.file("tree/a/i");
  auto live = [&](const std::string& p) { return r.sh->live()->overlay().count(p) > 0; };
  r.pass(loop, {r.ev(a, 10, 0, "g"), r.ev(a + "/", 11, 0, "g")});
  EXPECT_TRUE(live(a + "/g"));
  EXPECT_FALSE(live(a + "/h"));
  r.clock->advance(10s);  // past the cool-down
  r.pass(loop, {r.ev(a, 12, 0, "h"), r.ev(a, 13), r.ev(a, 14, 0, "g")});
  EXPECT_TRUE(live(a + "/h"));
  EXPECT_TRUE(live(a + "/i"));
  EXPECT_EQ(r.heard.back(), (Changed{{a, false}}));
  // Past 4,096 names in one folder, the whole folder is read instead.
  r.t.file("tree/a/j");
  r.clock->advance(10s);
  fse::Batch many;
  for (int i = 0; i <= 4096; ++i) many.push_back(r.ev(a, 20 + i, 0, "n" + std::to_string(i)));
  r.pass(loop, std::move(many));
  EXPECT_TRUE(live(a + "/j"));
}

TEST(LoopEvents, SpecialEventsOfTheRoot) {
  {
    Rig r;
    Loop loop(r.sh);
    r.pass(loop, {r.ev("/", 5)});  // "/" alone: the root folder, not its subtree
    EXPECT_EQ(r.heard, (std::vector<Changed>{{{"/", false}}}));
  }
  {
    Rig r;
    Loop loop(r.sh);
    r.sh->generation = 2;
    r.pass(loop, {Event{"/", 5, fse::MUST_SCAN_SUBDIRS | fse::USER_DROPPED, 1, {}}});  // a retired stream's notice
    EXPECT_FALSE(loop.replay_pending());
    EXPECT_TRUE(r.heard.empty());
  }
  {
    Rig r;
    Loop loop(r.sh);
    r.sh->catching_up = true;
    const std::string log = r.pass(loop, {r.ev("/", 5, fse::HISTORY_DONE)});
    EXPECT_TRUE(has(log, "replay done"));
    EXPECT_FALSE(r.sh->catching_up);
    EXPECT_TRUE(r.heard.empty());
  }
}

// A pass's folders read side by side come in waves, so that no folder is
// read before one above it (an older reading applied after a newer one above
// it would bring back a subtree removed meanwhile).
TEST(LoopEvents, FoldersAreReadInWavesBelowTheFoldersAboveThem) {
  using trawl::engine::fetch_waves;
  using Waves = std::vector<std::vector<size_t>>;
  const struct {
    std::vector<std::string> folders;
    Waves want;
  } cases[] = {
      {{}, {}},
      {{"/t/a", "/t/b", "/t/c"}, {{0, 1, 2}}},
      // Below, two levels below, and a sibling that only shares a prefix.
      {{"/t/a/b/c", "/t/a", "/t/ab", "/t/a/b"}, {{1, 2}, {3}, {0}}},
      {{"/t/a/x", "/", "/t"}, {{1}, {2}, {0}}},
      // Folders above that the pass does not hold count for nothing.
      {{"/t/a/b/c", "/t/a/b/d"}, {{0, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch_waves(c.folders), c.want) << testing::PrintToString(c.folders);
  }
}

// A wide pass reads its folders side by side. Here a subtree is replaced
// by a file just as its parent is read, after the folder inside it may
// already have been read: the older reading must not bring entries back
// below what is now a file.
TEST(LoopEvents, ASubtreeReplacedDuringAWidePassLeavesNothingBelowIt) {
  Rig r;
  r.t.dir("tree/p");
  r.t.dir("tree/p/x");
  r.t.dir("tree/p/x/deep");
  r.t.file("tree/p/x/deep/f");
  for (int k = 0; k < 40; ++k) r.t.dir("tree/d" + std::to_string(k));
  r.sh->install(std::make_unique<trawl::live::Live>(trawl_test::build_tree(r.root, 0, r.clock->wall()), r.root));
  r.t.file("tree/p/x/deep/g");
  for (int k = 0; k < 40; ++k) r.t.file("tree/d" + std::to_string(k) + "/n");

  const std::string parent = r.t.at("tree/p"), deep = r.t.at("tree/p/x/deep");
  std::mutex mu;
  std::condition_variable cv;
  bool deep_read = false;
  r.sh->before_fetch = [&](const std::string& folder) {
    if (folder == deep) {
      std::lock_guard<std::mutex> g(mu);
      deep_read = true;
      cv.notify_all();
    } else if (folder == parent) {
      {
        // Read side by side, the folder below would be read meanwhile.
        std::unique_lock<std::mutex> g(mu);
        cv.wait_for(g, 300ms, [&] { return deep_read; });
      }
      std::this_thread::sleep_for(20ms);
      (void)!system(("rm -rf '" + r.t.at("tree/p/x") + "'").c_str());
      r.t.file("tree/p/x", "a file now");
    }
  };
  // The parent comes first and the folder below in another stretch of the
  // pass, so that both are read at once when nothing orders them.
  fse::Batch batch{r.ev(parent, 1, 0, "x")};
  for (int k = 0; k < 40; ++k) {
    batch.push_back(r.ev(r.t.at("tree/d" + std::to_string(k)), 2 + k, 0, "n"));
    if (k == 20) batch.push_back(r.ev(deep, 100, 0, "g"));
  }
  Loop loop(r.sh);
  r.pass(loop, std::move(batch));
  std::set<std::string> have;
  {
    auto lv = r.sh->live();
    have = trawl_test::picture(*lv.live);
  }
  EXPECT_EQ(have, trawl_test::fresh_picture(r.root));
}

TEST(LoopCooldown, Rule) {
  using trawl::engine::update_cooldown;
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> cd;
  size_t mark = 0;
  update_cooldown(cd, mark, "/slow", t0, 100ms);  // 5 s, capped at 3.5 s
  EXPECT_EQ(cd["/slow"], t0 + 3500ms);
  update_cooldown(cd, mark, "/quick", t0, 20ms);
  EXPECT_EQ(cd["/quick"], t0 + 1s);
  update_cooldown(cd, mark, "/quick", t0 + 500ms, 20ms);  // counted from the end of the first
  EXPECT_EQ(cd["/quick"], t0 + 2s);
  // Pruning: past twice the floor, expired entries go.
  for (int i = 0; i < 4097; ++i) cd["/old" + std::to_string(i)] = t0;
  update_cooldown(cd, mark, "/x", t0 + 10s, 1ms);
  EXPECT_EQ(cd.size(), 1u);
  EXPECT_EQ(mark, 0u);
}

TEST(LoopCooldown, AHotFolderWaitsAndIsRelistedWhenItsCoolDownNears) {
  Rig r;
  Loop loop(r.sh);
  const std::string a = r.root + "/a", b = r.root + "/b";
  r.clock->step = std::chrono::nanoseconds(100ms).count();  // every reading of the clock takes 100 ms
  r.pass(loop, {r.ev(a, 100)});
  r.clock->step = 0;
  const auto cool = loop.cooldown().at(a);
  r.clock->ns = (cool.time_since_epoch() - 3s).count();  // 0.5 s after the pass
  r.heard.clear();
  r.pass(loop, {r.ev(a, 1000), r.ev(b, 5000)});
  EXPECT_EQ(loop.deferred().count(a), 1u);
  EXPECT_EQ(r.heard, (std::vector<Changed>{{{b, false}}}));
  // The saved id stops short of the deferred change.
  EXPECT_EQ(r.applied(), 999u);
  EXPECT_EQ(loop.timeout(), 500ms);
  r.clock->advance(500ms);
  r.heard.clear();
  r.pass(loop);
  EXPECT_TRUE(loop.deferred().empty());
  EXPECT_EQ(r.heard, (std::vector<Changed>{{{a, false}}}));
  // The id rises again with the next pass that carries events.
  EXPECT_EQ(r.applied(), 999u);
  r.pass(loop, {r.ev(b, 6000)});
  EXPECT_EQ(r.applied(), 6000u);
}

TEST(LoopCooldown, ADeferredIdOfZeroHoldsTheSavedId) {
  Rig r(/*event_id=*/7);
  Loop loop(r.sh);
  const std::string a = r.root + "/a", b = r.root + "/b";
  r.clock->step = std::chrono::nanoseconds(100ms).count();
  r.pass(loop, {r.ev(a, 0)});
  r.clock->step = 0;
  r.pass(loop, {r.ev(a, 0), r.ev(b, 5000)});
  ASSERT_EQ(loop.deferred().count(a), 1u);
  EXPECT_EQ(r.applied(), 7u);
}

TEST(LoopRecovery, OneDroppedNoticeThenQuietReplays) {
  Rig r;
  Loop loop(r.sh);
  r.sh->generation = 1;
  {
    std::unique_lock<std::shared_mutex> g(r.sh->live_mu);
    r.sh->live_slot->applied_id = 4000;
  }
  r.pass(loop, {r.ev("/", 4100, fse::MUST_SCAN_SUBDIRS | fse::USER_DROPPED)});
  EXPECT_TRUE(loop.replay_pending());
  EXPECT_EQ(loop.timeout(), 250ms);
  // While a replay is pending, events do not raise the saved id.
  r.clock->advance(1900ms);
  r.pass(loop, {r.ev(r.root + "/a", 9000)});
  EXPECT_EQ(r.applied(), 4000u);
  EXPECT_TRUE(loop.replay_pending());
  r.clock->advance(100ms);
  const std::string log = r.pass(loop);
  EXPECT_TRUE(has(log, "FSEvents dropped events before we read them: replaying from 4000")) << log;
  ASSERT_EQ(r.src->starts().size(), 1u);
  EXPECT_EQ(r.src->starts()[0].since, 4000u);
  EXPECT_FALSE(loop.replay_pending());
  EXPECT_EQ(loop.replays(), 1u);
  EXPECT_TRUE(r.sh->catching_up);
  // The new stream's history-done ends the replay.
  EXPECT_TRUE(has(r.pass(loop, {r.ev("/", 9100, fse::HISTORY_DONE)}), "replay done"));
  EXPECT_EQ(loop.replays(), 0u);
}

TEST(LoopRecovery, TheDecisionWaitsTwoSecondsAfterTheLatestNotice) {
  Rig r;
  Loop loop(r.sh);
  auto notice = [&](uint64_t id) { return r.ev("/", id, fse::MUST_SCAN_SUBDIRS | fse::USER_DROPPED); };
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(has(r.pass(loop, {notice(100 + i)}), "replaying")) << i;
    r.clock->advance(1s);
  }
  EXPECT_FALSE(has(r.pass(loop), "replaying"));
  r.clock->advance(1s);
  EXPECT_TRUE(has(r.pass(loop), "replaying from"));
}

TEST(LoopRecovery, LostTrackOfEverythingRelists) {
  struct Case {
    uint32_t flags;
    const char* reason;
    const char* hex;
  };
  for (const Case& c : {Case{fse::MUST_SCAN_SUBDIRS | fse::KERNEL_DROPPED, "kernel dropped events", "0x5"},
                        Case{fse::MUST_SCAN_SUBDIRS, "history unavailable", "0x1"}}) {
    Rig r;
    Loop loop(r.sh);
    const std::string log = r.pass(loop, {r.ev("/", 50, c.flags)});
    EXPECT_TRUE(has(log, std::string("FSEvents lost track of / (") + c.reason + ", flags " + c.hex + "): relisted "))
        << log;
    EXPECT_EQ(r.heard.back(), (Changed{{"/", true}}));
  }
}

// What only a relist found has no watch when the stream watches folder by
// folder: the relist hands those folders to the stream.
TEST(LoopRecovery, FoldersARelistFindsAreHandedToTheStream) {
  Rig r;
  r.sh->watch(0);
  r.sh->catching_up = false;
  Loop loop(r.sh);
  r.t.dir("tree/c");
  r.t.dir("tree/c/d");
  r.t.file("tree/c/d/f");
  r.pass(loop, {r.ev("/", 50, fse::MUST_SCAN_SUBDIRS | fse::KERNEL_DROPPED)});
  EXPECT_EQ(r.src->watched_more(), (std::vector<std::string>{r.root + "/c"}));
}

TEST(LoopRecovery, ReplaysInterruptedThreeTimesEndInARelist) {
  Rig r;
  Loop loop(r.sh);
  auto notice = [&] { return r.ev("/", 100, fse::MUST_SCAN_SUBDIRS | fse::USER_DROPPED); };
  for (int i = 0; i < 3; ++i) {
    r.pass(loop, {notice()});
    r.clock->advance(2s);
    EXPECT_TRUE(has(r.pass(loop), "replaying from")) << i;
  }
  r.pass(loop, {notice()});
  r.clock->advance(2s);
  const std::string log = r.pass(loop);
  EXPECT_TRUE(has(log, "(events dropped again while replaying, flags 0x0): relisted")) << log;
  EXPECT_EQ(loop.replays(), 0u);
}

TEST(LoopRecovery, AStampBelowTheMarginRelistsEveryFolder) {
  Rig r;
  Loop loop(r.sh);
  {
    std::unique_lock<std::shared_mutex> g(r.sh->live_mu);
    r.sh->live_slot->stamp = 100;
  }
  // tree, a and b; nothing above the indexed tree.
  const std::string log = r.pass(loop, {r.ev("/", 1, fse::MUST_SCAN_SUBDIRS)});
  EXPECT_TRUE(has(log, "relisted 3 folders changed since 0 in")) << log;
  EXPECT_EQ(r.sh->live()->stamp, r.clock->wall());
}

TEST(LoopRecovery, RescanOfSkippedFolders) {
  Rig r;
  r.t.dir("tree/later");
  r.t.file("tree/later/f");
  std::ofstream(r.dir + "/skipped") << r.root << "/later\n" << r.root << "/vanished\n\n/outside/the/tree\n";
  testing::internal::CaptureStderr();
  r.sh->rescan_unskipped();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(log, "rescanning 2 folders the saved index lacked")) << log;
  EXPECT_TRUE(r.sh->save_requested);
  fse::Batch b;
  ASSERT_EQ(r.events_rx.recv(0ms, b), fse::EventChannel::Receiver::Got::value);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].flags, fse::MUST_SCAN_SUBDIRS);
  Loop loop(r.sh);
  // The requested save folded the rescanned folder into the index.
  const std::string applied = r.pass(loop, std::move(b));
  EXPECT_TRUE(has(applied, "compacted to ")) << applied;
  EXPECT_TRUE(r.sh->live()->lookup(r.root + "/later/f"));
  EXPECT_EQ(trawl_test::picture(*r.sh->live().live), trawl_test::fresh_picture(r.root));
}

TEST(LoopRecovery, AGatedSkippedFolderStaysSkipped) {
  Rig r;
  r.t.dir("tree/secret");
  trawl::walk::set_gated({r.root + "/secret"});
  std::ofstream(r.dir + "/skipped") << r.root << "/secret/inner\n";
  testing::internal::CaptureStderr();
  r.sh->rescan_unskipped();
  EXPECT_FALSE(has(testing::internal::GetCapturedStderr(), "rescanning"));
  EXPECT_FALSE(r.sh->save_requested);
}

TEST(LoopUpkeep, CompactionThresholds) {
  struct Case {
    const char* what;
    size_t overlay;
    std::chrono::seconds idle;
    bool unsaved;
    bool compacts;
  };
  const Case cases[] = {
      {"50,000 changes", 50000, 0s, false, false},
      {"50,001 changes", 50001, 0s, false, true},
      {"12 h of unsaved changes", 0, 43200s, true, false},
      {"12 h and a second", 0, 43201s, true, true},
      {"12 h and a second, all saved", 0, 43201s, false, false},
  };
  for (const Case& c : cases) {
    Rig r;
    Loop loop(r.sh);
    r.fill_overlay(c.overlay);
    if (c.unsaved) {
      std::unique_lock<std::shared_mutex> g(r.sh->live_mu);
      r.sh->live_slot->applied_id = 77;
    }
    r.clock->advance(c.idle);
    EXPECT_EQ(has(r.pass(loop), "compacted to "), c.compacts) << c.what;
  }
}

// A size-forced compaction in the middle of a burst would stall it for a
// whole rebuild: it waits for a pass without events, unless the overlay has
// grown past four times the threshold or a save was asked for.
TEST(LoopUpkeep, SizeForcedCompactionWaitsForAQuietPass) {
  struct Case {
    const char* what;
    size_t overlay;
    bool requested;
    bool compacts_while_busy;
  };
  const Case cases[] = {
      {"50,001 changes", 50001, false, false},
      {"200,000 changes", 200000, false, false},
      {"200,001 changes", 200001, false, true},
      {"50,001 changes and a save request", 50001, true, true},
  };
  for (const Case& c : cases) {
    Rig r;
    Loop loop(r.sh);
    r.fill_overlay(c.overlay);
    r.sh->save_requested = c.requested;
    EXPECT_EQ(has(r.pass(loop, {r.ev(r.root + "/a", 10)}), "compacted to "), c.compacts_while_busy) << c.what;
    if (c.compacts_while_busy) continue;
    EXPECT_TRUE(loop.compact_waiting()) << c.what;
    EXPECT_LE(loop.timeout(), 250ms) << c.what;
    EXPECT_TRUE(has(r.pass(loop), "compacted to ")) << c.what;
    EXPECT_FALSE(loop.compact_waiting()) << c.what;
    EXPECT_GT(loop.timeout(), 250ms) << c.what;
  }
}

TEST(LoopUpkeep, CompactionKeepsTheLivePictureAndSavesIt) {
  Rig r;
  Loop loop(r.sh);
  r.t.dir("tree/b/new");
  r.t.file("tree/b/new/x", "12345");
  std::remove((r.root + "/a/f").c_str());
  r.pass(loop, {r.ev(r.root + "/a", 10), r.ev(r.root + "/b", 11)});
  const auto before = trawl_test::picture(*r.sh->live().live);
  EXPECT_FALSE(r.sh->live()->overlay().empty());
  r.sh->save_requested = true;
  EXPECT_TRUE(has(r.pass(loop), "compacted to "));
  auto lv = r.sh->live();
  EXPECT_TRUE(lv->overlay().empty());
  EXPECT_EQ(lv->dead_count(), 0u);
  EXPECT_EQ(trawl_test::picture(*lv.live), before);
  EXPECT_EQ(before, trawl_test::fresh_picture(r.root));
  auto saved = trawl::index::Index::load(r.dir + "/index.bin");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->event_id(), 11u);
}

TEST(LoopUpkeep, SearchCachesGoAfterAMinute) {
  for (auto [age, dropped] : {std::pair{60s, false}, std::pair{61s, true}}) {
    Rig r;
    Loop loop(r.sh);
    {
      auto lv = r.sh->live();
      std::lock_guard<std::mutex> g(lv->caches.mu);
      lv->caches.scored = std::make_shared<int>(1);
      lv->caches.names = std::make_shared<int>(2);
      lv->caches.scored_at = r.clock->now();
    }
    r.clock->advance(age);
    r.pass(loop);
    auto lv = r.sh->live();
    EXPECT_EQ(lv->caches.scored == nullptr, dropped) << age.count();
    EXPECT_EQ(lv->caches.names == nullptr, dropped) << age.count();
  }
}

TEST(LoopUpkeep, KeptSearchTablesAreFreedOnceSearchingPauses) {
  namespace scratch = trawl::query::scratch;
  Rig r;
  Loop loop(r.sh);
  scratch::release();
  {
    // A table dropped right after a search: its block stays for the next.
    scratch::Vec<uint64_t> table(100000);
    trawl::engine::LAST_SEARCH = trawl::engine::since_epoch_ns();
  }
  EXPECT_GE(scratch::kept(), 800000u);
  r.pass(loop);
  EXPECT_GE(scratch::kept(), 800000u);
  trawl::engine::LAST_SEARCH = trawl::engine::since_epoch_ns() - 61'000'000'000ull;
  r.pass(loop);
  EXPECT_EQ(scratch::kept(), 0u);
}

TEST(LoopUpkeep, AFollowerReloadsANewerSaveOnly) {
  for (auto [saved_id, reloads] : {std::pair{uint64_t{900}, true}, std::pair{uint64_t{500}, false}}) {
    Rig r(/*event_id=*/500, /*owner=*/false);
    // The owner holds the lock in a descriptor of its own.
    const int owner_fd = open((r.dir + "/daemon.lock").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(flock(owner_fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_FALSE(trawl_test::build_tree(r.root, saved_id)->save(r.dir + "/index.bin"));
    Loop loop(r.sh);
    r.clock->advance(11s);
    const std::string log = r.pass(loop);
    EXPECT_FALSE(r.sh->owner);
    EXPECT_EQ(has(log, "following the owner's save: "), reloads) << log;
    if (reloads) {
      EXPECT_TRUE(has(log, "replaying since 900"));
      ASSERT_EQ(r.src->starts().size(), 1u);
      EXPECT_EQ(r.src->starts()[0].since, 900u);
      EXPECT_EQ(r.sh->live()->index().event_id(), 900u);
    }
    // Once the owner's lock goes, the next look takes over and serves a
    // pending save in the same pass.
    close(owner_fd);
    r.sh->save_requested = true;
    r.clock->advance(11s);
    const std::string took = r.pass(loop);
    EXPECT_TRUE(r.sh->owner);
    EXPECT_TRUE(has(took, "took over the index from a previous owner"));
    EXPECT_TRUE(has(took, "compacted to "));
  }
}
