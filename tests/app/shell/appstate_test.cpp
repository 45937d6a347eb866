// AppState: when it announces (on change, always, in place), what the
// constructor reads, and the derived values.
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AppState.h"

namespace {

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    qunsetenv("VESK_START_TAB");
  }
  void TearDown() override {
    QSettings().clear();
    qunsetenv("VESK_START_TAB");
  }
};

ScanItem item(const std::string& path, uint64_t bytes, RiskLevel risk = RiskLevel::safe) {
  ScanItem i;
  i.path = path;
  i.bytes = bytes;
  i.kind = "cache";
  i.risk = risk;
  return i;
}

AppState::CleanCategory category(QList<ScanItem> items, bool displayOnly = false) {
  AppState::CleanCategory c;
  c.id = QStringLiteral("c");
  c.items = std::move(items);
  c.displayOnly = displayOnly;
  return c;
}

TEST_F(AppStateTest, OnChangePropertiesAnnounceOnlyChanges) {
  AppState s;
  QSignalSpy cleaning(&s, &AppState::isCleaningChanged);
  s.setIsCleaning(false);
  EXPECT_EQ(cleaning.count(), 0);
  s.setIsCleaning(true);
  EXPECT_EQ(cleaning.count(), 1);

  QSignalSpy progress(&s, &AppState::cleanProgressChanged);
  s.setCleanProgress(0);
  EXPECT_EQ(progress.count(), 0);
  s.setCleanProgress(std::numeric_limits<double>::quiet_NaN());
  s.setCleanProgress(std::numeric_limits<double>::quiet_NaN());  // NaN never equals itself
  EXPECT_EQ(progress.count(), 2);

  QSignalSpy tab(&s, &AppState::tabChanged);
  s.setTab(s.tab());
  EXPECT_EQ(tab.count(), 0);
  s.setTabName(QStringLiteral("Status"));  // not a tab: ignored
  EXPECT_EQ(tab.count(), 0);

  QSignalSpy disk(&s, &AppState::diskRootChanged);
  DiskNode root{"/", "/", true, 10, true, false, {DiskNode{"/a", "a", false, 10, true, false, {}, {}}}, {}};
  s.setDiskRoot(root);
  s.setDiskRoot(root);  // deep-equal: quiet
  EXPECT_EQ(disk.count(), 1);
  root.children[0].size = 11;  // a change deep down is a change
  s.setDiskRoot(root);
  EXPECT_EQ(disk.count(), 2);
  s.setDiskRoot(std::nullopt);
  s.setDiskRoot(std::nullopt);
  EXPECT_EQ(disk.count(), 3);

  QSignalSpy states(&s, &AppState::optimizeStatesChanged);
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("ok"))}});
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("ok"))}});
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("other"))}});
  EXPECT_EQ(states.count(), 2);
}

TEST_F(AppStateTest, AlwaysPropertiesAnnounceEveryAssignment) {
  AppState s;
  QSignalSpy categories(&s, &AppState::categoriesChanged);
  s.setCategories({});
  s.setCategories({});
  EXPECT_EQ(categories.count(), 2);
  QSignalSpy summary(&s, &AppState::trashSummaryChanged);
  s.setTrashSummary(std::nullopt);
  EXPECT_EQ(summary.count(), 1);
  QSignalSpy scan(&s, &AppState::systemScanChanged);
  s.setSystemScan(SystemScan::empty());
  EXPECT_EQ(scan.count(), 1);
}

TEST_F(AppStateTest, InPlaceChangesAlwaysAnnounce) {
  AppState s;
  s.setCategories({category({item("/a", 1)})});
  QSignalSpy categories(&s, &AppState::categoriesChanged);
  s.modifyCategories([](auto& list) { list[0].selectedPaths.insert(QStringLiteral("/a")); });
  EXPECT_EQ(categories.count(), 1);
  EXPECT_EQ(s.selectedCount(), 1);

  QSignalSpy bytes(&s, &AppState::lifetimeCleanedBytesChanged);
  s.modifyLifetimeCleanedBytes([](quint64& v) { v += 0; });  // even adding nothing
  EXPECT_EQ(bytes.count(), 1);
}

