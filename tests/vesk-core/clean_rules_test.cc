// The system clean rules: their table, the name/path/age tests, the scan and
// the execution plan, on a temporary tree that stands in for / (test builds
// move every rule root below it).
#include "clean_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "fixture.h"
#include "scan.h"

#ifndef VESK_TEST_REROOT
#error "these tests need a build with -DVESK_TEST_REROOT=ON"
#endif

namespace vesk::clean_rules {
namespace {

using testing::make_dirs;
using testing::TempDir;
using testing::write_file;

// Seconds in one day. The age cases work at its exact edge: 7 * kDay is 604800 seconds.
constexpr int64_t kDay = 86400;

// Sets a path's modification time to `days` days before now (negative: in
// the future), without following a final link.
void age(const std::string& path, double days) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value, so the second slot holds the one the age rules read.
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // The cast drops fractions of a second, but the nanoseconds of the current time stay. With days
  // = 8 the file is 691200 seconds old at this moment and a little older once a scan runs, so
  // whole-day limits are cleared; days = -2 subtracts a negative and lands 172800 seconds ahead.
  times[0].tv_sec -= static_cast<time_t>(days * kDay);
  times[1] = times[0];
  // A failed ASSERT leaves this helper but not the test that called it, so the path is printed to
  // show which file kept its real time.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Writes first and ages second, because writing sets the modification time back to now. Only the
// file is aged: folders created on the way keep their fresh times, which matters for a rule that
// judges a whole folder. The default of 8 days passes the limit of the rules it is used with,
// where 6 days falls short.
void old_file(const std::string& path, size_t bytes = 100, double days = 8) {
  write_file(path, bytes);
  age(path, days);
}

// The design's rules are data here (no Linux form runs them), but their
// matchers are the ones the Linux forms share: they are tried on their own
// table.
const CleanRule* design(std::string_view id) {
  // Returns a pointer into the table itself, so callers may compare addresses and must not keep a
  // copy in its place. The id has to match exactly, case included. An unknown id gives nullptr, so
  // tests dereference the result just for ids the table holds.
  for (const CleanRule& rule : design_rules()) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}
// No list in `only` means every rule of the table, while an empty list means none. Unknown ids are
// ignored, and results come back in table order whatever order was asked for.
SystemScan scan_design(const std::optional<std::vector<std::string>>& only, std::chrono::milliseconds budget) {
  return scan_rules(design_rules(), only, budget);
}

// The order is part of what is checked: other tests reach rules by position, such as 4 for
// system-logs, and scan results follow the same order.
TEST(CleanRuleTable, HasFourteenRulesInOrder) {
  const char* ids[] = {"system-cache-files", "icon-services-store", "coresimulator-caches",
                       "diagnostic-reports", "system-logs", "diagnostic-pipeline",
                       "memory-exception-reports", "adobe-logs", "creative-cloud-logs",
                       "adobe-gc-log", "idleassetsd-downloads", "macos-installer-data",
                       "install-macos-app", "adobe-installation-staging"};
  // Fatal, so that a shorter table stops the test here before the loop indexes past its end.
  ASSERT_EQ(design_rules().size(), 14u);
  for (size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(design_rules()[i].id, ids[i]);
    EXPECT_TRUE(design_rules()[i].needs_root);
    // Comparing addresses also proves the ids unique: an earlier rule with the same id would be
    // found first and give another address.
    EXPECT_EQ(design(ids[i]), &design_rules()[i]);
  }
  EXPECT_EQ(design("System-Logs"), nullptr);
  EXPECT_EQ(design_rules()[10].matcher.pattern, "*/*/T/com.apple.idleassetsd");
  EXPECT_EQ(design_rules()[13].matcher.pattern, "????????" "-????" "-????" "-????" "-????????????");
  EXPECT_EQ(*design_rules()[11].precondition, "安装器未运行 + 无待装更新 + 全部内容超过 14 天");
}

// The pattern must cover the whole text, with case respected. A star takes zero or more characters
// but stops at a slash, so "Install macOS*.app" accepts "Install macOS.app" with an empty star and
// rejects "Install macOS a/b.app". A question mark takes exactly one character, again not a slash:
// eleven characters in the last group are one too few, and "1234567/" fails at its eighth.
TEST(CleanRuleTests, GlobMatchesOneComponentPerStar) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*/*/T/com.apple.idleassetsd", "ab/cd/T/com.apple.idleassetsd", true},
      {"*/*/T/com.apple.idleassetsd", "ab/cd/ef/T/com.apple.idleassetsd", false},
      {"*/*/T/com.apple.idleassetsd", "ab/T/com.apple.idleassetsd", false},
      {"Install macOS*.app", "Install macOS Sonoma.app", true},
      {"Install macOS*.app", "Install macOS.app", true},
      {"Install macOS*.app", "install macOS x.app", false},
      {"Install macOS*.app", "Install macOS a/b.app", false},
      {"????????" "-????" "-????" "-????" "-????????????", "12345678-abcd-ef01-2345-6789abcdef01", true},
      {"????????" "-????" "-????" "-????" "-????????????", "12345678-abcd-ef01-2345-6789abcdef0", false},
      {"????????" "-????" "-????" "-????" "-????????????", "1234567/-abcd-ef01-2345-6789abcdef01", false},
      {"", "", true},
      {"*", "", true},
      {"a", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Three kinds of name test are tried. The extension test takes what follows the last dot, so
// "a.b.gz" counts as gz, while ".log" is a bare name with no extension. The exact name test
// respects case. The prefix and suffix test needs both ends to fit, so one extra character at
// either end fails. A name that is not valid UTF-8 does not match even when its ending looks
// right.
TEST(CleanRuleTests, NameTestsLookAtTheLastComponentOnly) {
  // These positions hold because the table test fixes the order of the rules. If a rule is
  // inserted, the indexes have to move with it.
  const NameMatch& logs = design_rules()[4].matcher.name;       // log, gz, asl
  const NameMatch& gc = design_rules()[9].matcher.name;         // adobegc.log
  const NameMatch& idle = design_rules()[10].matcher.name;      // CFNetworkDownload_*.tmp
  struct Case {
    const NameMatch* test;
    const char* path;
    bool match;
  } cases[] = {
      {&logs, "/v/system.log", true},       {&logs, "/v/x.LOG", false},
      {&logs, "/v/.log", false},            {&logs, "/v/noext", false},
      {&logs, "/v/a.b.gz", true},           {&logs, "/v/bad\xff.log", false},
      {&gc, "/L/adobegc.log", true},        {&gc, "/L/Adobegc.log", false},
      {&idle, "/f/CFNetworkDownload_1.tmp", true},
      {&idle, "/f/CFNetworkDownload_1.tmpx", false},
      {&idle, "/f/XCFNetworkDownload_1.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(name_matches(*c.test, c.path), c.match) << c.path;
}

// The limit is inclusive: 604800 seconds meets seven days and 604799 does not. A rule without a
// limit accepts a file whose time is unknown, but a rule with one refuses it, so missing data
// counts against removal. A time one second ahead fails even a limit of zero days.
TEST(CleanRuleTests, AgesCountWholeSecondsAndNeverTheFuture) {
  // A fixed clock keeps the one-second edges exact; with the real clock they could shift between
  // building a case and testing it.
  const WallTime now = std::chrono::seconds(1'000'000'000);
  const auto ago = [&](int64_t s) { return std::optional<WallTime>(now - std::chrono::seconds(s)); };
  EXPECT_TRUE(age_matches(std::nullopt, std::nullopt, now));
  EXPECT_FALSE(age_matches(7, std::nullopt, now));
  EXPECT_TRUE(age_matches(7, ago(7 * kDay), now));
  EXPECT_FALSE(age_matches(7, ago(7 * kDay - 1), now));
  EXPECT_FALSE(age_matches(0, ago(-1), now));
  EXPECT_TRUE(age_matches(0, ago(0), now));
}

// One tree holding, for several rules, what each must find and must not.
class SystemTree : public ::testing::Test {
 protected:
  // Each test gets its own fixture object and so its own empty tree; files left by one test cannot
  // turn up in another.
  TempDir root;
  // Plain joining, so `p` has to start with a slash.
  std::string at(const std::string& p) const { return root.path() + p; }

  // The prefix lives outside the fixture and affects every rule root. It is replaced in TearDown,
  // which runs before `root` is destroyed, so no later test resolves rules below a folder that is
  // gone.
  void SetUp() override { set_test_root_prefix(root.path()); }
  void TearDown() override { set_test_root_prefix(""); }

  // Groups the found paths by rule and cuts the temporary prefix off, so tests can compare them
  // with plain system paths. The cut relies on each item lying below the root. Sorting is needed
  // because a folder walk promises no order of entries.
  std::map<std::string, std::vector<std::string>> items_by_rule(const SystemScan& scan) {
    std::map<std::string, std::vector<std::string>> out;
    for (const SystemItem& item : scan.items) out[item.rule_id].push_back(item.path.substr(root.path().size()));
    for (auto& [id, paths] : out) std::sort(paths.begin(), paths.end());
    return out;
  }
};

// Each matching file has neighbours that miss by one property: depth, age, case, parent folder or
// name. An over-wide rule then shows up as an extra path in its list.
TEST_F(SystemTree, ScanFindsWhatEachRuleMatches) {
  // Five components below the root, the deepest place this rule still accepts.
  old_file(at("/Library/Caches/a/b/c/d/x.cache"));
  old_file(at("/Library/Caches/a/b/c/d/e/x.cache"));  // six components: too deep
  old_file(at("/Library/Caches/young.cache"), 100, 6);
  old_file(at("/Library/Logs/adobegc.log"));
  // The right name and age, but one folder too low for a rule that names a single place.
  old_file(at("/Library/Logs/sub/adobegc.log"));
  old_file(at("/private/var/log/system.log"), 300);
  old_file(at("/private/var/log/x.LOG"));
  old_file(at("/private/var/log/.log"));
  old_file(at("/private/var/folders/ab/cd/T/com.apple.idleassetsd/CFNetworkDownload_1.tmp"));
  old_file(at("/private/var/folders/ab/cd/T/CFNetworkDownload_2.tmp"));
  // Deeper than the plan accepts: never offered.
  old_file(at("/private/var/folders/ab/cd/T/com.apple.idleassetsd/sub/CFNetworkDownload_3.tmp"));
  // Its parent ends in "/Contents", which the star cannot reach across a slash. The marker file
  // beside that folder has the bundle itself as parent and is the one found.
  old_file(at("/Applications/Install macOS Sonoma.app/Contents/Info.plist"));
  old_file(at("/Applications/Install macOS Sonoma.app/marker"));
  // Two days ahead of now, so it has no age to count and must be left out.
  old_file(at("/Library/Logs/DiagnosticReports/future.crash"), 100, -2);
  old_file(at("/Library/Logs/DiagnosticReports/old.crash"));
  old_file(at("/Library/Logs/DiagnosticReports/new\nline.crash"));  // the plan refuses controls
  ASSERT_EQ(::symlink(at("/private/var/log/system.log").c_str(),
                      at("/Library/Logs/DiagnosticReports/link.crash").c_str()), 0);

  SystemScan scan = scan_design(std::nullopt, std::chrono::milliseconds(5000));
  auto found = items_by_rule(scan);
  using V = std::vector<std::string>;
  EXPECT_EQ(found["system-cache-files"], V{"/Library/Caches/a/b/c/d/x.cache"});
  EXPECT_EQ(found["adobe-gc-log"], V{"/Library/Logs/adobegc.log"});
  EXPECT_EQ(found["system-logs"], V{"/private/var/log/system.log"});
  EXPECT_EQ(found["idleassetsd-downloads"],
            V{"/private/var/folders/ab/cd/T/com.apple.idleassetsd/CFNetworkDownload_1.tmp"});
  EXPECT_EQ(found["install-macos-app"], V{"/Applications/Install macOS Sonoma.app/marker"});
  EXPECT_EQ(found["diagnostic-reports"], V{"/Library/Logs/DiagnosticReports/old.crash"});
  // Rules that found nothing, or whose root is absent from this tree, still have an entry in the
  // result.
  EXPECT_EQ(scan.rules.size(), 14u);

  // The sum is built again from the items, so an item counted twice or left out of the total would
  // show.
  uint64_t total = 0;
  for (const SystemItem& item : scan.items) {
    total += item.bytes;
    if (item.rule_id == "system-logs") {
      EXPECT_EQ(item.bytes, 300u);  // length, not blocks
    }
  }
  EXPECT_EQ(scan.total_bytes, total);

  // What the scan offers, the plan accepts.
  for (const SystemItem& item : scan.items) {
    // One path per plan, so that a refusal can be tied to its file. The ids come from the same
    // table that design() searches, which makes the dereference valid.
    ExecutionPlan plan = plan_rule_execution(*design(item.rule_id), {item.path});
    ASSERT_EQ(plan.requests.size(), 1u) << item.path << " "
                                        << (plan.refused.empty() ? "" : plan.refused[0].reason);
    // The plan and the scan must agree on the size, or the total shown after a scan would differ
    // from the one acted on.
    EXPECT_EQ(plan.requests[0].bytes, item.bytes);
  }
}

// Both files behind these obstacles are old and well named, so the link and the broken folder name
// are what keep them out.
TEST_F(SystemTree, LinksAndOddNamesAreSkippedWithALine) {
  make_dirs(at("/elsewhere"));
  old_file(at("/elsewhere/a.log"));
  make_dirs(at("/Library/Logs"));
  ASSERT_EQ(::symlink(at("/elsewhere").c_str(), at("/Library/Logs/CreativeCloud").c_str()), 0);
  // Linux file names are plain bytes, so this folder can be created although 0xff cannot occur in
  // valid UTF-8.
  old_file(at("/Library/Logs/DiagnosticReports/bad\xff/old.crash"));

  SystemScan scan = scan_design(std::vector<std::string>{"creative-cloud-logs", "diagnostic-reports"},
                                std::chrono::milliseconds(5000));
  ASSERT_EQ(scan.rules.size(), 2u);
  EXPECT_TRUE(scan.items.empty());
  // Table order: diagnostic-reports comes first.
  EXPECT_TRUE(scan.rules[1].available);
  // A root that is a link still counts as available; it is reported as a symbolic link and not
  // entered.
  EXPECT_EQ(scan.rules[1].skipped,
            std::vector<std::string>{at("/Library/Logs/CreativeCloud") + " 是符号链接，已跳过"});
  ASSERT_EQ(scan.rules[0].skipped.size(), 1u);
  EXPECT_TRUE(scan.rules[0].skipped[0].ends_with("路径不是有效的 UTF-8，已跳过")) << scan.rules[0].skipped[0];
  // The line tells of the bad path without carrying its raw byte, so the message itself stays
  // printable text.
  EXPECT_EQ(scan.rules[0].skipped[0].find("\xff"), std::string::npos);
  // The scan's own list gathers the lines of both rules, one from each.
  EXPECT_EQ(scan.skipped.size(), 2u);
}

TEST_F(SystemTree, OnlyRunsTheNamedRules) {
  EXPECT_EQ(scan_design(std::vector<std::string>{}, std::chrono::milliseconds(0)).rules.size(), 0u);
  // A zero budget leaves no time to walk, yet the named rule is still listed. The unknown id
  // leaves no entry and raises no error.
  SystemScan one = scan_design(std::vector<std::string>{"system-logs", "no-such-rule"},
                               std::chrono::milliseconds(0));
  ASSERT_EQ(one.rules.size(), 1u);
  EXPECT_EQ(one.rules[0].rule->id, "system-logs");
  EXPECT_FALSE(one.rules[0].available);  // the root does not exist in this tree
}

// This rule offers its root as a single item, and the youngest thing inside decides: one file at
// 13 days holds back everything else at 20.
TEST_F(SystemTree, InstallerDataIsOneItemOnceEverythingIsOld) {
  const std::string data = at("/macOS Install Data");
  old_file(data + "/a/big.pkg", 8192, 20);
  old_file(data + "/b.txt", 10, 13);
  // The folders are aged after both files exist, because creating an entry gives its folder a new
  // modification time.
  age(data + "/a", 20);
  age(data, 20);
  EXPECT_TRUE(scan_design(std::vector<std::string>{"macos-installer-data"},
                          std::chrono::milliseconds(1000)).items.empty());
  // Changing a file's times leaves its folder's time alone, so this one step from 13 to 15 days is
  // what crosses the 14-day limit.
  age(data + "/b.txt", 15);
  SystemScan scan = scan_design(std::vector<std::string>{"macos-installer-data"},
                                std::chrono::milliseconds(1000));
  ASSERT_EQ(scan.items.size(), 1u);
  EXPECT_EQ(scan.items[0].path, data);
  EXPECT_EQ(scan.items[0].risk, RiskLevel::caution);
  // A lower bound, because b.txt and the way a folder is measured may add to the 8192 bytes of the
  // package.
  EXPECT_GE(scan.items[0].bytes, 8192u);

  // Both paths go in one call to show they are judged separately. The root is accepted with its
  // trailing slash, which the request keeps as given; a file inside is refused because the rule
  // allows nothing but the root itself.
  ExecutionPlan plan = plan_rule_execution(*design("macos-installer-data"),
                                           {data + "/", data + "/b.txt"});
  ASSERT_EQ(plan.requests.size(), 1u);
  EXPECT_EQ(plan.requests[0].path, data + "/");
  EXPECT_EQ(plan.requests[0].risk, RiskLevel::caution);
  ASSERT_EQ(plan.refused.size(), 1u);
  EXPECT_EQ(plan.refused[0].reason, "WholeRoot 规则只允许根目录本身");
}

// Pins which reason wins when several apply, since the plan gives one reason per path. Checks on
// the text of a path come before any look at the disk: the cases with "..", a control character or
// the folder logX name files that were not created, and they are refused, not counted as vanished.
TEST_F(SystemTree, PlanChecksEveryPathAgainstItsRule) {
  old_file(at("/private/var/log/system.log"), 300);
  // Three components below the root, the limit for this rule; d.log on the next line has four.
  old_file(at("/private/var/log/a/b/c.log"));
  old_file(at("/private/var/log/a/b/c/d.log"));
  // Fails both the name and the age test. The expected reason is the name, so that test has to
  // come first.
  old_file(at("/private/var/log/x.txt"), 10, 0);
  old_file(at("/private/var/log/fresh.log"), 10, 1);
  old_file(at("/Library/Caches/x.cache"));
  old_file(at("/Applications/Install macOS Sonoma.app/Contents/Info.plist"));
  old_file(at("/Applications/Install macOS Sonoma.app/marker"));
  // A folder below the root swapped for a link to somewhere else: its
  // parent resolves outside the root.
  old_file(at("/outside/victim.log"));
  // Through this link victim.log looks like an ordinary old log at an allowed depth. Nothing but
  // resolving its parent folder shows that it lies outside the root.
  ASSERT_EQ(::symlink(at("/outside").c_str(), at("/private/var/log/redirect").c_str()), 0);
  ASSERT_EQ(::symlink(at("/private/var/log/system.log").c_str(), at("/private/var/log/l.log").c_str()), 0);

  struct Case {
    const char* rule;
    std::string path;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"system-logs", at("/private/var/log/system.log"), nullptr},
      {"system-logs", at("/private/var/log/a/b/c.log"), nullptr},
      {"system-logs", at("/private/var/log/a/b/c/d.log"), "超出深度上限"},
      {"system-logs", at("/private/var/log/x.txt"), "文件名不匹配规则"},
      {"system-logs", at("/private/var/log/fresh.log"), "未达年龄门槛"},
      {"system-logs", at("/private/var/log/../etc/hosts"), "路径包含 .. 遍历"},
      {"system-logs", "private/var/log/x.log", "路径必须是绝对路径"},
      {"system-logs", "", "路径为空"},
      {"system-logs", at("/private/var/log/a\nb.log"), "路径包含控制字符"},
      {"system-logs", at("/private/var/logX/a.log"), "不在规则根 /private/var/log 之下"},
      {"system-logs", at("/private/var/log/l.log"), "是符号链接，已跳过"},
      {"system-logs", at("/private/var/log/redirect/victim.log"),
       "父目录解析后不在规则根 /private/var/log 之下"},
      {"system-cache-files", at("/Library/Caches"), "是目录（Tree 规则只收集文件）"},
      {"system-cache-files", at("/Library/Caches/x.cache"), nullptr},
      {"install-macos-app", at("/Applications/Install macOS Sonoma.app/Contents/Info.plist"),
       "父目录形状不匹配规则"},
      {"install-macos-app", at("/Applications/Install macOS Sonoma.app/marker"), nullptr},
      {"install-macos-app", at("/Applications/Install macOS Sonoma.app"),
       "是目录（FixedPath 规则只收集文件）"},
  };
  for (const Case& c : cases) {
    ExecutionPlan plan = plan_rule_execution(*design(c.rule), {c.path});
    EXPECT_EQ(plan.vanished, 0u) << c.path;
    if (c.refusal == nullptr) {
      ASSERT_EQ(plan.requests.size(), 1u) << c.path << ": " << plan.refused.at(0).reason;
      EXPECT_EQ(plan.requests[0].risk, RiskLevel::safe);
      // Plans made from a rule carry no device or inode number, since the caller hands over paths
      // alone.
      EXPECT_FALSE(plan.requests[0].identity.has_value());
      EXPECT_EQ(plan.total_bytes, plan.requests[0].bytes);
    } else {
      ASSERT_EQ(plan.refused.size(), 1u) << c.path;
      EXPECT_EQ(plan.refused[0].reason, c.refusal) << c.path;
      // The refused path is returned exactly as it was given, so a caller can match it to the
      // request.
      EXPECT_EQ(plan.refused[0].path, c.path);
    }
  }

  // Repeated paths are not merged: system.log at 300 bytes is planned twice and adds up to 600. A
  // path that has disappeared raises the vanished count and is not a refusal.
  ExecutionPlan twice = plan_rule_execution(
      *design("system-logs"),
      {at("/private/var/log/system.log"), at("/private/var/log/system.log"), at("/private/var/log/gone.log")});
  EXPECT_EQ(twice.requests.size(), 2u);
  EXPECT_EQ(twice.total_bytes, 600u);
  EXPECT_EQ(twice.vanished, 1u);
  EXPECT_TRUE(twice.refused.empty());
}

// After the scan, the root, or a folder on the way to it, is swapped for a
// link to another folder holding the same names. Resolving the root through
// that same link would agree with it; the plan must refuse, and a new scan
// must offer nothing there.
TEST_F(SystemTree, RootSwappedForALinkAfterTheScanIsRefused) {
  struct Swap {
    // The three cases move the swap upward: the root itself, its parent, then its grandparent.
    const char* folder;  // replaced by a link to a copy of itself elsewhere
  } swaps[] = {{"/private/var/log"}, {"/private/var"}, {"/private"}};
  const std::string log = at("/private/var/log/system.log");
  const std::string escaped = "父目录解析后不在规则根 /private/var/log 之下";
  for (const Swap& swap : swaps) {
    // Each round needs real folders again, because the one before left a link in the place of one.
    testing::remove_tree(at("/private"));
    testing::remove_tree(at("/elsewhere"));
    old_file(log, 300);
    const CleanRule& rule = *design("system-logs");
    // Accepted before the swap, so the refusal further down can come from nothing but the swap.
    ASSERT_EQ(plan_rule_execution(rule, {log}).requests.size(), 1u) << swap.folder;

    make_dirs(at("/elsewhere"));
    const std::string moved = at("/elsewhere/moved");
    // A rename keeps the file's content and age, so name, depth and age still pass afterwards.
    // With /private/var swapped, the unchanged request path leads to
    // /elsewhere/moved/log/system.log.
    ASSERT_EQ(::rename(at(swap.folder).c_str(), moved.c_str()), 0) << swap.folder;
    ASSERT_EQ(::symlink(moved.c_str(), at(swap.folder).c_str()), 0) << swap.folder;

    ExecutionPlan plan = plan_rule_execution(rule, {log});
    EXPECT_TRUE(plan.requests.empty()) << swap.folder;
    // The file can still be reached through the link, so this has to be a refusal and not a
    // vanished path.
    ASSERT_EQ(plan.refused.size(), 1u) << swap.folder;
    EXPECT_EQ(plan.refused[0].reason, escaped) << swap.folder;
    EXPECT_TRUE(scan_design(std::vector<std::string>{"system-logs"}, std::chrono::seconds(5)).items.empty())
        << swap.folder;
  }
}

// The same walk runs twice, with a deadline already passed and with one far off. Finding three
// files the second time proves that the deadline, and not the tree, emptied the first result.
TEST_F(SystemTree, WalksStopSilentlyOnceTheDeadlineHasPassed) {
  for (int i = 0; i < 3; ++i) old_file(at("/t/a/f" + std::to_string(i)));
  std::vector<std::string> files, skipped;
  walk_files(at("/t"), std::nullopt, 0, std::chrono::steady_clock::now() - std::chrono::seconds(1),
             files, skipped);
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(skipped.empty());  // stopped on entry: silent
  files.clear();
  walk_files(at("/t"), std::nullopt, 0, std::chrono::steady_clock::now() + std::chrono::seconds(60),
             files, skipped);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(skipped.empty());
}

// The rules this system runs are the Linux forms: Linux roots only, never a
// folder a package database lives in, the design's ages kept.
TEST(CleanRuleTable, RunsTheLinuxFormsOnly) {
  // The two lists run in parallel: the id at each position belongs to the root at the same
  // position.
  const char* ids[] = {"system-cache-files", "diagnostic-reports", "system-logs", "old-temp-files"};
  const char* roots[] = {"/var/cache/apt/archives", "/var/crash", "/var/log", "/var/tmp"};
  ASSERT_EQ(rules().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const CleanRule& rule = rules()[i];
    EXPECT_EQ(rule.id, ids[i]);
    EXPECT_EQ(rule.root, roots[i]);
    EXPECT_TRUE(rule.needs_root);
    EXPECT_EQ(find_rule(ids[i]), &rule);
    EXPECT_FALSE(path_within(rule.root, "/var/lib")) << rule.root;
    // Checked first, because the age is dereferenced just below.
    ASSERT_TRUE(rule.age_days.has_value()) << rule.id;
    // old-temp-files has no counterpart in the design table, so it gets nullptr and skips the
    // comparison. For the others the Linux age may be longer than the design's but not shorter.
    if (const CleanRule* mac = design(rule.id)) {
      EXPECT_GE(*rule.age_days, *mac->age_days) << rule.id;
    }
  }
  // These ids exist in the design table, which find_rule must not consult.
  for (const char* absent : {"install-macos-app", "macos-installer-data", "icon-services-store", "adobe-logs"}) {
    EXPECT_EQ(find_rule(absent), nullptr) << absent;
  }
}

// Most of the files are old enough on purpose, so that place or name has to exclude them. The
// young ones are there to test the age limits.
TEST_F(SystemTree, LinuxFormsFindOnlyWhatIsAlreadyDisposable) {
  old_file(at("/var/cache/apt/archives/old_1.0_amd64.deb"), 400);
  old_file(at("/var/cache/apt/archives/young_1.0_amd64.deb"), 10, 2);
  old_file(at("/var/cache/apt/archives/partial/half_1.0_amd64.deb"));  // still downloading
  old_file(at("/var/cache/apt/archives/lock"));
  old_file(at("/var/cache/apt/pkgcache.bin"));  // outside the root
  old_file(at("/var/log/syslog"));              // live
  old_file(at("/var/log/dpkg.log"));            // live
  old_file(at("/var/log/syslog.1"));
  old_file(at("/var/log/syslog.2.gz"));
  old_file(at("/var/log/apt/history.log.1.gz"));
  old_file(at("/var/log/kern.log.1"), 10, 1);   // rotated yesterday: too young
  old_file(at("/var/log/journal/x/system.journal"));
  old_file(at("/var/crash/_usr_bin_x.1000.crash"));
  old_file(at("/var/crash/new.crash"), 10, 1);
  // With recent.bin at 20 days, this brackets the limit for temporary files: 31 days is enough and
  // 20 is not.
  old_file(at("/var/tmp/stale.bin"), 10, 31);
  old_file(at("/var/tmp/recent.bin"), 10, 20);
  old_file(at("/var/tmp/systemd-private-abc/tmp/own.bin"), 10, 40);  // a service's, maybe running
  old_file(at("/var/lib/dpkg/status.1"));
  old_file(at("/Library/Caches/x.cache"));  // the design's root: nothing runs there

  SystemScan scan = scan_system(std::nullopt, std::chrono::milliseconds(5000));
  auto found = items_by_rule(scan);
  using V = std::vector<std::string>;
  EXPECT_EQ(found["system-cache-files"], V{"/var/cache/apt/archives/old_1.0_amd64.deb"});
  // The extra parentheses keep the commas between the paths from being read as separate macro
  // arguments.
  EXPECT_EQ(found["system-logs"], (V{"/var/log/apt/history.log.1.gz", "/var/log/syslog.1", "/var/log/syslog.2.gz"}));
  EXPECT_EQ(found["diagnostic-reports"], V{"/var/crash/_usr_bin_x.1000.crash"});
  EXPECT_EQ(found["old-temp-files"], V{"/var/tmp/stale.bin"});
  // Looking up a missing id adds an empty list, so after the four lookups above a count of 4 shows
  // that no other rule found anything.
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(scan.rules.size(), 4u);

  for (const SystemItem& item : scan.items) {
    ExecutionPlan plan = plan_rule_execution(*find_rule(item.rule_id), {item.path});
    ASSERT_EQ(plan.requests.size(), 1u) << item.path;
  }
  // The plan holds to the same lines: a live log, a young package, a file
  // below the package database are refused whatever the request says.
  struct Case {
    const char* rule;
    const char* path;
  } refused[] = {
      {"system-logs", "/var/log/syslog"},
      {"system-logs", "/var/lib/dpkg/status.1"},
      {"system-cache-files", "/var/cache/apt/archives/young_1.0_amd64.deb"},
      {"system-cache-files", "/var/cache/apt/archives/partial/half_1.0_amd64.deb"},
      {"old-temp-files", "/var/tmp/systemd-private-abc/tmp/own.bin"},
  };
  // Each of these files exists and, the young package aside, is old, so a refusal is expected and
  // not a vanished path. status.1 even looks like a rotated log; lying outside /var/log is what
  // rules it out.
  for (const Case& c : refused) {
    ExecutionPlan plan = plan_rule_execution(*find_rule(c.rule), {at(c.path)});
    EXPECT_TRUE(plan.requests.empty()) << c.path;
    EXPECT_EQ(plan.refused.size(), 1u) << c.path;
  }
}

}  // namespace
}  // namespace vesk::clean_rules
