// The analysis driver and navigation over a fake disk whose listings and
// measurements answer from tables and can be held until a test lets them
// go: the whole-disk root and its top folders, sizing passes (at most four
// at once, one retry), stale work, the pending count, drilling in and up,
// refresh; then removal to the Trash on a temporary HOME with the real
// engine and Trash service.
#include <gtest/gtest.h>

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "services/VeskEngine.h"
#include "analyze/AnalyzePage.h"
#include "analyze/AnalyzeState.h"
#include "analyze_fixtures.h"
#include "platform/file_probe.h"
#include "platform/places.h"
#include "services/Lanes.h"

namespace {

namespace fs = std::filesystem;

using analyze_fixtures::fileNode;
using analyze_fixtures::folderNode;
using analyze_fixtures::NoClean;

// Answers from tables, on the lanes' threads; a held path waits.
class FakeDisk {
 public:
  // A path missing here makes the index give no answer at all, which differs from an entry of size
  // 0 with no children.
  std::map<QString, DiskNode> listings;  // the index's answers
  std::map<QString, DiskAnalyzer::Walk> walks;
  std::map<QString, DiskNode> lists;  // the walker's one-level listings

  // A hold works only on a measurement that has not yet passed enter(); one already past it runs
  // on, so tests hold a path before starting the work.
  void hold(const QString& path) {
    QMutexLocker l(&m_mutex);
    m_held.insert(path);
  }
  void release(const QString& path) {
    QMutexLocker l(&m_mutex);
    m_held.erase(path);
    // All paths share one condition, so every waiter is woken; each looks for its own path in
    // m_held again and goes back to waiting if it is still there.
    m_changed.wakeAll();
  }
  void releaseAll() {
    QMutexLocker l(&m_mutex);
    m_held.clear();
    m_changed.wakeAll();
  }
  // Measurements (listing or walk) begun, in order, and the most at once.
  std::vector<QString> started() {
    // The list is copied under the lock, since lane threads may append to it while the test reads.
    QMutexLocker l(&m_mutex);
    return m_started;
  }
  int mostAtOnce() {
    QMutexLocker l(&m_mutex);
    return m_most;
  }
  // A path that was never walked yields an empty list, so an empty answer proves that the index's
  // listing was enough.
  std::vector<double> budgets(const QString& path) {
    QMutexLocker l(&m_mutex);
    return m_budgets[path];
  }
  // enter() raises and lowers this under one lock when the path is free, so a test sees only the
  // paths that are really held.
  int waiting() {
    QMutexLocker l(&m_mutex);
    return m_waiting;
  }

  // The lambdas keep this, and the services keep the addresses of probe and places; all three must
  // outlive any work started with the result.
  AnalyzeState::Services services(const vesk::platform::FileProbe& probe, const vesk::platform::Places& places) {
    AnalyzeState::Services s;
    s.listing = [this](const std::string& raw, const QString& name) -> std::optional<DiskNode> {
      const QString path = QString::fromStdString(raw);
      // enter() takes and drops m_mutex itself, so it has to run before the lock below; QMutex is
      // not recursive. The table is read after the wait, so an entry changed during a hold is the
      // one returned.
      enter(path);
      QMutexLocker l(&m_mutex);
      auto it = listings.find(path);
      if (it == listings.end()) return std::nullopt;
      DiskNode n = it->second;
      // The caller's name wins over the table's, so a top folder can keep its display name, such
      // as "Users/me".
      if (!name.isEmpty()) n.name = name;
      return n;
    };
    s.measureTree = [this](const std::string& folder, double budget) {
      const QString path = QString::fromStdString(folder);
      {
        // The lock lives in its own block because leave() takes the same mutex next and would
        // deadlock on a lock still held.
        QMutexLocker l(&m_mutex);
        m_budgets[path].push_back(budget);
      }
      leave();
      QMutexLocker l(&m_mutex);
      auto it = walks.find(path);
      // An unknown path counts as a finished walk that found 0 bytes, so it is not retried.
      return it == walks.end() ? DiskAnalyzer::Walk{0, true} : it->second;
    };
    // Budgets go to the same table as measureTree's, but the running count is left alone, as this
    // walk is not part of a sizing pass.
    s.walkTree = [this](const std::string& folder, double budget) {
      QMutexLocker l(&m_mutex);
      m_budgets[QString::fromStdString(folder)].push_back(budget);
      auto it = walks.find(QString::fromStdString(folder));
      return it == walks.end() ? DiskAnalyzer::Walk{0, true} : it->second;
    };
    s.list = [this](const std::string& folder) {
      QMutexLocker l(&m_mutex);
      auto it = lists.find(QString::fromStdString(folder));
      // Without an entry the walker reports an empty folder that counts as measured.
      return it == lists.end() ? folderNode(QString::fromStdString(folder), 0, true) : it->second;
    };
    // The figures are total and free bytes, so the used share the tests expect is 1000 − 400 =
    // 600.
    s.volume = [](const std::string&) { return std::optional<VolumeFigures>(VolumeFigures{1000, 400}); };
    s.probe = &probe;
    s.places = &places;
    return s;
  }

 private:
  // The listing is the first step of every measurement: count it there and
  // wait while the path is held.
  void enter(const QString& path) {
    // QWaitCondition::wait gives this lock up while it sleeps, so other paths can enter and
    // release() can get in.
    QMutexLocker l(&m_mutex);
    // The start is noted before the wait, so a held path already shows in started() and counts
    // towards the most at once.
    m_started.push_back(path);
    ++m_running;
    m_most = std::max(m_most, m_running);
    ++m_waiting;
    while (m_held.contains(path)) m_changed.wait(&m_mutex);
    --m_waiting;
    // With a listing the measurement ends here. Without one a walk follows, and the path keeps its
    // place in the running count until measureTree calls leave().
    if (listings.contains(path)) --m_running;
    else m_inWalk.insert(path);
  }
  void leave() {
    QMutexLocker l(&m_mutex);
    --m_running;
  }

