// CleanState: when its members announce (on change, always, in place), the
// never-clean rules it reads, the category operations and the derived values.
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clean/CleanState.h"
#include "clean/fake_clean_services.h"
#include "recorded_counters.h"
#include "scan_item.h"

namespace {

// Settings outlive a test, and a CleanState reads its stored never-clean rules from them, so the
// store is emptied before and after each test. The tests build their states in the test body over
// one shared set of fakes. The services hold the address of `counters`, which works because a
// fixture member outlives those local states.
class CleanStateTest : public ::testing::Test {
 protected:
  void SetUp() override { QSettings().clear(); }
  void TearDown() override { QSettings().clear(); }
  RecordedCounters counters;
};

// Each category gets the id "c", even when a test puts two in one state, so the counts checked
// below are per list entry, not per distinct id.
CleanState::CleanCategory category(QList<ScanItem> items, bool displayOnly = false) {
  CleanState::CleanCategory c;
  c.id = QStringLiteral("c");
  c.items = std::move(items);
  c.displayOnly = displayOnly;
  return c;
}

TEST_F(CleanStateTest, OnChangePropertiesAnnounceOnlyChanges) {
  CleanState s(fakeCleanServices(counters));
  // The scan's values announce as one group.
  QSignalSpy scan(&s, &CleanState::scanChanged);
  QSignalSpy count(&s, &CleanState::scannedItemCountChanged);
  // The count starts at 0, so this assignment is silent. Setting 3 fires both signals and the
  // first 10 fires only the group signal. The repeated 10 fires nothing, which leaves 1 and 2.
  s.setScannedItemCount(0);
  EXPECT_EQ(count.count(), 0);
  s.setScannedItemCount(3);
  s.setScanBytes(10);
  s.setScanBytes(10);
  EXPECT_EQ(count.count(), 1);
  EXPECT_EQ(scan.count(), 2);

  QSignalSpy results(&s, &CleanState::resultsChanged);
  // The flag starts false and has no signal of its own here: a change is announced through
  // resultsChanged.
  s.setSystemScanElevated(false);
  EXPECT_EQ(results.count(), 0);
  s.setSystemScanElevated(true);
  EXPECT_EQ(results.count(), 1);

  QSignalSpy rules(&s, &CleanState::systemRuleByPathChanged);
  // The maps are compared by value as well as by key. The first call fills the map, the equal
  // second is silent and the third changes only the rule of "/a", so two signals.
  s.setSystemRuleByPath({{"/a", "r"}});
  s.setSystemRuleByPath({{"/a", "r"}});
  s.setSystemRuleByPath({{"/a", "other"}});
  EXPECT_EQ(rules.count(), 2);

  QSignalSpy expanded(&s, &CleanState::expandedCategoryChanged);
  s.setExpandedCategory(std::nullopt);
  s.setExpandedCategory(QStringLiteral(""));  // an empty id is still an id
  EXPECT_EQ(expanded.count(), 1);
}

TEST_F(CleanStateTest, AlwaysPropertiesAnnounceEveryAssignment) {
  CleanState s(fakeCleanServices(counters));
  QSignalSpy categories(&s, &CleanState::categoriesChanged);
  // No comparison is made here: assigning an empty list over an empty list still announces, both
  // times.
  s.setCategories({});
  s.setCategories({});
  EXPECT_EQ(categories.count(), 2);
  QSignalSpy summary(s.run(), &CleanRun::reportChanged);
  s.run()->setReport(std::nullopt, std::nullopt);
  EXPECT_EQ(summary.count(), 1);
  QSignalSpy scan(&s, &CleanState::systemScanChanged);
  s.setSystemScan(SystemScan::empty());
  EXPECT_EQ(scan.count(), 1);
}

TEST_F(CleanStateTest, InPlaceChangesAlwaysAnnounce) {
  CleanState s(fakeCleanServices(counters));
  s.setCategories({category({item("/a", 1)})});
  QSignalSpy categories(&s, &CleanState::categoriesChanged);
  // The spy is attached after setCategories, so only this edit is counted. The selection reads the
  // same list, so its count is right without another call.
  s.modifyCategories([](auto& list) { list[0].selectedPaths.insert("/a"); });
  EXPECT_EQ(categories.count(), 1);
  EXPECT_EQ(s.selection()->selectedCount(), 1);
  QSignalSpy count(&s, &CleanState::unreadableCountChanged);
  // The callback changes nothing and the signal still comes, because an in-place edit is announced
  // without comparing values.
  s.modifyUnreadableCount([](qint64&) {});
  EXPECT_EQ(count.count(), 1);
}

TEST_F(CleanStateTest, StartsEmptyAndReadsTheNeverCleanRules) {
  {
    CleanState s(fakeCleanServices(counters));
    EXPECT_EQ(s.phase(), CleanState::ScanPhase::Idle);
    EXPECT_EQ(s.systemScan(), SystemScan::empty());
    EXPECT_TRUE(s.exclusions()->rules().rules.isEmpty());
    EXPECT_EQ(s.liveTask(), nullptr);
  }
  // The first state is gone before the rule is stored, so the one built next has to find it in the
  // settings.
  QSettings().setValue("vesk.cleanExclusions", QByteArray(R"({"rules":[{"kind":"name","value":"keep"}]})"));
  CleanState s(fakeCleanServices(counters));
  ASSERT_EQ(s.exclusions()->rules().rules.size(), 1);
  EXPECT_EQ(s.exclusions()->rules().rules[0].value, "keep");
}

TEST(CleanExclusionsLoad, AcceptedForms) {
  // Both an object with "rules" and a bare array are read. A rule of unknown kind is dropped, and
  // text that is not JSON gives an empty set.
  EXPECT_EQ(CleanExclusions::fromJson(R"({"rules":[{"kind":"name","value":"a"}]})").rules.size(), 1);
  EXPECT_EQ(CleanExclusions::fromJson(R"([{"kind":"path","value":"/a"}])").rules.size(), 1);
  EXPECT_TRUE(CleanExclusions::fromJson(R"({"rules":[{"kind":"other","value":"a"}]})").rules.isEmpty());
  EXPECT_TRUE(CleanExclusions::fromJson("garbage").rules.isEmpty());
}

TEST_F(CleanStateTest, SelectionOperations) {
  // Sizes 1, 2 and 4 make each sum name its members: 3 can only be the safe and the caution item.
  auto c = category({item("/s", 1, RiskLevel::safe), item("/c", 2, RiskLevel::caution),
                     item("/d", 4, RiskLevel::dangerous)});
  c.selectAll(true);
  EXPECT_EQ(c.selectedPaths, (QSet<QByteArray>{"/s", "/c"}));
  EXPECT_EQ(c.selectedBytes(), 3u);
  // selectSafe replaces the selection instead of adding to it, so "/c" drops out.
  c.selectSafe();
  EXPECT_EQ(c.selectedPaths, (QSet<QByteArray>{"/s"}));
  c.selectAll(false);
  EXPECT_TRUE(c.selectedPaths.isEmpty());
}

TEST_F(CleanStateTest, DerivedValuesAndDisplayOnlyCategories) {
  CleanState s(fakeCleanServices(counters));
  auto normal = category({item("/Users/u/Library/Caches/Foo/data.db", 10), item("/Users/u/Library/Caches/Foo", 5),
                          item("/Users/u/Library/Logs/Bar/x.log", 30), item("/Users/u/Library/Baz/y", 20),
                          item("/Users/u/Qux/z", 1), item("/Users/u/Zed/w", 2)});
  // "/nowhere" matches no item: it adds to the selected count but brings no bytes.
  normal.selectedPaths = {"/Users/u/Library/Caches/Foo", "/nowhere"};
  auto display = category({item("/Users/u/Huge/h", 1000)}, /*displayOnly=*/true);
  display.selectedPaths = {"/Users/u/Huge/h", "/sys/rule/path"};
  s.setCategories({normal, display});
  s.setSystemRuleByPath({{"/sys/rule/path", "rule"}, {"/nowhere", "rule"}});

  // 10 + 5 + 30 + 20 + 1 + 2 = 68; the 1000 bytes of the display-only category stay out of the
  // total.
  EXPECT_EQ(s.selection()->totalBytes(), 68u);
  EXPECT_EQ(s.selection()->activeCategoryCount(), 1);
  EXPECT_EQ(s.selection()->selectedBytes(), 1005u);  // display-only selections count here
  EXPECT_EQ(s.selection()->selectedCount(), 4);
  EXPECT_EQ(s.selection()->selectedCategoryCount(), 2);
  // Counted by looking up each selected path in the rule map, so "/nowhere" counts here as well.
  EXPECT_EQ(s.selection()->selectedSystemCount(), 2);
  // Bar 30, Baz 20, Foo 10 + 5 (Caches/Foo is named after itself), Zed 2,
  // Qux 1: the first four.
  EXPECT_EQ(s.selection()->topAppNames(), (QStringList{"Bar", "Baz", "Foo", "Zed"}));

  s.setCategories({});
  EXPECT_TRUE(s.selection()->topAppNames().isEmpty());
  EXPECT_EQ(s.run()->reportFailed(), 0);

  CleanOutcomes trash;
  for (int i = 0; i < 5; ++i) trash.outcomes.push_back(outcomeOf("/t", 10, i < 3 ? OutcomeKind::moved : OutcomeKind::failed));
  CleanOutcomes admin;
  admin.outcomes = {outcomeOf("/p", 7, OutcomeKind::permission), outcomeOf("/q", 7, OutcomeKind::failed)};
  // Failures add up over both reports: two from the Trash and two from the administrator, one of
  // them a permission refusal. Only the three moved items free bytes, 3 × 10 = 30.
  s.run()->setReport(trash, admin);
  EXPECT_EQ(s.run()->reportFailed(), 4);
  EXPECT_EQ(s.run()->reportTrashed(), 3);
  EXPECT_EQ(s.run()->reportFreedBytes(), 30u);
}

}  // namespace
