// The built-in target table and the scan of its rows.
#include "targets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "fixture.h"
#include "scan.h"

namespace vesk::targets {
namespace {

using testing::FakeHome;
using testing::make_dirs;
using testing::write_file;

TEST(TargetTable, HasItsRowsInPathOrderWithTheirRisks) {
  auto rows = table();
  ASSERT_EQ(rows.size(), 371u);
  std::map<RiskLevel, int> by_risk;
  int home_scoped = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      // Strictly less, so the check also proves that no path occurs twice.
      EXPECT_LT(std::string(rows[i - 1].path), std::string(rows[i].path)) << i;
    }
    by_risk[rows[i].risk]++;
    const bool library = std::string_view(rows[i].path).starts_with("Library/");
    // The flag must agree with the path's prefix in both directions: set for rows under Library/,
    // clear for the others, such as dot folders.
    EXPECT_EQ(rows[i].home_scoped, library) << rows[i].path;
    home_scoped += rows[i].home_scoped;
  }
  // The three counts add up to the 371 rows: 253 + 104 + 14. Adding, removing or regrading a row
  // means changing them here too.
  EXPECT_EQ(by_risk[RiskLevel::safe], 253);
  EXPECT_EQ(by_risk[RiskLevel::caution], 104);
  EXPECT_EQ(by_risk[RiskLevel::dangerous], 14);
  EXPECT_EQ(home_scoped, 323);
}

TEST(TargetTable, GroupsAreSelectedExactly) {
  // Names are matched by case, so "Google" has 13 rows and "google" none; an unknown group gives
  // an empty list, not an error.
  struct Case {
    const char* group;
    size_t rows;
    size_t safe;
  } cases[] = {
      {"Google", 13, 10}, {"google", 0, 0}, {"Slack", 3, 3},   {"Arc", 2, 0},
      {"LaunchAgents", 7, 0}, {"Adobe", 11, 1}, {"Xcode", 7, 7}, {".volta/bH", 1, 1},
      {"ZoomChat", 1, 0}, {"Parallels", 1, 0}, {"ChatGPTHelper", 4, 3}, {"Audio Plug-Ins", 5, 0},
  };
  for (const Case& c : cases) {
    auto rows = rows_of_group(c.group);
    EXPECT_EQ(rows.size(), c.rows) << c.group;
    // count_if returns a signed number, hence the cast of the expected count.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const TargetRow* r) { return r->risk == RiskLevel::safe; }),
              static_cast<long>(c.safe))
        << c.group;
  }
}