  QMutex m_mutex;
  QWaitCondition m_changed;
  std::set<QString> m_held;
  std::set<QString> m_inWalk;
  std::vector<QString> m_started;
  std::map<QString, std::vector<double>> m_budgets;
  int m_running = 0;
  int m_most = 0;
  int m_waiting = 0;
};

// qWaitFor runs the event loop while it polls, so results posted from the lanes reach the state; a
// plain sleep would never let them in. It gives up after 10 seconds and returns false.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

// Looks at direct children only. The pointer leads into n, so it is good only as long as that tree
// stands, and polling tests look it up afresh each time.
const DiskNode* child(const DiskNode& n, const QString& path) {
  for (const DiskNode& c : n.children) {
    if (c.path == path.toStdString()) return &c;
  }
  return nullptr;
}
const DiskNode* child(const std::optional<DiskNode>& n, const QString& path) { return n ? child(*n, path) : nullptr; }

class Driver : public ::testing::Test {
 protected:
  // The three walks add up to 500 + 300 + 100 = 900, the root size that the refresh test relies
  // on.
  Driver() {
    probe.addDirectory("/Users/me");
    disk.walks["/Users/me"] = {500, true};
    disk.walks["/Applications"] = {300, true};
    disk.walks["/Library"] = {100, true};
    state.setServices(disk.services(probe, places));
  }
  // Held paths are let go first, or the lanes would never finish. The wait then runs the event
  // loop so that finished work is delivered, and the awaits drain what is left on the two lanes.
  ~Driver() override {
    disk.releaseAll();
    waitFor([&] { return state.analysisPending() == 0 && idle(); });
    // Nothing of the fake disk may be in use once it goes.
    Lane::of(lanes::analyzeList).await();
    Lane::of(lanes::analyzeMeasure).await();
  }
  bool idle() { return disk.waiting() == 0; }

  vesk::platform::FakeFileProbe probe;
  vesk::platform::FakePlaces places{"/Users/me"};
  FakeDisk disk;
  NoClean clean;
  // Declared last, so it is destroyed first, while the probe, places, disk and clean link it
  // refers to still exist.
  AnalyzeState state{clean};
};

// With both Homebrew folders present only /opt/homebrew is listed; /usr/local/Homebrew appears
// when it is alone. A /System/Volumes/Data folder moves the root's path there but leaves the names
// of the top folders as they were.
TEST_F(Driver, WholeDiskRootAndItsTopFolders) {
  struct Case {
    std::vector<const char*> present;
    const char* root;
    std::vector<const char*> names;
  } cases[] = {
      {{}, "/", {"Users/me", "Applications", "Library"}},
      {{"/opt/homebrew", "/usr/local/Homebrew"}, "/", {"Users/me", "Applications", "opt/homebrew", "Library"}},
      {{"/usr/local/Homebrew"}, "/", {"Users/me", "Applications", "usr/local/Homebrew", "Library"}},
      {{"/System/Volumes/Data"}, "/System/Volumes/Data", {"Users/me", "Applications", "Library"}},
  };
  for (const Case& c : cases) {
    vesk::platform::FakeFileProbe p;
    for (const char* path : c.present) p.addDirectory(path);
    state.setServices(disk.services(p, places));
    bool done = false;
    state.analyzeDisk([&] { done = true; });
    ASSERT_TRUE(state.diskRoot());
    EXPECT_EQ(state.diskRoot()->path, c.root);
    EXPECT_EQ(state.diskRoot()->name, "整个磁盘");
    std::vector<QString> names;
    // No event loop has run since analyzeDisk, so these are the children as first laid out, before
    // any size could reorder them.
    for (const DiskNode& n : state.diskRoot()->children) names.push_back(n.name);
    EXPECT_EQ(names, std::vector<QString>(c.names.begin(), c.names.end())) << c.root;
    // The pass has to end before the next round, because its services point at this round's probe.
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  EXPECT_EQ(state.analyzeVolumeTotal(), 1000u);
  EXPECT_EQ(state.analyzeVolumeUsed(), 600u);
}

// Covers three ways to a size: /Applications from the index (700), /Library from one walk (100),
// and /Users/me from a walk that runs out of budget twice (50). Together they make 850.
TEST_F(Driver, SizesTopFoldersFromIndexOrWalkAndRetriesOnce) {
  DiskNode apps = folderNode("/Applications", 0, true);
  apps.children = {fileNode("/Applications/A.app", 700)};
  apps.size = 700;
  disk.listings["/Applications"] = apps;
  disk.walks["/Users/me"] = {50, false};  // out of budget: retried
  disk.walks["/Library"] = {100, true};
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  // The count is up as soon as analyzeDisk returns, before any result can be delivered.
  EXPECT_EQ(state.analysisPending(), 3);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(state.analysisPending(), 0);
  const auto& root = state.diskRoot();
  ASSERT_TRUE(root);
  // The folders began as home, Applications, Library; the finished pass sorts them by size, 700
  // before 100 and 50.
  EXPECT_EQ(root->children[0].path, "/Applications");  // largest first
  EXPECT_EQ(root->children[0].children.size(), 1u);
  // The first walk gets 12 seconds and the retry 40. The fake answers "incomplete" both times, and
  // there is no third try.
  EXPECT_EQ(disk.budgets("/Users/me"), (std::vector<double>{12.0, 40.0}));
  EXPECT_EQ(disk.budgets("/Library"), (std::vector<double>{12.0}));
  const DiskNode* home = child(root, "/Users/me");
  ASSERT_TRUE(home);
  // What the last try found still counts towards the total, but the folder stays unmeasured and
  // partial, and the root becomes partial with it.
  EXPECT_FALSE(home->measured);
  EXPECT_TRUE(home->partial);
  EXPECT_TRUE(root->partial);
  EXPECT_EQ(root->size, 850u);
  // The view was on the root, so it must receive the same sizes as the tree.
  EXPECT_EQ(*state.diskCurrent(), *root);
}

// An index answer that is partial but has content is taken as it stands; the retry is for walks
// that ran out of budget.
TEST_F(Driver, PartialListingIsNotRetried) {
  DiskNode lib = folderNode("/Library", 40, false);
  lib.partial = true;
  lib.children = {fileNode("/Library/x", 40)};
  disk.listings["/Library"] = lib;
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  // No budget recorded means that neither a first walk nor a retry took place.
  EXPECT_TRUE(disk.budgets("/Library").empty());
  const DiskNode* l = child(state.diskRoot(), "/Library");
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->partial);
  EXPECT_FALSE(l->measured);
}

TEST_F(Driver, FourAtOnceInOrder) {
  DiskNode five = folderNode("/five");
  for (int i = 0; i < 5; ++i) {
    const QString p = QString("/five/%1").arg(i);
    five.children.push_back(folderNode(p));
    // Holding all five keeps each started folder in its place, so the limit shows as a steady
    // state and not as a matter of timing.
    disk.hold(p);
  }
  state.setDiskRoot(five);
  state.setDiskCurrent(five);
  bool done = false;
  state.sizeChildren(five, state.analysisGeneration(), 1, 2, [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return disk.waiting() == 4; }));
  EXPECT_EQ(disk.started().size(), 4u);  // the fifth waits for a place
  // A middle folder is let go, to show that any finished one frees a place, not just the first.
  disk.release("/five/2");
  ASSERT_TRUE(waitFor([&] { return disk.started().size() == 5; }));
  // The first four may start in any order on their threads; the last folder has to come after
  // them.
  EXPECT_EQ(disk.started().back(), "/five/4");
  disk.releaseAll();
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_LE(disk.mostAtOnce(), 4);

