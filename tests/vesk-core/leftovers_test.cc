// Leftover candidates of an application and the scan of those that exist.
#include "leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fixture.h"

namespace vesk::targets {
namespace {

using testing::FakeHome;
using testing::make_dirs;
using testing::write_file;

// Compares paths byte for byte and ignores position, kind and tag, so tests can ask whether a
// candidate is present without fixing its index.
bool has_path(const std::vector<Candidate>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&](const Candidate& c) { return c.path == path; });
}

// Each count is a sum of blocks: 30 templates for every spelling of the name, 19 (15 + 4) for a
// reverse-DNS bundle identifier, and 2 fixed entries that need neither. "Slack" has two spellings,
// itself and "slack", hence 2 * 30 + 2. The bundle "slack" has no dot, so it fills nothing and
// only the fixed pair remains. Adding or removing a template shifts these sums and the indexes
// checked below.
TEST(Candidates, CountsAndOrderByNameAndBundle) {
  struct Case {
    const char* bundle;
    const char* app;
    size_t count;
  } cases[] = {
      {"", "Slack", 2 * 30 + 2},
      {"x.y.slack", "", 15 + 4 + 2},
      {"slack", "", 2},
      {"", "", 2},
      {"x.y.slack", "Slack", 2 * 30 + 19 + 2},
      // A name that equals the bundle identifier: the bundle's paths that the
      // name templates already gave are kept once, with the name's tag.
      {"x.y.z", "x.y.z", 30 + 19 + 2 - 7},
      // Names that would leave their folder fill no template.
      {"", "..", 2},
      {"", "../Documents", 2},
      {"", "a/b", 2},
      {"", "tab\there", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidates("/h", c.bundle, c.app).size(), c.count) << c.bundle << " / " << c.app;
  }

  // With both inputs the list has 81 entries: 0 to 29 for "Slack", 30 to 59 for "slack", 60 to 78
  // for the bundle, then 79 and 80 for the fixed pair. Within a name block, index 25 is where the
  // system-wide folders begin.
  auto list = candidates("/h", "x.y.slack", "Slack");
  EXPECT_EQ(list[0].path, "/h/Library/Application Support/Slack");
  EXPECT_EQ(list[0].kind, TargetKind::app_support);
  EXPECT_EQ(list[0].matched_by, "Slack");
  EXPECT_EQ(list[24].path, "/h/.local/share/Slack");
  EXPECT_EQ(list[25].path, "/Library/Application Support/Slack");
  EXPECT_EQ(list[25].root, Root::system);
  EXPECT_EQ(list[30].path, "/h/Library/Application Support/slack");
  EXPECT_EQ(list[60].path, "/h/Library/Application Support/x.y.slack");
  EXPECT_EQ(list[60].matched_by, "x.y.slack");
  EXPECT_EQ(list[78].path, "/Library/LaunchDaemons/x.y.slack.plist");
  EXPECT_EQ(list[78].kind, TargetKind::launch_daemon);
  EXPECT_EQ(list[79].path, "/h/Library/Application Support/Setapp/Applications");
  EXPECT_EQ(list[79].kind, TargetKind::unknown);
  EXPECT_EQ(list[80].matched_by, "special-container");
  for (const Candidate& c : candidates("/h", "", "../Documents")) EXPECT_EQ(c.matched_by, "special-container");
}

TEST(Candidates, FillsPlaceholdersAndDerivedNames) {
  // The name goes in before {b} is replaced, so a name holding "{b}" picks up the bundle: "A{b}"
  // with "x.y" becomes "Ax.y". A template starting with a slash ignores the home, and an empty
  // home leaves a relative template relative.
  EXPECT_EQ(expand("Library/Caches/{n}", "/h", "A{b}", "x.y"), "/h/Library/Caches/Ax.y");
  EXPECT_EQ(expand("/Library/Logs/{n}", "/h", "A", "x.y"), "/Library/Logs/A");
  EXPECT_EQ(expand("Library/Logs/{n}", "", "A", "x.y"), "Library/Logs/A");
  EXPECT_TRUE(has_path(candidates("/h", "x.y", "A{b}"), "/h/Library/Caches/Ax.y"));
  // The bundle leaf extends the compact name "HarborDesk" by "Pro", so both the leaf and the
  // spaced "Harbor Desk Pro" are used as further names.
  auto derived = candidates("/h", "x.y.HarborDeskPro", "Harbor Desk");
  EXPECT_TRUE(has_path(derived, "/h/Library/Caches/HarborDeskPro"));
  EXPECT_TRUE(has_path(derived, "/h/Library/Caches/Harbor Desk Pro"));
}

