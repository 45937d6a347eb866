// The owner engine's content thread end to end: early listings, the first
// full pass, edits reaching the store, changes made while no engine ran,
// followers and takeovers, and stopping in the middle of a first pass.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "content/wanted.h"
#include "content_oracle.h"
#include "engine.h"
#include "platform/fs_events.h"
#include "scope_fixture.h"
#include "sync.h"

using namespace std::chrono_literals;
namespace c = trawl::content;
namespace e = trawl::engine;
using e::Engine;
using trawl_test::count_entries;
using trawl_test::Home;

namespace {

// An engine over `home` as both root and home folder, its index in `dir`. A failed start is
// recorded with the engine's own error text and yields a null pointer; EXPECT is used because
// ASSERT cannot return from a function that gives back a value.
std::unique_ptr<Engine> start(const std::string& home, const std::string& dir,
                              std::chrono::milliseconds follower_poll = 10000ms) {
  e::Options o;
  o.root = home;
  o.home = home;
  o.dir = dir;
  o.follower_poll = follower_poll;
  // A new inotify source for this engine alone, so two engines in one process each hear changes
  // for themselves.
  o.source = vesk::platform::makeLinuxFsEventSource(vesk::platform::FsEventKind::inotify);
  std::string err;
  auto eng = Engine::start(o, &err);
  EXPECT_TRUE(eng) << err;
  return eng;
}

// Waits (up to a minute) until `done` holds.
template <typename F>
bool wait_for(F done) {
  // The steady clock does not jump when the system time is set, so the minute stays a minute.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    // The deadline is looked at after `done` has said no: the condition is tried at least once,
    // even on a very slow machine.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Live documents of a store: path -> size.
std::map<std::string, uint64_t> docs_of(e::Shared& sh) {
  // The result is a copy made under the shared lock, so a caller may search or index it while the
  // content thread goes on changing the store.
  std::map<std::string, uint64_t> out;
  std::shared_lock<std::shared_mutex> g(sh.content_mu);
  // A store that is not open yet reads as empty, which lets a wait poll from the very start.
  if (!sh.content) return out;
  for (const auto& seg : sh.content->segs) {
    for (uint32_t d = 0; d < seg->D; ++d) {
      // An edited file can have a dead document in an old segment and a live one in a newer
      // segment; skipping the dead leaves the current size. Two live documents of one path would
      // fold into one entry here.
      if (!seg->is_dead(d)) out[seg->path(d)] = seg->size_of(d);
    }
  }
  return out;
}

std::set<std::string> paths_of(e::Shared& sh) {
  std::set<std::string> out;
  for (const auto& [p, size] : docs_of(sh)) out.insert(p);
  return out;
}

// Needs an open store, since `content` is dereferenced untested: call it after a wait has seen
// documents. The lock is held through the whole comparison, and the set hands over its paths
// sorted and without duplicates.
void check(e::Shared& sh, const std::set<std::string>& want) {
  std::shared_lock<std::shared_mutex> g(sh.content_mu);
  content_test::check_store(*sh.content, std::vector<std::string>(want.begin(), want.end()));
}

void set_time(const std::string& path, time_t t) {
  // Access time first, then modification time, both with zero nanoseconds. A symbolic link would
  // be stamped itself, not its target.
  const struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

size_t content_threads() {
  size_t n = 0;
  for (const auto& [name, tid] : trawl_test::thread_names()) n += name == "trawl-content" || name == "trawl-cpool";
  return n;
}

TEST(ContentThread, EditsNewFilesAndDeletionsReachTheStore) {
  Home h;
  h.put("home/p/.git/HEAD");
  h.put("home/p/a.c", "int a;\n");
  h.put("home/p/b.c", "int b;\n");
  h.put("home/p/k.c", "int k;\n");
  h.put("home/p/old/x.c", "int x;\n");
  h.mk("idx");
  testing::internal::CaptureStderr();
  // Declared after `h`, so the engine is destroyed before the folder it watches.
  auto eng = start(h.at("home"), h.at("idx"));
  e::Shared& sh = *eng->shared();
  ASSERT_TRUE(wait_for([&] { return sh.content_ready.load(); }));
  EXPECT_EQ(paths_of(sh), (std::set<std::string>{h.at("home/p/a.c"), h.at("home/p/b.c"), h.at("home/p/k.c"),
                                                 h.at("home/p/old/x.c")}));
  {
    // Its dead marker, written with it, marks nothing.
    auto first = c::Segment::load(h.at("idx/content"), 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->live, first->D);
  }
  // After its first pass the thread runs as utility, like its pool.
  errno = 0;
  // On Linux a new thread inherits the nice value of its creator. If the test already runs at 10
  // or above, finding the workers at 10 or not would prove nothing, so the check is left out.
  if (getpriority(PRIO_PROCESS, 0) < 10) {
    EXPECT_TRUE(wait_for([] {
      size_t low = 0, all = 0;
      for (const auto& [name, tid] : trawl_test::thread_names()) {
        if (name != "trawl-content" && name != "trawl-cpool") continue;
        ++all;
        // Linux keeps the nice value per thread, so a thread id is a valid argument here. The
        // comparison adds 0 or 1.
        low += getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoul(tid))) == 10;
      }
      // Both counts matter: `low == 5` alone would also accept a sixth worker still at normal
      // priority. It is polled because the threads may lower themselves a little after
      // `content_ready` is seen.
      return all == 5 && low == 5;
    }));
  }

  // The edit grows the file from 7 bytes to 11, so the size alone tells the new document from the
  // old one in the wait below.
  h.put("home/p/a.c", "int a = 1;\n");
  // This file sits in a folder that did not exist when the engine started.
  h.put("home/p/sub/c.c", "int c;\n");
  ASSERT_EQ(unlink(h.at("home/p/b.c").c_str()), 0);
  ASSERT_EQ(unlink(h.at("home/p/old/x.c").c_str()), 0);
  // The folder goes too, after its one file, since rmdir takes only empty folders.
  ASSERT_EQ(rmdir(h.at("home/p/old").c_str()), 0);
  const std::set<std::string> want = {h.at("home/p/a.c"), h.at("home/p/k.c"), h.at("home/p/sub/c.c")};
  ASSERT_TRUE(wait_for([&] {
    // Two separate snapshots are compared, and either may be a step behind; the next round then
    // settles it. Indexing `d` with a missing path adds a zero to this copy, not to the store.
    auto d = docs_of(sh);
    return paths_of(sh) == want && d[h.at("home/p/a.c")] == 11;
  })) << testing::PrintToString(docs_of(sh));
  // The old documents are marked dead on disk, the new ones in new segments.
  EXPECT_TRUE(content_test::exists(h.at("idx/content/seg-000001.dead")));
  check(sh, want);
  eng->stop();
  (void)testing::internal::GetCapturedStderr();
}

TEST(ContentThread, AHomeReachedThroughALinkIsIndexedUnderItsRealPath) {
  Home h;
  h.put("home/p/.git/HEAD");
  h.put("home/p/a.c", "int a;\n");
  h.put("home/p/b.c", "int b;\n");
  h.mk("idx");
  ASSERT_EQ(symlink(h.at("home").c_str(), h.at("via-link").c_str()), 0);
  testing::internal::CaptureStderr();
  // The options are spelled out because `start` gives root and home the same path, and this test
  // needs them to differ.
  e::Options o;
  o.root = h.at("home");
  // Two things to undo at once: the link and the trailing slash. Documents are compared by full
  // path, so either one left in would make the expected paths miss.
  o.home = h.at("via-link") + "/";
  o.dir = h.at("idx");
  o.source = vesk::platform::makeLinuxFsEventSource(vesk::platform::FsEventKind::inotify);
  std::string err;
  auto eng = Engine::start(o, &err);
  ASSERT_TRUE(eng) << err;
  e::Shared& sh = *eng->shared();
  EXPECT_EQ(sh.home, h.at("home"));
  ASSERT_TRUE(wait_for([&] { return sh.content_ready.load(); }));
  EXPECT_EQ(paths_of(sh), (std::set<std::string>{h.at("home/p/a.c"), h.at("home/p/b.c")}));
  // Live changes reach it too.
  h.put("home/p/c.c", "int c;\n");
  EXPECT_TRUE(wait_for([&] { return paths_of(sh).count(h.at("home/p/c.c")) == 1; }));
  eng->stop();
  (void)testing::internal::GetCapturedStderr();
}

TEST(ContentThread, AChangeMadeWhileNoEngineRanIsFoundAtTheNextStart) {
  Home h;
  h.put("home/p/.git/HEAD");
  h.put("home/p/a.c", "int a;\n");
  h.put("home/p/b.c", "int b;\n");
  h.mk("idx");
  // Old times everywhere, so that only the content index can tell.
  const time_t old = 946684800;
  // The stamping comes after the files are made, because creating an entry moves the time of its
  // folder.
  for (const char* rel : {"home/p/.git/HEAD", "home/p/a.c", "home/p/b.c", "home/p/.git", "home/p", "home"}) {
    set_time(h.at(rel), old);
  }
  testing::internal::CaptureStderr();
  {
    // The inner block ends this engine before the edit, so no event can report the change.
    auto eng = start(h.at("home"), h.at("idx"));
    ASSERT_TRUE(wait_for([&] { return eng->shared()->content_ready.load(); }));
    eng->stop();
  }
  // Rewritten in place, its time put back: its folder keeps its time too.
  h.put("home/p/a.c", "int a = 12345;\n");
  // With the times put back, the size still differs: 7 bytes in the store, 15 on disk.
  set_time(h.at("home/p/a.c"), old);
  set_time(h.at("home/p"), old);
  auto eng = start(h.at("home"), h.at("idx"));
  e::Shared& sh = *eng->shared();
  // The wait is on the size itself, because the store left by the first engine already lists a.c,
  // with its old 7 bytes.
  ASSERT_TRUE(wait_for([&] { return docs_of(sh)[h.at("home/p/a.c")] == 15; })) << testing::PrintToString(docs_of(sh));
  check(sh, {h.at("home/p/a.c"), h.at("home/p/b.c")});
  eng->stop();
  (void)testing::internal::GetCapturedStderr();
}

TEST(ContentThread, AfterTheFirstPassTheLiveDocumentsAreTheWantedFiles) {
  Home h;
  const auto files = trawl_test::named_home(h);
  std::set<std::string> want;
  // The expectation comes from the fixture's own `wanted` marks, not from the code under test.
  for (const auto& f : files) {
    if (f.wanted) want.insert(h.at(f.rel));
  }
  testing::internal::CaptureStderr();
  // The index folder lies inside the home folder here, so store files taken for documents would
  // show up as extra paths below.
  auto eng = start(h.path(), h.at("xdg/vesk/trawl"));
  e::Shared& sh = *eng->shared();
  ASSERT_TRUE(wait_for([&] { return sh.content_ready.load(); }));
  EXPECT_EQ(paths_of(sh), want);
  check(sh, want);
  eng->stop();
  (void)testing::internal::GetCapturedStderr();
}

TEST(ContentThread, AnEarlyListingIsServedBeforeTheIndexExists) {
  Home h;
  h.put("p/a.c", "int a;\n");
  h.put("q/b.c", "int b;\n");
  h.mk("idx");
  // The shared state is built by hand, without an Engine, so that the test decides when the full
  // index appears. Everything the thread uses is in place before `start_content`.
  auto sh = std::make_shared<e::Shared>();
  sh->home = h.path();
  sh->dir = h.at("idx");
  sh->clock = std::make_shared<e::Clock>();
  sh->owner = true;
  sh->content = c::Content::open(h.at("idx/content"));
  // The skip list this process saw last was another test's: a change of it
  // would make the next listing take the whole home folder.
  (void)c::wants(*h.index(), h.path(), {}, {});
  auto [tx, rx] = trawl::fsevents::Channel<e::ContentRequest>::make();
  sh->content_tx = std::move(tx);
  sh->content_rx.emplace(std::move(rx));
  auto early = std::make_shared<e::Early>();
  early->path = h.at("p");
  // The same call supplies the full index further down, so it is the listing's path that keeps
  // this early step to p.
  early->live = h.index();
  sh->early.push_back(early);
  e::start_content(sh);
  e::start_content(sh);  // a second start starts nothing
  ASSERT_TRUE(sh->content_thread.joinable());
  // Candidates and folders without an early listing are dropped.
  sh->content_tx.send({{h.at("p")}, {h.at("q"), h.at("p")}});
  ASSERT_TRUE(wait_for([&] { return !paths_of(*sh).empty(); }));
  EXPECT_EQ(paths_of(*sh), std::set<std::string>{h.at("p/a.c")});
  // Documents can be searched before the store counts as ready; that takes the pass over the whole
  // home folder.
  EXPECT_FALSE(sh->content_ready);
  // The full index arrives: the whole home folder is indexed once.
  {
    // The thread reads this slot, hence the exclusive lock. No request is sent afterwards: the
    // thread has to notice the index by itself.
    std::unique_lock<std::shared_mutex> g(sh->live_mu);
    sh->live_slot = h.index();
  }
  ASSERT_TRUE(wait_for([&] { return sh->content_ready.load(); }));
  EXPECT_EQ(paths_of(*sh), (std::set<std::string>{h.at("p/a.c"), h.at("q/b.c")}));
  // The end: the channel closes, the thread ends wherever it waits.
  sh->stopping = true;
  // `stopping` is set first, so a thread woken by the closed channel already finds it true.
  sh->content_tx.reset();
  // The join is required: destroying a std::thread that is still joinable ends the program.
  sh->content_thread.join();
}

TEST(ContentThread, AFollowerNeverIndexesAndTakesOverTheThread) {
  Home h;
  h.put("home/p/a.c", "int a;\n");
  h.mk("idx");
  testing::internal::CaptureStderr();
  auto owner = start(h.at("home"), h.at("idx"));
  ASSERT_TRUE(wait_for([&] { return owner->shared()->content_ready.load(); }));
  // The short poll lets this engine notice the owner's end quickly; the default would be ten
  // seconds.
  auto follower = start(h.at("home"), h.at("idx"), 100ms);
  e::Shared& fs = *follower->shared();
  ASSERT_FALSE(follower->owner());
  EXPECT_FALSE(fs.content_thread.joinable());
  // The receiver stays parked in the shared state, ready for the thread that a takeover starts.
  EXPECT_TRUE(fs.content_rx.has_value());
  // Without a content thread the follower still sees the owner's documents.
  ASSERT_TRUE(wait_for([&] { return paths_of(fs) == std::set<std::string>{h.at("home/p/a.c")}; }));
  // What the follower's own events bring is the owner's to index: no
  // request piles up in the follower.
  h.put("home/p/seen.c", "int s;\n");
  // The follower's name index must hold the file first; an empty channel checked earlier would
  // prove nothing.
  ASSERT_TRUE(wait_for([&] {
    auto g = follower->live();
    return g && c::in_index(*g.live, h.at("home/p/seen.c")).has_value();
  }));
  {
    std::lock_guard<std::mutex> g(fs.content_rx_mu);
    ASSERT_TRUE(fs.content_rx.has_value());
    EXPECT_FALSE(fs.content_rx->try_recv().has_value());
  }
  ASSERT_TRUE(wait_for([&] { return paths_of(*owner->shared()).size() == 2; }));
  owner->stop();
  owner.reset();
  // Written after the owner is gone, so b.c can enter the store only through the follower's
  // takeover.
  h.put("home/p/b.c", "int b;\n");
  ASSERT_TRUE(wait_for([&] { return follower->owner(); }));
  // Two documents come from the old owner, the third from the new one.
  ASSERT_TRUE(wait_for([&] { return paths_of(fs).size() == 3; })) << testing::PrintToString(paths_of(fs));
  EXPECT_TRUE(fs.content_thread.joinable());
  check(fs, {h.at("home/p/a.c"), h.at("home/p/b.c"), h.at("home/p/seen.c")});
  follower->stop();
  (void)testing::internal::GetCapturedStderr();
}

TEST(ContentThread, StopsDuringAFirstPassLeaveNothingBehind) {
  Home h;
  std::set<std::string> want;
  h.put("home/r/.git/HEAD");
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 30; ++f) {
      const std::string rel = "home/r/d" + std::to_string(d) + "/f" + std::to_string(f) + ".c";
      // The number is unique to each of the 600 files because f stays below 30: d = 3 and f = 7
      // give v307.
      h.put(rel, "int v" + std::to_string(d * 100 + f) + " = " + std::to_string(f) + ";\n");
      want.insert(h.at(rel));
    }
  }
  h.mk("idx");
  testing::internal::CaptureStderr();
  auto cycle = [&] {
    auto eng = start(h.at("home"), h.at("idx"));
    ASSERT_TRUE(eng);
    // Once the name index is in, the first pass is under way.
    ASSERT_TRUE(wait_for([&] { return static_cast<bool>(eng->live()); }));
    // Stopping right away, without waiting for `content_ready`, is what cuts the pass short.
    eng->stop();
  };
  // One cycle runs before the counts, so that whatever the process sets up once is part of the
  // baseline.
  cycle();
  const size_t threads = count_entries("/proc/self/task"), fds = count_entries("/proc/self/fd");
  for (int i = 0; i < 50; ++i) cycle();
  EXPECT_EQ(content_threads(), 0u);
  // Other threads may come and go, hence the margin; a thread leaked per cycle would add 50 and
  // still fail. Descriptors get no margin.
  EXPECT_LT(count_entries("/proc/self/task"), threads + 25);
  EXPECT_LE(count_entries("/proc/self/fd"), fds);
  // What the stops left is a store the next owner completes.
  auto eng = start(h.at("home"), h.at("idx"));
  e::Shared& sh = *eng->shared();
  ASSERT_TRUE(wait_for([&] { return paths_of(sh) == want; }));
  check(sh, want);
  eng->stop();
  (void)testing::internal::GetCapturedStderr();
  // The folder is read after `stop`, when the engine no longer writes to it.
  std::set<std::string> names;
  if (DIR* d = opendir(h.at("idx/content").c_str())) {
    while (dirent* x = readdir(d)) names.insert(x->d_name);
    closedir(d);
  }
  for (const auto& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
  std::stringstream manifest(content_test::manifest_of(h.at("idx/content")));
  // Each manifest line is a segment number, and the file of that segment must be on disk. A stop
  // between writing the two could otherwise leave the manifest pointing at nothing.
  for (std::string n; std::getline(manifest, n);) {
    EXPECT_TRUE(names.count(c::seg_name(std::stoull(n), "twc"))) << n;
  }
}

}  // namespace