  // No folder children: nothing to measure, nothing pending.
  done = false;
  state.sizeChildren(folderNode("/empty"), state.analysisGeneration(), 1, 2, [&] { done = true; });
  // The callback has run before sizeChildren returned, as no event loop ran in between.
  EXPECT_TRUE(done);
  EXPECT_EQ(state.analysisPending(), 0);
}

TEST_F(Driver, ASecondAnalysisDropsTheFirstsResults) {
  // The held home folder keeps the first pass unfinished until the second has begun.
  disk.hold("/Users/me");
  bool first = false, second = false;
  state.analyzeDisk([&] { first = true; });
  ASSERT_TRUE(waitFor([&] { return disk.waiting() == 1; }));
  // A walk reads the table when it runs, so the held home folder may give 999 to both passes.
  // /Library is the telling one: the first pass may have read 100, and that must not replace the
  // second's 1.
  disk.walks["/Users/me"] = {999, true};
  disk.walks["/Library"] = {1, true};
  // The pending count is then 3 and not 6, since the new pass takes the place of the old one.
  state.analyzeDisk([&] { second = true; });
  // The first pass no longer counts.
  EXPECT_EQ(state.analysisPending(), 3);
  // The first pass has three folders and no retries, so a fourth start can only belong to the
  // second pass.
  ASSERT_TRUE(waitFor([&] { return disk.started().size() >= 4; }));
  disk.release("/Users/me");
  // The dropped pass still calls its callback; a caller waiting on it is not left hanging.
  ASSERT_TRUE(waitFor([&] { return first && second; }));
  EXPECT_EQ(child(state.diskRoot(), "/Users/me")->size, 999u);
  EXPECT_EQ(child(state.diskRoot(), "/Library")->size, 1u);
  EXPECT_EQ(state.analysisPending(), 0);
}

TEST_F(Driver, DrillingInDuringTheRootsPassKeepsItsSizes) {
  // With two top folders held, the root's pass cannot finish before the drill-in happens.
  for (const char* p : {"/Applications", "/Library"}) disk.hold(p);
  bool rootDone = false;
  state.analyzeDisk([&] { rootDone = true; });
  ASSERT_TRUE(waitFor([&] { return disk.waiting() == 2; }));
  // The home folder: no index answer, so listed one level and its two
  // subfolders sized.
  DiskNode home = folderNode("/Users/me", 0, true);
  home.children = {folderNode("/Users/me/a"), folderNode("/Users/me/b"), fileNode("/Users/me/f", 8)};
  // This goes in the walker's table and not in listings, so that the index has no answer and the
  // one-level listing is used.
  disk.lists["/Users/me"] = home;
  disk.walks["/Users/me/a"] = {20, true};
  disk.hold("/Users/me/a");
  const DiskNode picked = *child(state.diskCurrent(), "/Users/me");
  state.drillInto(picked);
  ASSERT_TRUE(waitFor([&] { return state.diskCurrent()->path == "/Users/me"; }));
  // Both passes' folders still count: three top folders, two subfolders.
  ASSERT_TRUE(waitFor([&] { return state.analysisPending() == 5; }));
  // With this folder sized the subfolders' pass ends and its two leave the count, while the root's
  // three stay.
  disk.release("/Users/me/a");
  ASSERT_TRUE(waitFor([&] { return state.analysisPending() == 3; }));
  EXPECT_EQ(child(state.diskCurrent(), "/Users/me/a")->size, 20u);
  // 20 for a, 0 for b, which has no entry in the walk table, and 8 for the file f.
  EXPECT_EQ(state.diskCurrent()->size, 28u);
  disk.releaseAll();
  ASSERT_TRUE(waitFor([&] { return rootDone; }));
  EXPECT_EQ(state.analysisPending(), 0);
  // The root's pass was applied: every top folder has its size.
  EXPECT_EQ(child(state.diskRoot(), "/Applications")->size, 300u);
  EXPECT_EQ(child(state.diskRoot(), "/Library")->size, 100u);
  // This 500 comes from the root pass's own walk; the 28 added up in the view must not take its
  // place.
  EXPECT_EQ(child(state.diskRoot(), "/Users/me")->size, 500u);
  // The view stays where the user went.
  EXPECT_EQ(state.diskCurrent()->path, "/Users/me");
}