class AppScan : public ::testing::Test {
 protected:
  FakeHome home;
  // Points the scan at this test's own temporary home; without it, home-relative candidates would
  // be looked up in the home that the defaults give.
  ScanOptions options() const {
    ScanOptions o = ScanOptions::defaults();
    o.home = home.home();
    return o;
  }
};

TEST_F(AppScan, SizesTheLeftoversThatExist) {
  write_file(home.path("Library/Caches/Slack/c.bin"), 8192);
  write_file(home.path("Library/Preferences/x.y.slack.plist"), 100);
  write_file(home.path("Library/Application Support/Setapp/Applications/Slack.app/x"), 100);
  make_dirs(home.path(".config/slack"));

  // The preferences file and the Setapp folder exist too, yet neither may show up as an item or as
  // a skipped note. An empty folder such as .config/slack does count as a leftover.
  Plan plan = scan_app("x.y.slack", "Slack", options());
  std::vector<std::string> paths;
  // The extra 1 drops the slash after the home, leaving a relative path.
  for (const ScanItem& i : plan.items) paths.push_back(i.path.substr(home.home().size() + 1));
  EXPECT_EQ(paths, (std::vector<std::string>{"Library/Caches/Slack", ".config/slack"}));
  EXPECT_EQ(plan.items[0].kind, TargetKind::cache);
  // Only a lower bound, as the measured size may depend on the file system.
  EXPECT_GE(plan.items[0].bytes, 8192u);
  EXPECT_EQ(plan.items[1].kind, TargetKind::dot_config);
  EXPECT_TRUE(plan.skipped.empty());
}

// Both halves create a matching cache folder first, so an empty item list proves that the scan
// held back and not that there was nothing to find.
TEST_F(AppScan, RefusesProtectedApplicationsAndStopsOnBudget) {
  write_file(home.path("Library/Caches/1Password/c.bin"), 100);
  Plan refused = scan_app("com.1password.1password", "1Password", options());
  EXPECT_TRUE(refused.items.empty());
  EXPECT_EQ(refused.skipped,
            std::vector<std::string>{"1Password (com.1password.1password): 含敏感数据，已跳过"});

  write_file(home.path("Library/Caches/Slack/c.bin"), 100);
  ScanOptions o = options();
  // A zero budget is used up before the first candidate, and the plan then reports one general
  // note instead of one per candidate.
  o.budget = std::chrono::nanoseconds(0);
  ::usleep(1000);
  Plan late = scan_app("x.y.slack", "Slack", o);
  EXPECT_TRUE(late.items.empty());
  EXPECT_EQ(late.skipped, std::vector<std::string>{"扫描预算耗尽，部分候选未检查"});
}

TEST_F(AppScan, OneFolderReachedTwiceIsOneItem) {
  make_dirs(home.path("Library/Caches/Slack"));
  // Asserted because without the link the test would pass without exercising the duplicate check.
  ASSERT_EQ(::symlink(home.path("Library/Caches").c_str(), home.path(".cache").c_str()), 0);
  // ~/.cache/slack and ~/Library/Caches/slack are one folder on this home;
  // only its first candidate is listed.
  make_dirs(home.path("Library/Caches/slack"));
  Plan plan = scan_app("", "Slack", options());
  std::vector<std::string> paths;
  for (const ScanItem& i : plan.items) paths.push_back(i.path.substr(home.home().size() + 1));
  // The two names differ only in case, so this expectation needs a case-sensitive file system.
  EXPECT_EQ(paths, (std::vector<std::string>{"Library/Caches/Slack", "Library/Caches/slack"}));
}

}  // namespace
}  // namespace vesk::targets
