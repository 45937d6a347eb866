// The flow's rules without the engine: categories and their notes, the
// in-use test and the holders, selections, exclusions and the sample pool.
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "AppState.h"
#include "clean/CleanState.h"
#include "fixture.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"

using namespace vesk::testing;
using vesk::platform::RunningApp;

namespace {

// The first tests call CleanState's static helpers directly on plans built from these items. The
// HolderFixture tests instead drive a whole AppState over fakes: they set categories, refresh the
// holders or apply rules, then read the resulting selection. With the default kind and risk, items
// differ by path and size alone.
ScanItem item(const std::string& path, uint64_t bytes, RiskLevel risk = RiskLevel::safe, const char* kind = "cache") {
  ScanItem i;
  i.path = path;
  i.bytes = bytes;
  i.risk = risk;
  i.kind = kind;
  return i;
}

// Comparing the ids as a list checks which categories exist and their order at once.
QStringList idsOf(const QList<CleanState::CleanCategory>& list) {
  QStringList ids;
  for (const auto& c : list) ids.push_back(c.id);
  return ids;
}

TEST(BuildCategories, FixedCategoriesNotesAndOrder) {
  // With nothing found, these four categories are still present; "app" and "developer" appear only
  // once they have items.
  auto empty = CleanState::buildCategories(Plan{}, {}, std::nullopt, SystemScan{}, 0);
  EXPECT_EQ(idsOf(empty), (QStringList{"uninstall", "system", "trash", "manual"}));
  EXPECT_EQ(empty[1].note, "未发现超过年龄门槛的系统缓存");
  EXPECT_EQ(empty[2].note, "废纸篓是空的");
  EXPECT_EQ(empty[3].note, "仅展示占用");
  EXPECT_TRUE(empty[3].displayOnly);

  Plan plan;
  // All five share one kind, so the path is what sends Slack/x to "developer". The others sort by
  // size, largest first: 30, then the two of 10 in plan order.
  plan.items = {item("/h/Library/Caches/a", 10), item("/h/Library/Caches/bad", 99, RiskLevel::dangerous),
                item("/h/Library/Caches/b", 30), item("/h/Library/Caches/c", 10),
                item("/h/Library/Developer/Slack/x", 5)};
  SystemScan sys;
  sys.items = {SystemItem{"/L/a", 1, RiskLevel::safe, "r", "规则"}, SystemItem{"/L/b", 2, RiskLevel::safe, "r", "规则"},
               SystemItem{"/L/c", 3, RiskLevel::caution, "r", "规则"}};
  auto cats = CleanState::buildCategories(plan, {}, QString("读不到"), sys, 2);
  EXPECT_EQ(idsOf(cats), (QStringList{"app", "developer", "uninstall", "system", "trash", "manual"}));
  ASSERT_EQ(cats[0].items.size(), 3);  // the dangerous item is nowhere
  EXPECT_EQ(cats[0].items[0].path, "/h/Library/Caches/b");
  EXPECT_EQ(cats[0].items[1].path, "/h/Library/Caches/a");  // equal sizes keep their order
  EXPECT_EQ(cats[0].items[2].path, "/h/Library/Caches/c");
  EXPECT_EQ(cats[3].note, "3 项 · 需管理员授权 · 不可恢复 · 本地快照 2 个（共享空间，无法单独计量）");
  EXPECT_EQ(cats[3].items[0].kind, "system");
  EXPECT_EQ(cats[3].items[0].note, "规则");
  EXPECT_EQ(cats[4].note, "读不到");  // the issue replaces the empty note
  // System items start unselected, even those whose risk is safe.
  EXPECT_TRUE(cats[3].selectedPaths.isEmpty());
  // With no items the snapshot text is appended to the empty note and does not replace it.
  EXPECT_EQ(CleanState::systemNote(0, 1), "未发现超过年龄门槛的系统缓存 · 本地快照 1 个（共享空间，无法单独计量）");
}

TEST(SamplePaths, HomeBecomesATildeOnlyAsAWholePrefix) {
  EXPECT_EQ(CleanState::abbreviated("/home/u", "/home/u"), "~");
  EXPECT_EQ(CleanState::abbreviated("/home/u/x", "/home/u"), "~/x");
  // "/home/user2" begins with the characters of "/home/u", so the match must end at a slash or at
  // the end of the path.
  EXPECT_EQ(CleanState::abbreviated("/home/user2/x", "/home/u"), "/home/user2/x");
  EXPECT_EQ(CleanState::abbreviated("/data/home/u/x", "/home/u"), "/data/home/u/x");

  TempDir home;
  // An empty home still gives one path, so the pool is never empty here.
  EXPECT_EQ(CleanState::collectSamplePaths(QString::fromStdString(home.path())), QStringList{"~/Library/Caches"});
  // 70 folders exceed the 60 taken from a root. With one child each those fill all 120 places, so
  // the file in Logs must not appear.
  for (int i = 0; i < 70; ++i) write_file(home.path("Library/Caches/e" + std::to_string(i) + "/c"), 1);
  write_file(home.path("Library/Logs/l"), 1);
  const QStringList pool = CleanState::collectSamplePaths(QString::fromStdString(home.path()));
  EXPECT_EQ(pool.size(), 120);  // 60 entries and one child each; the pool is full after the first root
  for (const QString& p : pool) EXPECT_TRUE(p.startsWith("~/Library/Caches/")) << p.toStdString();
}

// Member order matters: the fakes come before `app`, whose callback takes their addresses, so they
// are built first and destroyed last. `state` refers into `app` and must follow it.
class HolderFixture : public ::testing::Test {
 protected:
  // Replaces all categories with a single "app" one holding the paths. The holders are not
  // recomputed, so a test calls refreshCacheHolders afterwards.
  void setItems(std::initializer_list<std::string> paths) {
    CleanState::CleanCategory c;
    c.id = "app";
    for (const auto& p : paths) c.items.push_back(item(p, 1));
    state.setCategories({c});
  }
  TempDir home;
  vesk::platform::FakePlaces places{home.path()};
  vesk::platform::FakeProcessRunner runner;
  vesk::platform::FakeRunningApps apps;
  AppState app{[this](CleanState::Services& s) {
    s.places = &places;
    s.runner = &runner;
    s.runningApps = &apps;
    // A short delay lets the refresh that follows quitting arrive well within the wait of the test
    // below.
    s.holderRefreshDelayMs = 50;
  }};
  CleanState& state = *app.clean();
};

TEST_F(HolderFixture, InUseOnlyInsideApplicationDataFolders) {
  setItems({"/h/Library/Application Support/Google/Chrome/Cache", "/h/Library/Containers/COM.Example.App/Data",
            "/h/Library/Caches/Google Chrome", "/h/Documents/xwechat_files/WeChat/x"});
  apps.setApps({RunningApp{10, "Google Chrome", std::nullopt, "/c"}, RunningApp{11, "X", "com.example.app", "/x"},
                RunningApp{12, "WeChat", std::nullopt, "/w"}, RunningApp{13, "Idle", std::nullopt, "/i"}});
  state.refreshCacheHolders();
  ASSERT_EQ(state.cacheHolders().size(), 3);  // Idle holds nothing
  struct Case {
    const char* path;
    bool inUse;
  };
  // The last row has an "Application Support" folder naming a running app, yet the xwechat_files
  // part rules it out, in any letter case.
  for (const Case& c : {Case{"/h/Library/Application Support/Google/Chrome/Cache", true},  // "google/chrome"
                        Case{"/h/Library/Containers/COM.Example.App/Data", true},          // bundle id, any case
                        Case{"/h/Library/Caches/Google Chrome", false},                    // Caches: never
                        Case{"/h/Documents/xwechat_files/WeChat/x", false},
                        Case{"/h/DOCUMENTS/XWECHAT_FILES/Application Support/WeChat", false}}) {
    EXPECT_EQ(state.selection()->cacheItemInUse(c.path), c.inUse) << c.path;
  }
  // A one-letter name matches only by bundle id.
  apps.setApps({RunningApp{20, "X", std::nullopt, "/x"}});
  // The folder "x" equals the app's name when case is ignored, but this X has no bundle id, so
  // nothing matches.
  setItems({"/h/Library/Application Support/x/Cache"});
  state.refreshCacheHolders();
  EXPECT_FALSE(state.selection()->cacheItemInUse("/h/Library/Application Support/x/Cache"));
}

TEST_F(HolderFixture, HoldersSortByNameAndSelectionsSkipThem) {
  setItems({"/h/Library/Application Support/beta/c", "/h/Library/Application Support/alpha/c"});
  // "Alpha" and "alpha" both match the one alpha folder, so two items give three holders.
  apps.setApps({RunningApp{3, "beta", std::nullopt, "/b"}, RunningApp{1, "Alpha", std::nullopt, "/a"},
                RunningApp{2, "alpha", std::nullopt, "/a2"}});
  state.refreshCacheHolders();
  ASSERT_EQ(state.cacheHolders().size(), 3);
  EXPECT_EQ(state.cacheHolders()[0].name, "Alpha");
  EXPECT_EQ(state.cacheHolders()[1].name, "alpha");
  EXPECT_EQ(state.cacheHolders()[2].name, "beta");

  // Both items are in use, so selecting all picks neither, and toggling one by hand is refused
  // too.
  state.selection()->setAllSelected(true);
  EXPECT_TRUE(state.categories()[0].selectedPaths.isEmpty());
  state.selection()->toggleItem("app", "/h/Library/Application Support/beta/c");
  EXPECT_TRUE(state.categories()[0].selectedPaths.isEmpty());
  state.selection()->toggleItem("nope", "/else");  // no such category: nothing

  QSignalSpy changed(&state, &CleanState::cacheHoldersChanged);
  // Quitting only sends the requests. The list keeps its three entries until the delayed refresh
  // finds the apps gone, so the spy has to be in place before this call.
  state.quitCacheHolders();
  EXPECT_EQ(state.cacheHolders().size(), 3);
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_TRUE(state.cacheHolders().isEmpty());
  std::vector<int32_t> quit = apps.terminated();
  std::sort(quit.begin(), quit.end());
  EXPECT_EQ(quit, (std::vector<int32_t>{1, 2, 3}));

  // Without items no running app can be a holder, so the refresh leaves the list empty.
  state.setCategories({});
  apps.setApps({RunningApp{1, "Alpha", std::nullopt, "/a"}});
  state.refreshCacheHolders();  // nothing to hold
  EXPECT_TRUE(state.cacheHolders().isEmpty());
}

TEST_F(HolderFixture, ExclusionActions) {
  // This fixture does not clear the settings, so the stored rules are removed here and again at
  // the end.
  QSettings().remove("vesk.cleanExclusions");
  setItems({"/h/a/node_modules", "/h/b", "/h/b/c", "/h/keep"});
  state.modifyCategories([](auto& l) { l[0].selectAll(true); });
  CleanExclusions ex;
  // A path rule covers the folder and what lies below it: "/h/b" and "/h/b/c" go, from the items
  // and from the selection.
  ex.add({CleanExclusions::Rule::Kind::path, "/h/b"});
  state.exclusions()->setRules(ex);
  state.exclusions()->apply();
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 2);
  EXPECT_EQ(state.categories()[0].items.size(), 2);
  EXPECT_EQ(state.categories()[0].selectedPaths, (QSet<QByteArray>{"/h/a/node_modules", "/h/keep"}));
  // apply sets the count to what this pass removed, so a second pass brings it from 2 to 0.
  state.exclusions()->apply();  // already filtered
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 0);

  // neverClean adds one to the count even when the path is not among the results. neverCleanNamed
  // then removes one item, giving 2.
  state.exclusions()->neverClean("/not/in/results");
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 1);
  state.exclusions()->neverCleanNamed("node_modules");
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 2);
  EXPECT_EQ(state.categories()[0].items.size(), 1);
  // The three stored rules are "/h/b" and the two just added.
  EXPECT_EQ(CleanExclusions::load(QSettings()).rules.size(), 3);

  // Undo takes away only the rule, in the store as well; the removed item does not come back into
  // the list.
  state.exclusions()->undo({CleanExclusions::Rule::Kind::name, "node_modules"});
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 2);  // results and count stay
  EXPECT_EQ(state.categories()[0].items.size(), 1);
  EXPECT_EQ(CleanExclusions::load(QSettings()).rules.size(), 2);
  QSettings().remove("vesk.cleanExclusions");
}

TEST_F(HolderFixture, ApplyingASystemScanMapsEachPathToItsFirstRule) {
  state.setCategories(CleanState::buildCategories(Plan{}, {}, std::nullopt, SystemScan{}, 0));
  // Index 1 is the "system" category. The stale selection is planted to show that applying a scan
  // clears it.
  state.modifyCategories([](auto& l) { l[1].selectedPaths.insert("/old"); });
  SystemScan scan;
  // One path matched by two rules: the map keeps "first", while both rows stay in the list.
  scan.items = {SystemItem{"/L/x", 5, RiskLevel::safe, "first", "一"}, SystemItem{"/L/x", 9, RiskLevel::safe, "second", "二"}};
  state.applySystemScan(scan);
  EXPECT_EQ(state.systemRuleByPath().value("/L/x"), "first");
  EXPECT_EQ(state.categories()[1].items.size(), 2);  // both shown
  EXPECT_TRUE(state.categories()[1].selectedPaths.isEmpty());

  SystemScan none;
  state.applySystemScan(none);  // a scan that matched nothing still replaces the items
  EXPECT_TRUE(state.categories()[1].items.isEmpty());
}

}  // namespace