TEST_F(Driver, LateListingsAreGraftedNotShown) {
  bool done = false;
  // The first pass runs without listings, so the top folders have sizes but no children, and each
  // later drill-in needs a listing.
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  DiskNode apps = folderNode("/Applications", 5, true);
  apps.children = {fileNode("/Applications/A.app", 5)};
  disk.listings["/Applications"] = apps;
  DiskNode lib = folderNode("/Library", 7, true);
  lib.children = {fileNode("/Library/L", 7)};
  disk.listings["/Library"] = lib;

  // Into /Applications (the index answers at once), then into its unlisted
  // folder, then Back before that listing arrives.
  apps.children.push_back(folderNode("/Applications/Sub"));
  disk.listings["/Applications"] = apps;
  DiskNode sub = folderNode("/Applications/Sub", 3, true);
  sub.children = {fileNode("/Applications/Sub/s", 3)};
  disk.listings["/Applications/Sub"] = sub;
  state.drillInto(*child(state.diskCurrent(), "/Applications"));
  ASSERT_TRUE(waitFor([&] { return state.diskCurrent()->path == "/Applications"; }));
  disk.hold("/Applications/Sub");
  state.drillInto(*child(state.diskCurrent(), "/Applications/Sub"));
  // Back comes straight after the drill-in, with no event loop between and the listing held, so
  // the answer is sure to arrive late.
  state.drillUp();
  ASSERT_EQ(state.diskCurrent()->path, "/");
  // Taken after Back, to be compared at the end, when two more drill-ins must have raised it.
  const qint64 generation = state.analysisGeneration();
  disk.release("/Applications/Sub");
  ASSERT_TRUE(waitFor([&] {
    // Both lookups are repeated on each poll, because a graft changes the tree.
    const DiskNode* a = child(state.diskRoot(), "/Applications");
    const DiskNode* s = a ? child(*a, "/Applications/Sub") : nullptr;
    return s && s->children.size() == 1;
  }));
  // Grafted into the tree (and into the root on screen, which holds it);
  // the view stays where Back took it.
  EXPECT_EQ(state.diskCurrent()->path, "/");
  // The view holds its own copy of the root, so a graft has to reach both.
  EXPECT_EQ(*state.diskCurrent(), *state.diskRoot());

  // Two drill-ins in quick succession: the second is shown, the first grafted.
  DiskNode home = folderNode("/Users/me", 0, true);
  disk.listings["/Users/me"] = home;
  disk.hold("/Library");
  state.drillInto(*child(state.diskCurrent(), "/Library"));
  // The first drill-in has not changed the view, as its listing is still held; that is why
  // /Users/me can be picked from the root's children here.
  state.drillInto(*child(state.diskCurrent(), "/Users/me"));
  ASSERT_TRUE(waitFor([&] { return state.diskCurrent()->path == "/Users/me"; }));
  disk.release("/Library");
  ASSERT_TRUE(waitFor([&] { return child(state.diskRoot(), "/Library")->children.size() == 1; }));
  EXPECT_EQ(state.diskCurrent()->path, "/Users/me");
  EXPECT_GT(state.analysisGeneration(), generation);
}

TEST_F(Driver, DrillUpAndDrillIntoWithoutWork) {
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  // An unchanged generation is how this test tells that no new analysis began.
  const qint64 generation = state.analysisGeneration();
  state.drillUp();  // at the root: nothing
  EXPECT_EQ(state.diskCurrent()->path, "/");
  state.drillInto(fileNode("/Users/me/f", 3));  // a file: nothing
  EXPECT_EQ(state.diskCurrent()->path, "/");

  // A folder with children switches the view at once, without new work.
  DiskNode listed = folderNode("/Applications", 300, true);
  listed.children = {fileNode("/Applications/A.app", 300)};
  // Puts the listed folder into the tree in place of the childless one with the same path, so that
  // going in and up again finds it there.
  state.setDiskRoot(*state.diskRoot()->replacing(listed));
  state.setDiskCurrent(state.diskRoot());
  state.drillInto(listed);
  // Checked without waiting: the children are already known, so the switch happens inside the
  // call.
  EXPECT_EQ(state.diskCurrent()->path, "/Applications");
  EXPECT_EQ(state.analysisGeneration(), generation);
  // Up from a top folder: the whole-disk root.
  state.drillUp();
  EXPECT_EQ(state.diskCurrent()->path, "/");
}