TEST_F(AppStateTest, LanguageIsStoredOnEveryAssignment) {
  AppState s;
  QSignalSpy spy(&s, &AppState::languageChanged);
  s.setLanguage(L10n::Language::en);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "en");
  QSettings().remove("vesk.language");
  s.setLanguage(L10n::Language::en);  // same value: quiet, but written
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "en");
  s.setLanguageName(QStringLiteral("zh-Hans"));
  EXPECT_EQ(QSettings().value("vesk.language").toString(), "zh-Hans");
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(AppStateTest, ConstructionReadsTabLanguageCountersAndExclusions) {
  {
    AppState s;
    EXPECT_EQ(s.tab(), RizovaRizer::Tab::clean);
    EXPECT_EQ(s.language(), L10n::Language::system);
    EXPECT_EQ(s.lifetimeCleanedBytes(), 0u);
    EXPECT_EQ(s.lifetimeUninstalled(), 0);
    EXPECT_EQ(s.lifetimeOptimized(), 0);
    EXPECT_TRUE(s.exclusions().rules.isEmpty());
    EXPECT_FALSE(QSettings().contains("vesk.language"));  // read, never written
    EXPECT_FALSE(s.monitor()->started());
  }
  struct Case {
    const char* env;  // nullptr: unset
    const char* stored;
    RizovaRizer::Tab expected;
  } cases[] = {
      {"status", nullptr, RizovaRizer::Tab::status},
      {"Status", nullptr, RizovaRizer::Tab::clean},
      {"Status", "optimize", RizovaRizer::Tab::optimize},
      {nullptr, "analyze", RizovaRizer::Tab::analyze},
      {nullptr, "Analyze", RizovaRizer::Tab::clean},
  };
  for (const Case& c : cases) {
    QSettings().clear();
    if (c.env) qputenv("VESK_START_TAB", c.env); else qunsetenv("VESK_START_TAB");
    if (c.stored) QSettings().setValue("vesk.startTab", c.stored);
    AppState s;
    EXPECT_EQ(s.tab(), c.expected) << (c.env ? c.env : "-") << " " << (c.stored ? c.stored : "-");
  }

  QSettings().clear();
  qunsetenv("VESK_START_TAB");
  QSettings settings;
  settings.setValue("vesk.language", "en");
  settings.setValue("vesk.lifetimeCleanedBytes", QVariant::fromValue<qulonglong>(18446744073709551615ull));
  settings.setValue("vesk.lifetimeUninstalled", 3);
  settings.setValue("vesk.lifetimeOptimized", 4);
  settings.setValue("vesk.cleanExclusions", QByteArray(R"([{"kind":"path","value":"/x"},{"kind":"name","value":"y"}])"));
  settings.sync();
  AppState s;
  EXPECT_EQ(s.language(), L10n::Language::en);
  EXPECT_EQ(s.lifetimeCleanedBytes(), 18446744073709551615ull);
  EXPECT_EQ(s.lifetimeUninstalled(), 3);
  EXPECT_EQ(s.lifetimeOptimized(), 4);
  ASSERT_EQ(s.exclusions().rules.size(), 2);
  EXPECT_EQ(s.exclusions().rules[1].kind, CleanExclusions::Rule::Kind::name);
}

TEST_F(AppStateTest, NegativeStoredByteCounterStartsAtZero) {
  QSettings().setValue("vesk.lifetimeCleanedBytes", -5);
  AppState s;
  EXPECT_EQ(s.lifetimeCleanedBytes(), 0u);
}

TEST(CleanExclusionsLoad, AcceptedForms) {
  EXPECT_EQ(CleanExclusions::fromJson(R"({"rules":[{"kind":"name","value":"a"}]})").rules.size(), 1);
  EXPECT_EQ(CleanExclusions::fromJson(R"([{"kind":"path","value":"/a"}])").rules.size(), 1);
  EXPECT_TRUE(CleanExclusions::fromJson(R"({"rules":[{"kind":"other","value":"a"}]})").rules.isEmpty());
  EXPECT_TRUE(CleanExclusions::fromJson("garbage").rules.isEmpty());
}