TEST(TargetTable, ListsTwoHundredTwentyOneApplicationNamesInByteOrder) {
  auto names = target_app_names();
  ASSERT_EQ(names.size(), 221u);
  // A dot sorts before letters in byte order, so the dot folders come first, and names in lower
  // case come after those in capitals.
  EXPECT_EQ(names[0], ".bun/install");
  EXPECT_EQ(names[1], ".cache/amp");
  EXPECT_EQ(names[2], ".cache/chrome-devtools-mcp");
  EXPECT_EQ(names[217], "ynote-desktop");
  EXPECT_EQ(names[218], "youku-app");
  EXPECT_EQ(names[219], "zen");
  EXPECT_EQ(names[220], "zoom.us");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(PathHelpers, ComparePathsByComponent) {
  // The relation works both ways: equal paths, a parent and its child, or a child and its parent.
  // Doubled and trailing slashes do not matter, but /a/bc is no child of /a/b.
  EXPECT_TRUE(related("/a/b", "/a/b/"));
  EXPECT_TRUE(related("/a/b/c", "/a//b"));
  EXPECT_TRUE(related("/a", "/a/b"));
  EXPECT_FALSE(related("/a/bc", "/a/b"));
  EXPECT_EQ(join("/h", "x/y"), "/h/x/y");
  EXPECT_EQ(join("/h/", "x"), "/h/x");
  // An empty base adds no slash, so the result stays relative.
  EXPECT_EQ(join("", "x"), "x");
  // Besides separators and the two special names, control characters are refused, including
  // U+0085, which takes two bytes in UTF-8. "..a" below is fine because only the exact names "."
  // and ".." are special.
  for (const char* bad : {"", ".", "..", "a/b", "/", "a\nb", "a\x7f", "a\xc2\x85"}) {
    EXPECT_FALSE(is_one_component(bad)) << bad;
  }
  for (const char* good : {"Slack", "..a", "a b", "微信", "x.y.z"}) {
    EXPECT_TRUE(is_one_component(good)) << good;
  }
}

// Gives each test a new home folder on disk and resolves the table's rows against it, so a test
// creates just the folders whose rows it wants to see in the plan.
class TargetsScan : public ::testing::Test {
 protected:
  FakeHome home;
  ScanOptions options() const {
    ScanOptions o = ScanOptions::defaults();
    // Replaces the home that defaults() looked up, so that the options and the home argument of
    // scan_targets name the same folder.
    o.home = home.home();
    return o;
  }
  Plan scan_group(const char* group) {
    // Passes on rows of every risk; leaving out those that are not safe is up to scan_targets,
    // which OnlySafeRowsAreScanned relies on.
    auto rows = rows_of_group(group);
    return scan_targets(rows, home.home(), options());
  }
};

TEST_F(TargetsScan, MessagingRowsAreRaisedToCaution) {
  for (const char* sub : {"Cache", "Code Cache", "GPUCache"}) {
    write_file(home.path("Library/Application Support/Slack/") + sub + "/f", 4096);
  }
  Plan plan = scan_group("Slack");
  ASSERT_EQ(plan.items.size(), 3u);
  for (const ScanItem& item : plan.items) {
    EXPECT_EQ(item.kind, TargetKind::cache);
    // The table marks all three Slack rows safe, so the caution comes from the scan and not from
    // the row.
    EXPECT_EQ(item.risk, RiskLevel::caution);
    EXPECT_TRUE(item.note.starts_with("Slack · ")) << item.note;
    // Allocated space is counted in whole blocks and may exceed the 4096 bytes written.
    EXPECT_GE(item.bytes, 4096u);
    ASSERT_TRUE(item.identity.has_value());
  }
  EXPECT_EQ(plan.items[0].path, home.path("Library/Application Support/Slack/Cache"));
}

TEST_F(TargetsScan, OnlySafeRowsAreScanned) {
  make_dirs(home.path("Library/Application Support/Arc/User Data"));
  make_dirs(home.path("Library/Logs/Adobe"));
  make_dirs(home.path("Library/Application Support/Adobe/Acrobat"));
  // Neither of Arc's two rows is safe, so nothing is scanned although a folder exists.
  EXPECT_TRUE(scan_group("Arc").items.empty());
  Plan adobe = scan_group("Adobe");
  // Two Adobe folders exist, but the group has a single safe row, so one item is left.
  ASSERT_EQ(adobe.items.size(), 1u);
  EXPECT_EQ(adobe.items[0].path, home.path("Library/Logs/Adobe"));
  EXPECT_EQ(adobe.items[0].note, "Adobe · ok");
  EXPECT_EQ(adobe.items[0].risk, RiskLevel::safe);
}

TEST_F(TargetsScan, DotFoldersAndDeveloperRowsAreCaution) {
  make_dirs(home.path(".gradle/caches"));
  make_dirs(home.path("Library/Developer/Xcode/DerivedData/P"));
  Plan gradle = scan_group(".gradle/caches");
  ASSERT_EQ(gradle.items.size(), 1u);
  EXPECT_EQ(gradle.items[0].kind, TargetKind::dot_config);
  EXPECT_EQ(gradle.items[0].risk, RiskLevel::caution);
  Plan xcode = scan_group("Xcode");
  // All seven Xcode rows are safe in the table, but only one has a folder here; the others add no
  // item.
  ASSERT_EQ(xcode.items.size(), 1u);
  EXPECT_EQ(xcode.items[0].kind, TargetKind::system_support);
  EXPECT_EQ(xcode.items[0].risk, RiskLevel::caution);
}

TEST_F(TargetsScan, LinksAreReportedNotFollowedAndOneFolderCountsOnce) {
  make_dirs(home.path("Library/Caches"));
  ASSERT_EQ(::symlink(home.path("big").c_str(), home.path("Library/Caches/Steam").c_str()), 0);
  // ~/.cache is a link to ~/Library/Caches: .cache/pnpm and
  // Library/Caches/pnpm are one folder, reported for the first row only.
  make_dirs(home.path("Library/Caches/pnpm"));
  ASSERT_EQ(::symlink(home.path("Library/Caches").c_str(), home.path(".cache").c_str()), 0);
  // Takes the safe rows of the whole table, because the two pnpm rows have to meet in one scan to
  // be seen as the same folder.
  std::vector<const TargetRow*> rows = safe_rows();
  Plan plan = scan_targets(rows, home.home(), options());
  EXPECT_NE(std::find(plan.skipped.begin(), plan.skipped.end(),
                      home.path("Library/Caches/Steam") + "：目标是符号链接，已跳过"),
            plan.skipped.end());
  int pnpm = 0;
  for (const ScanItem& item : plan.items) {
    EXPECT_FALSE(item.path.ends_with("Steam"));
    if (item.path.ends_with("/pnpm")) {
      ++pnpm;
      // Rows are visited in path order and a dot sorts before L, so .cache/pnpm is the one kept. A
      // link higher up in the path is passed through; only a link at the row's own path is
      // skipped.
      EXPECT_EQ(item.path, home.path(".cache/pnpm"));
    }
  }
  EXPECT_EQ(pnpm, 1);
}

TEST_F(TargetsScan, StopsWhenTheBudgetIsSpent) {
  make_dirs(home.path("Library/Logs/Adobe"));
  ScanOptions o = options();
  // Zero is already spent when the first row is due, so even the Adobe folder, which would give an
  // item otherwise, is not reached.
  o.budget = std::chrono::nanoseconds(0);
  std::vector<const TargetRow*> rows = safe_rows();
  ::usleep(1000);
  Plan plan = scan_targets(rows, home.home(), o);
  EXPECT_TRUE(plan.items.empty());
  // One line stands for all the rows left unchecked.
  EXPECT_EQ(plan.skipped, std::vector<std::string>{"扫描预算耗尽，部分目标未检查"});
}

}  // namespace
}  // namespace vesk::targets