TEST_F(Driver, RefreshAtTheRootKeepsTheOldTotalUntilSizesArrive) {
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(state.diskRoot()->size, 900u);
  // All three are held, so no new size can arrive before the checks on the old total.
  disk.hold("/Library");
  disk.hold("/Users/me");
  disk.hold("/Applications");
  done = false;
  state.refreshDiskAnalysis([&] { done = true; });
  EXPECT_EQ(state.diskRoot()->size, 900u);
  // The children start again from 0 while the root keeps 900, so the total on screen does not drop
  // to nothing during a refresh.
  EXPECT_EQ(child(state.diskRoot(), "/Library")->size, 0u);
  disk.releaseAll();
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(state.diskRoot()->size, 900u);
}

TEST_F(Driver, RemovalSizesAnUnsizedPathAndAsksWithCaution) {
  // Size 0 in the tree: measured first, by the index, else a 3-second walk.
  disk.walks["/Users/me/x"] = {4096, true};
  // x is in the tree with size 0 and has no index entry, so its size must come from the walk
  // before the plan is made.
  DiskNode root = folderNode("/", 0, false, {folderNode("/Users/me", 0, true, {folderNode("/Users/me/x")})});
  state.setDiskRoot(root);
  state.setDiskCurrent(*root.find("/Users/me"));
  std::optional<Plan> asked;
  bool withCaution = false;
  AnalyzeState::Services s = disk.services(probe, places);
  // Stands in for the engine: it keeps the plan for the checks below and returns no requests.
  s.executionPlan = [&](const Plan& plan, bool includeCaution) {
    asked = plan;
    withCaution = includeCaution;
    return ExecutionPlan{};  // the engine answered nothing
  };
  s.trashOne = [](const ExecutionRequest&) {
    // ADD_FAILURE marks the test as failed but does not stop it, so an outcome must still be
    // returned.
    ADD_FAILURE() << "nothing may move without a request";
    return TrashService::Outcome{};
  };
  state.setServices(s);
  QSignalSpy failed(&state, &AnalyzeState::removalFailed);
  bool done = false;
  state.trashAnalyzedPath("/Users/me/x", [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(asked);
  ASSERT_EQ(asked->items.size(), 1u);
  EXPECT_EQ(asked->items[0].bytes, 4096u);
  EXPECT_EQ(asked->items[0].risk, RiskLevel::caution);
  EXPECT_EQ(asked->items[0].kind, "cache");
  EXPECT_EQ(asked->items[0].note, "分析页移除");
  // The item is rated caution, so the engine has to be asked with caution included.
  EXPECT_TRUE(withCaution);
  // One short walk and no retry, unlike a sizing pass with its 12 and 40 seconds.
  EXPECT_EQ(disk.budgets("/Users/me/x"), (std::vector<double>{3.0}));
  // No plan at all is no success: the page says so.
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed[0][0].toString(), "安全闸拦下了该文件：引擎未返回结果");
}

TEST_F(Driver, AFolderIsWalkedBeforeItIsCalledEmpty) {
  // The index answers "nothing here" for a folder it has not reached yet:
  // the walker sizes it instead.
  disk.listings["/Library"] = folderNode("/Library", 0, true);
  disk.walks["/Library"] = {100, true};
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  const DiskNode* lib = child(state.diskRoot(), "/Library");
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->size, 100u);
  EXPECT_EQ(disk.budgets("/Library"), (std::vector<double>{12.0}));
}

TEST_F(Driver, TheWholeDiskAddsUpToWhatTheVolumeUses) {
  AnalyzeState::Services s = disk.services(probe, places);
  // Replaces the folders that would come from the fake places with a fixed three; home, usr and
  // srv add up to 700 + 500 + 100 = 1300.
  s.topFolders = [](const std::string& root) {
    EXPECT_EQ(root, "/");
    return std::vector<DiskNode>{folderNode("/home"), folderNode("/usr"), folderNode("/srv")};
  };
  // 5000 in all and 3400 free leave 1600 used, which is 300 more than the folders account for.
  s.volume = [](const std::string&) { return std::optional<VolumeFigures>(VolumeFigures{5000, 3400}); };
  state.setServices(s);
  disk.walks["/home"] = {700, true};
  disk.walks["/usr"] = {500, true};
  disk.walks["/srv"] = {100, true};
  // While one size is missing the gap would be too large: 1600 − 1200 = 400 where the true rest is
  // 300.
  disk.hold("/srv");
  bool done = false;
  state.analyzeDisk([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return disk.waiting() == 1; }));
  // One folder still unsized: no share is called "other" yet.
  for (const DiskNode& c : state.diskRoot()->children) EXPECT_FALSE(c.other) << c.path;
  disk.release("/srv");
  ASSERT_TRUE(waitFor([&] { return done; }));
  const DiskNode& root = *state.diskRoot();
  ASSERT_EQ(root.children.size(), 4u);
  const DiskNode& other = root.children[2];  // 1600 − 1300 = 300, between /usr and /srv
  EXPECT_TRUE(other.other);
  EXPECT_EQ(other.size, 300u);
  EXPECT_EQ(other.name, "其他 / 不可读");
  // The folders' 1300 and the extra 300 bring the root to exactly what the volume uses.
  EXPECT_EQ(root.size, 1600u);
  EXPECT_EQ(*state.diskCurrent(), root);
  // "Other" is no folder: it cannot be entered or moved.
  QSignalSpy failed(&state, &AnalyzeState::removalFailed);
  state.drillInto(other.key());
  EXPECT_EQ(state.diskCurrent()->path, "/");
  state.trashAnalyzedPath(other.key());
  // Checked without waiting, so the refusal must be signalled inside the call.
  EXPECT_EQ(failed.count(), 1);
}