TEST_F(AppStateTest, SelectionOperations) {
  auto c = category({item("/s", 1, RiskLevel::safe), item("/c", 2, RiskLevel::caution),
                     item("/d", 4, RiskLevel::dangerous)});
  c.selectAll(true);
  EXPECT_EQ(c.selectedPaths, (QSet<QString>{"/s", "/c"}));
  EXPECT_EQ(c.selectedBytes(), 3u);
  c.selectSafe();
  EXPECT_EQ(c.selectedPaths, (QSet<QString>{"/s"}));
  c.selectAll(false);
  EXPECT_TRUE(c.selectedPaths.isEmpty());
}

TEST_F(AppStateTest, DerivedValuesAndDisplayOnlyCategories) {
  AppState s;
  auto normal = category({item("/Users/u/Library/Caches/Foo/data.db", 10), item("/Users/u/Library/Caches/Foo", 5),
                          item("/Users/u/Library/Logs/Bar/x.log", 30), item("/Users/u/Library/Baz/y", 20),
                          item("/Users/u/Qux/z", 1), item("/Users/u/Zed/w", 2)});
  normal.selectedPaths = {"/Users/u/Library/Caches/Foo", "/nowhere"};
  auto display = category({item("/Users/u/Huge/h", 1000)}, /*displayOnly=*/true);
  display.selectedPaths = {"/Users/u/Huge/h", "/sys/rule/path"};
  s.setCategories({normal, display});
  s.setSystemRuleByPath({{"/sys/rule/path", "rule"}, {"/nowhere", "rule"}});

  EXPECT_EQ(s.totalBytes(), 68u);
  EXPECT_EQ(s.activeCategoryCount(), 1);
  EXPECT_EQ(s.selectedBytes(), 1005u);  // display-only selections count here
  EXPECT_EQ(s.selectedCount(), 4);
  EXPECT_EQ(s.selectedCategoryCount(), 2);
  EXPECT_EQ(s.selectedSystemCount(), 2);
  // Bar 30, Baz 20, Foo 10 + 5 (Caches/Foo is named after itself), Zed 2,
  // Qux 1: the first four.
  EXPECT_EQ(s.topAppNames(), (QStringList{"Bar", "Baz", "Foo", "Zed"}));

  s.setCategories({});
  EXPECT_TRUE(s.topAppNames().isEmpty());
  EXPECT_EQ(s.reportFailed(), 0);

  TrashService::Summary trash;
  for (int i = 0; i < 5; ++i) trash.outcomes.push_back({"/t", 10, i < 3, "", ""});
  PrivilegedExecutor::Summary admin;
  admin.outcomes = {{"/p", 7, false, ""}, {"/q", 7, false, ""}};
  s.setTrashSummary(trash);
  s.setPrivilegedSummary(admin);
  EXPECT_EQ(s.reportFailed(), 4);
  EXPECT_EQ(s.reportTrashed(), 3);
  EXPECT_EQ(s.reportFreedBytes(), 30u);

  s.setOptimizeTasks({{"a", OptimizeAction::command}, {"b", OptimizeAction::manual}, {"c", OptimizeAction::trash}});
  ASSERT_EQ(s.runnableOptimizeTasks().size(), 2);
  EXPECT_EQ(s.runnableOptimizeTasks()[1].title, "c");

  InstalledApp a;
  a.bundleId = "com.a";
  a.sizeBytes = 5;
  s.setInstalledApps({a, a});
  s.setAppSelection({"com.a"});
  EXPECT_EQ(s.selectedAppBytes(), 10u);  // listed twice counts twice
}

TEST(AppStateEnums, RawValues) {
  EXPECT_FALSE(AppState::softwareSubTabFromRawValue("uninstall").has_value());
  EXPECT_EQ(AppState::softwareSubTabFromRawValue("卸载"), AppState::SoftwareSubTab::uninstall);
  EXPECT_EQ(AppState::appSortColumnFromRawValue("占用体积"), AppState::AppSortColumn::size);
  EXPECT_EQ(AppState::analyzeSubTabFromRawValue("最大文件"), AppState::AnalyzeSubTab::largest);
  EXPECT_EQ(AppState::rawValue(AppState::AnalyzeSubTab::directory), "当前的目录");
}

}  // namespace