TEST(LinuxPlaces, TopFoldersAreNamedByTheirPaths) {
  // A copy is kept because the environment belongs to the whole process, and later tests read it
  // as well.
  const QByteArray home = qgetenv("HOME");
  ::setenv("HOME", "/home/me", 1);
  vesk::platform::FakeFileProbe probe;
  auto places = vesk::platform::makeLinuxPlaces();
  // The names are the paths without their leading slash. The folders are expected although the
  // fake probe holds none of them.
  std::vector<vesk::platform::DiskFolder> want{{"/home/me", "home/me"}, {"/usr", "usr"}, {"/opt", "opt"}, {"/var", "var"}};
  EXPECT_EQ(places->diskTopFolders(probe), want);
  probe.addDirectory("/home/linuxbrew/.linuxbrew");
  // The Homebrew folder is listed only once the probe finds it, and then goes between /opt and
  // /var.
  want.insert(want.begin() + 3, {"/home/linuxbrew/.linuxbrew", "home/linuxbrew/.linuxbrew"});
  EXPECT_EQ(places->diskTopFolders(probe), want);
  ::setenv("HOME", home.constData(), 1);
}

// ---- Removal on a temporary HOME with the real engine and Trash service

class Removal : public ::testing::Test {
 protected:
  Removal() {
    // Symbolic links in the temporary path are resolved first, so that paths built from home
    // compare equal to those the real services report.
    home = fs::canonical(dir.path().toStdString()).string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    fs::create_directories(home + "/Downloads");
    std::ofstream(home + "/Downloads/big.iso") << std::string(10000, 'x');
    std::ofstream(home + "/Downloads/keep.txt") << "k";
    // Two names that read the same once made text, and a folder whose name
    // is not UTF-8.
    std::ofstream(home + "/Downloads/report\xff.bin") << "trash me";
    // These three bytes are UTF-8 for U+FFFD, the character that a stray \xff turns into when
    // decoded, so both names look the same as text.
    std::ofstream(home + "/Downloads/report\xef\xbf\xbd.bin") << "keep me";
    fs::create_directories(home + "/Downloads/album\xe9");
    std::ofstream(home + "/Downloads/album\xe9/photo.jpg") << std::string(5000, 'p');
    places = std::make_unique<vesk::platform::FakePlaces>(home);
    // Listing, engine and Trash are the real ones; only places and probe are faked, which makes
    // the temporary folder the home.
    AnalyzeState::Services s = AnalyzeState::Services::system();
    s.places = places.get();
    s.probe = &probe;
    state.setServices(s);
    // The analyzer looks at the Downloads folder.
    DiskNode root = folderNode("/");
    // A real listing gives the rows the identity that a later move checks; nodes made by hand
    // would lack it.
    DiskNode downloads = DiskAnalyzer::list(home + "/Downloads");
    root.children = {downloads};
    state.setDiskRoot(root);
    state.setDiskCurrent(downloads);
  }
  ~Removal() override { ::unsetenv("XDG_DATA_HOME"); }

  // Declared first, so the folder is deleted last, after the state that works in it.
  QTemporaryDir dir;
  std::string home;
  vesk::platform::FakeFileProbe probe;
  std::unique_ptr<vesk::platform::FakePlaces> places;
  NoClean clean;
  AnalyzeState state{clean};
};

TEST_F(Removal, MovesARowToTheTrashAndRefreshes) {
  QSignalSpy failed(&state, &AnalyzeState::removalFailed);
  bool done = false;
  state.trashAnalyzedPath(QString::fromStdString(home + "/Downloads/big.iso"), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(failed.count(), 0) << (failed.isEmpty() ? "" : failed[0][0].toString().toStdString());
  EXPECT_FALSE(fs::exists(home + "/Downloads/big.iso"));
  EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/files/big.iso"));
  // The Trash keeps the file and its record apart: the file under files, and a .trashinfo of the
  // same name under info.
  EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/info/big.iso.trashinfo"));
  ASSERT_TRUE(state.diskCurrent());
  std::set<QString> left;
  for (const DiskNode& c : state.diskCurrent()->children) left.insert(c.name);
  EXPECT_FALSE(left.contains("big.iso"));
  EXPECT_TRUE(left.contains("keep.txt"));
}

TEST_F(Removal, TheHomeFoldersRowIsRefusedAndNothingMoves) {
  QSignalSpy failed(&state, &AnalyzeState::removalFailed);
  bool done = false;
  state.trashAnalyzedPath(QString::fromStdString(home), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_EQ(failed.count(), 1);
  // Only the fixed opening is compared; the rest is the engine's own reason.
  EXPECT_TRUE(failed[0][0].toString().startsWith("安全闸拦下了该文件：")) << failed[0][0].toString().toStdString();
  EXPECT_TRUE(fs::exists(home + "/Downloads/big.iso"));
  // Not even the Trash folder is made when the engine refuses.
  EXPECT_FALSE(fs::exists(home + "/.local/share/Trash/files"));
}

TEST_F(Removal, AFileOfTheLargestListAfterTheVerdict) {
  // A refusal moves nothing; a safe file moves; a vanished one says so.
  AnalyzeState::Services s = state.services();
  int moves = 0;
  // Saved before the service is replaced, so that the counting version can pass calls on to the
  // real one.
  auto realTrash = s.trashOne;
  s.trashOne = [&](const ExecutionRequest& r) {
    ++moves;
    return realTrash(r);
  };
  // Only keep.txt gets a made-up verdict; other paths go through the engine's real check.
  s.validate = [](const std::string& path) {
    if (path.ends_with("keep.txt")) return Verdict{true, RiskLevel::dangerous, "系统文件"};
    return VeskEngine::validate(path);
  };
  state.setServices(s);
  // Each file as the listing gave it, identity included.
  const DiskNode keep = *state.diskCurrent()->find(home + "/Downloads/keep.txt");
  const DiskNode big = *state.diskCurrent()->find(home + "/Downloads/big.iso");
  // Returns the error text, where empty means moved. The optional tells "not answered yet" from an
  // empty error, and "?" stands for no answer in time.
  auto move = [&](const DiskNode& file) {
    std::optional<QString> error;
    state.moveFileToTrash(file, [&](const QString& e) { error = e; });
    EXPECT_TRUE(waitFor([&] { return error.has_value(); }));
    return error.value_or("?");
  };
  EXPECT_EQ(move(keep), "安全闸拦下了该文件：系统文件");
  // The verdict comes first: a refused file never reaches the Trash service.
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(move(big), "");
  EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/files/big.iso"));
  EXPECT_FALSE(state.diskCurrent()->find(big.path));  // out of the lists
  // The node is a copy made before the move, so it can be tried again after the lists have dropped
  // it; the missing file must give an error and not a silent success.
  EXPECT_FALSE(move(big).isEmpty());  // gone now
}

// Gives an empty string when the file cannot be opened, so comparing with known text also proves
// that the file is still there.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The row of the page's directory list whose name is `name`: its path as
// the view hands it back.
QString rowPath(AnalyzePage& page, const QString& name) {
  DirectoryRowsModel* rows = page.rows();
  for (int i = 0; i < rows->rowCount(); ++i) {
    const QModelIndex index = rows->index(i, 0);
    // The first match wins, so this suits names that occur once; two rows that read the same must
    // be told apart by path.
    if (rows->data(index, DirectoryRowsModel::NameRole).toString() == name) {
      return rows->data(index, DirectoryRowsModel::PathRole).toString();
    }
  }
  return {};
}

TEST_F(Removal, ARowWhoseNameIsNotUtf8MovesItselfNotItsLookAlike) {
  AnalyzePage page;
  page.setState(&state);
  page.toggleSmallItems();
  // fromStdString decodes as UTF-8 and replaces the \xff, which gives the very name of the other
  // file.
  const QString shown = QString::fromStdString("report\xff.bin");  // both rows read so
  int rowsNamedSo = 0;
  for (int i = 0; i < page.rows()->rowCount(); ++i) {
    rowsNamedSo += page.rows()->data(page.rows()->index(i, 0), DirectoryRowsModel::NameRole).toString() == shown;
  }
  EXPECT_EQ(rowsNamedSo, 2);
  // The row listed from report\xff.bin.
  QString path;
  for (int i = 0; i < page.rows()->rowCount(); ++i) {
    const QModelIndex index = page.rows()->index(i, 0);
    const QString p = page.rows()->data(index, DirectoryRowsModel::PathRole).toString();
    // The role's value is a key, not plain text: pathOfKey turns it back into the raw bytes, and
    // those differ where the shown names do not.
    const auto n = state.diskCurrent()->find(DiskNode::pathOfKey(p));
    if (n && n->path == home + "/Downloads/report\xff.bin") path = p;
  }
  ASSERT_FALSE(path.isEmpty());
  // The engine's checks cannot take a name that is not UTF-8: the row is
  // refused, and says why; its look-alike is never taken for it.
  QSignalSpy failed(&state, &AnalyzeState::removalFailed);
  bool done = false;
  state.trashAnalyzedPath(path, [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed[0][0].toString(), "安全闸拦下了该文件：路径不是有效的 UTF-8，已跳过");
  EXPECT_EQ(readAll(home + "/Downloads/report\xff.bin"), "trash me");
  // If the path had passed through plain text on its way, this is the file that would have been
  // hit.
  EXPECT_EQ(readAll(home + "/Downloads/report\xef\xbf\xbd.bin"), "keep me");
  EXPECT_FALSE(fs::exists(home + "/.local/share/Trash/files"));
}

TEST_F(Removal, AFolderWhoseNameIsNotUtf8OpensWithItsContents) {
  AnalyzePage page;
  page.setState(&state);
  page.toggleSmallItems();
  // The row is found by its decoded name, which is unique in this folder; from there on the key
  // carries the real bytes.
  const QString path = rowPath(page, QString::fromStdString("album\xe9"));
  ASSERT_FALSE(path.isEmpty());
  page.drillInto(path);
  ASSERT_TRUE(waitFor([&] { return state.diskCurrent()->path == home + "/Downloads/album\xe9"; }));
  // The view may change before the contents arrive, so they are awaited separately.
  ASSERT_TRUE(waitFor([&] { return state.diskCurrent()->children.size() == 1; }));
  EXPECT_EQ(state.diskCurrent()->children[0].path, home + "/Downloads/album\xe9/photo.jpg");
  EXPECT_EQ(page.emptyText(), "");
  // The largest-files list names the file by its bytes too.
  ASSERT_EQ(page.largest()->rowCount(), 1);
  const QString file = page.largest()->data(page.largest()->index(0, 0), LargestFilesModel::PathRole).toString();
  EXPECT_EQ(DiskNode::pathOfKey(file), home + "/Downloads/album\xe9/photo.jpg");
  // Asking only sets the target; nothing is tried until confirmTrash.
  page.askTrash(file);
  EXPECT_TRUE(page.hasTrashTarget());
  page.confirmTrash();
  ASSERT_TRUE(waitFor([&] { return page.hasTrashError(); }));
  EXPECT_EQ(page.trashError(), "安全闸拦下了该文件：路径不是有效的 UTF-8，已跳过");
  EXPECT_TRUE(fs::exists(home + "/Downloads/album\xe9/photo.jpg"));
}

// What was listed is what moves: a file put in a row's place after the
// listing (renamed over it, or a link) is not taken, and the row says why.
TEST_F(Removal, WhatReplacedARowAfterItsListingStays) {
  fs::create_directories(home + "/Documents");
  // Lies outside Downloads, as the target that must stay unharmed if a link is followed.
  std::ofstream(home + "/Documents/secret") << "mine";
  struct Case {
    const char* how;
    std::function<void(const std::string&)> replace;
  } cases[] = {
      {"renamed into place",
       [&](const std::string& at) {
         std::ofstream(home + "/Downloads/new") << "new";
         // The path stays the same but now leads to another file, so a check by path alone would
         // see no change.
         fs::rename(home + "/Downloads/new", at);
       }},
      {"swapped for a link",
       [&](const std::string& at) {
         fs::remove(at);
         fs::create_symlink(home + "/Documents/secret", at);
       }},
  };
  for (const Case& c : cases) {
    const std::string at = home + "/Downloads/victim";
    // Clears what the round before left. remove() deletes a link itself and not its target, and a
    // missing file is no error.
    fs::remove(at);
    std::ofstream(at) << "listed";
    // A fresh listing records the identity of this round's victim before it is swapped.
    state.setDiskCurrent(DiskAnalyzer::list(home + "/Downloads"));
    const auto row = state.diskCurrent()->find(at);
    ASSERT_TRUE(row && row->identity) << c.how;
    c.replace(at);
    QSignalSpy failed(&state, &AnalyzeState::removalFailed);
    bool done = false;
    state.trashAnalyzedPath(row->key(), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; })) << c.how;
    EXPECT_EQ(failed.count(), 1) << c.how;
    // symlink_status looks at the link itself; exists() on the bare path would follow it to the
    // secret file.
    EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << c.how;
    EXPECT_FALSE(fs::exists(fs::symlink_status(home + "/.local/share/Trash/files/victim"))) << c.how;
    EXPECT_EQ(readAll(home + "/Documents/secret"), "mine") << c.how;
  }
}

// After a move the lists show what is left: the folders above lose what
// moved (unless the Trash lies in them too), the cleanable sheet no longer
// lists it.
TEST_F(Removal, AMoveRefreshesWhatItChanged) {
  fs::create_directories(home + "/Downloads/sub");
  std::ofstream(home + "/Downloads/sub/old.log") << std::string(20000, 'l');
  DiskNode sub = DiskAnalyzer::list(home + "/Downloads/sub");
  DiskNode downloads = DiskAnalyzer::list(home + "/Downloads");
  // The one-level listing of Downloads does not hold the contents of sub, so its row is filled in
  // from sub's own listing, as if both had been opened.
  for (DiskNode& c : downloads.children) {
    if (c.path == sub.path) {
      c.children = sub.children;
      c.size = sub.size;
      c.measured = true;
    }
  }
  // Added up after sub has been filled in, so that the later subtraction starts from a total that
  // includes the log.
  quint64 total = 0;
  for (const DiskNode& c : downloads.children) total += c.size;
  downloads.size = total;
  DiskNode root = folderNode("/", total, true, {downloads});
  state.setDiskRoot(root);
  state.setDiskCurrent(sub);

  // Answers with the same item for any folder, and goes on doing so after the move.
  class OneItem final : public CleanLink {
   public:
    std::string path;
    QList<CleanableGroup> cleanableItems(const QString&) const override {
      ScanItem item;
      item.path = path;
      return {CleanableGroup{QStringLiteral("日志"), {item}}};
    }
    bool hasResults() const override { return true; }
    bool scanning() const override { return false; }
    void startScan() override {}
    void focusCleanPage(const QString&) override {}
  } clean;
  clean.path = home + "/Downloads/sub/old.log";
  AnalyzeState withClean(clean);
  withClean.setServices(state.services());
  withClean.setDiskRoot(root);
  withClean.setDiskCurrent(sub);
  EXPECT_EQ(withClean.cleanableItems(QString::fromStdString(sub.path)).size(), 1);

  // Read before the move and from the listing, so the test does not depend on how the size of a
  // 20000-byte file is counted.
  const quint64 moved = sub.children.at(0).size;
  bool done = false;
  withClean.trashAnalyzedPath(sub.children.at(0).key(), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_FALSE(fs::exists(clean.path));
  const auto after = withClean.diskRoot()->find(home + "/Downloads");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, total - moved);
  EXPECT_EQ(withClean.diskRoot()->size, total);  // the root holds the Trash too
  // The clean link still offers the item, so it must be the state that leaves out what has been
  // moved.
  EXPECT_TRUE(withClean.cleanableItems(QString::fromStdString(sub.path)).isEmpty());
  // The emptied folder says so.
  AnalyzePage page;
  page.setState(&withClean);
  ASSERT_TRUE(waitFor([&] { return withClean.diskCurrent()->children.empty(); }));
  EXPECT_EQ(page.emptyText(), "空文件夹");
  // The state and its clean link are locals here, so both lanes are drained before they go out of
  // scope.
  Lane::of(lanes::analyzeList).await();
  Lane::of(lanes::analyzeMeasure).await();
}

}  // namespace
