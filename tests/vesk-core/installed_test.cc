// The caches of installed applications, on a temporary home.
#include "installed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fixture.h"

namespace vesk::installed {
namespace {

using testing::FakeHome;
using testing::make_dirs;
using testing::write_file;

// Builds application folders in a temporary home, runs scan_installed over pairs of bundle
// identifier and name, and compares the plan with the paths, risks and notes expected. gtest makes
// a new fixture object for each test, so folders made in one test do not reach the next. The usual
// path is scan, which fills the options from the fixture's home, and then rel_paths, which cuts
// home and its slash from the front of the item paths so they can be compared with plain text.
// Tests that need a spent budget or another user build their own options and call scan_installed
// directly.
class InstalledScan : public ::testing::Test {
 protected:
  FakeHome home;
  // Starts from the library's defaults and overrides only home and the size switch, so the other
  // limits in these tests are the ones ScanOptions::defaults() gives.
  ScanOptions options(bool sizes = true) const {
    ScanOptions o = ScanOptions::defaults();
    o.home = home.home();
    o.compute_sizes = sizes;
    return o;
  }
  Plan scan(std::vector<AppDto> apps, bool sizes = true) { return scan_installed(apps, options(sizes)); }
  std::vector<std::string> rel_paths(const Plan& plan) {
    std::vector<std::string> out;
    for (const ScanItem& i : plan.items) out.push_back(i.path.substr(home.home().size() + 1));
    return out;
  }
};

// Four of the folders carry the bundle identifier, one of them behind a group prefix
// (ABCDE12345.com.acme.Harbor), and two go by the plain name. settings.json sits beside Code Cache
// to show that an application's support folder is not offered whole, only the cache folder inside
// it.
TEST_F(InstalledScan, FindsCachesByBundleAndName) {
  write_file(home.path("Library/Caches/com.acme.Harbor/c.bin"), 4096);
  write_file(home.path("Library/Application Support/com.acme.Harbor/Code Cache/x"), 4096);
  write_file(home.path("Library/Application Support/com.acme.Harbor/settings.json"), 10);
  write_file(home.path("Library/Application Support/Harbor/GPUCache/g"), 10);
  write_file(home.path("Library/Application Support/Harbor_Helper/h"), 10);
  write_file(home.path("Library/Group Containers/ABCDE12345.com.acme.Harbor/Library/Caches/gc"), 10);
  write_file(home.path("Library/Containers/com.acme.Harbor/Data/Library/Caches/k"), 10);

  Plan plan = scan({{"com.acme.Harbor", "Harbor"}});
  // The vector comparison is exact, so the order in which the scan lists its items is part of the
  // expectation. The checks on items[3] and items[4] further down depend on that order too.
  EXPECT_EQ(rel_paths(plan), (std::vector<std::string>{
                                 "Library/Group Containers/ABCDE12345.com.acme.Harbor/Library/Caches",
                                 "Library/Application Support/Harbor_Helper",
                                 "Library/Application Support/Harbor/GPUCache",
                                 "Library/Application Support/com.acme.Harbor/Code Cache",
                                 "Library/Caches/com.acme.Harbor",
                                 "Library/Containers/com.acme.Harbor/Data/Library/Caches",
                             }));
  for (const ScanItem& item : plan.items) {
    EXPECT_EQ(item.kind, TargetKind::cache);
    EXPECT_EQ(item.risk, RiskLevel::safe);
    EXPECT_TRUE(item.identity.has_value());
  }
  // A note is the application's name followed by what was matched: the subfolder's name for an
  // item inside Application Support, a general label for the folder in Library/Caches.
  EXPECT_EQ(plan.items[3].note, "Harbor · Code Cache");
  EXPECT_EQ(plan.items[4].note, "Harbor · 缓存目录");
  // Only a lower bound is checked: c.bin alone accounts for 4096 bytes, and the test does not
  // depend on whether the folder itself adds to the sum.
  EXPECT_GE(plan.items[4].bytes, 4096u);
  EXPECT_TRUE(plan.skipped.empty());
}

TEST_F(InstalledScan, TableOfApplications) {
  // These folders hold no files, yet the cases below expect them in the plan: a cache folder is
  // listed because it exists, not because it has content.
  make_dirs(home.path("Library/Caches/us.zoom.xos"));
  make_dirs(home.path("Library/Caches/org.shared.one"));
  make_dirs(home.path("Library/Application Support/Solo/Cache"));
  // symlink() does not check its target, so nothing has to exist at big. Library/Caches must
  // exist, however, which is why the make_dirs calls come first.
  ASSERT_EQ(::symlink(home.path("big").c_str(), home.path("Library/Caches/com.linky.app").c_str()), 0);
  make_dirs(home.path("Library/Application Support/NoDot/Cache"));
  // This folder exists so that an identifier without a dot would have something to match. The
  // no_dot case still expects only the folder found through the name.
  make_dirs(home.path("Library/Caches/no_dot"));

  // The risk is compared for the items found, so in the cases with an empty path list its value
  // has no effect.
  struct Case {
    std::vector<AppDto> apps;
    std::vector<std::string> paths;
    RiskLevel risk;
  } cases[] = {
      // A messaging name makes every item caution.
      {{{"us.zoom.xos", "Zoom Workplace"}}, {"Library/Caches/us.zoom.xos"}, RiskLevel::caution},
      // Two applications reaching one folder: reported once, for the first.
      {{{"org.shared.one", "One"}, {"org.shared.one", "Two"}}, {"Library/Caches/org.shared.one"}, RiskLevel::safe},
      // No bundle identifier: only the name folders.
      {{{"", "Solo"}}, {"Library/Application Support/Solo/Cache"}, RiskLevel::safe},
      // A link is no item; the folder it leads to counts as seen.
      {{{"com.linky.app", "Linky"}}, {}, RiskLevel::safe},
      // An identifier that is not reverse-DNS fills no template.
      {{{"no_dot", "NoDot"}}, {"Library/Application Support/NoDot/Cache"}, RiskLevel::safe},
      // Names that are not one path component fill no template.
      {{{"", ".."}, {"", "../big"}, {"", "a/b"}}, {}, RiskLevel::safe},
      {{}, {}, RiskLevel::safe},
  };
  for (const Case& c : cases) {
    Plan plan = scan(c.apps);
    // The label falls back to an empty text because the last case has no applications, and apps[0]
    // on an empty vector is undefined behaviour.
    EXPECT_EQ(rel_paths(plan), c.paths) << (c.apps.empty() ? "" : c.apps[0].name);
    for (const ScanItem& item : plan.items) EXPECT_EQ(item.risk, c.risk) << item.path;
    EXPECT_TRUE(plan.skipped.empty());
  }
}

// The order of the applications matters. The first one's candidate is itself a link, so it is not
// listed, but the folder it resolves to is marked as seen. When the second application reaches
// that same folder directly, it is taken for a repeat, and the plan stays empty.
TEST_F(InstalledScan, LinkTargetCountsAsSeenForLaterApplications) {
  make_dirs(home.path("Library/Caches/com.real.app"));
  ASSERT_EQ(::symlink(home.path("Library/Caches/com.real.app").c_str(),
                      home.path("Library/Caches/com.link.app").c_str()), 0);
  Plan plan = scan({{"com.link.app", "L"}, {"com.real.app", "R"}});
  EXPECT_TRUE(plan.items.empty());
}

// A candidate whose folder, resolved, leaves the home folder is not offered:
// a linked application-support folder or group container must not turn
// folders elsewhere into "user" caches. Links that stay inside home are fine.
TEST_F(InstalledScan, CandidatesBehindLinksOutOfHomeAreNotOffered) {
  // A second temporary directory stands for a place outside home. It gets real cache files, so an
  // empty result for Out comes from where the links lead and not from missing folders.
  testing::TempDir outside;
  write_file(outside.path("support/Code Cache/x"), 4096);
  write_file(outside.path("group/Library/Caches/gc"), 4096);
  write_file(home.path("elsewhere/Code Cache/y"), 4096);
  write_file(home.path("elsewhere-group/Library/Caches/g"), 4096);
  // The links are created directly inside these two folders, and symlink() fails when the parent
  // is missing.
  make_dirs(home.path("Library/Application Support"));
  make_dirs(home.path("Library/Group Containers"));
  struct Link {
    std::string at;      // relative to home
    std::string target;  // absolute
  } links[] = {
      {"Library/Application Support/Out", outside.path("support")},
      {"Library/Group Containers/ABCDE12345.com.acme.Out", outside.path("group")},
      {"Library/Application Support/In", home.path("elsewhere")},
      {"Library/Group Containers/ABCDE12345.com.acme.In", home.path("elsewhere-group")},
  };
  for (const Link& l : links) ASSERT_EQ(::symlink(l.target.c_str(), home.path(l.at).c_str()), 0) << l.at;

  EXPECT_TRUE(scan({{"com.acme.Out", "Out"}}).items.empty());
  // Here the link is a parent of the candidate and not the candidate itself, so the item is
  // offered. Its path keeps the name it was reached by, In/Code Cache, and not the resolved
  // elsewhere/Code Cache.
  EXPECT_EQ(rel_paths(scan({{"com.acme.In", "In"}})),
            (std::vector<std::string>{"Library/Group Containers/ABCDE12345.com.acme.In/Library/Caches",
                                      "Library/Application Support/In/Code Cache"}));
}

TEST_F(InstalledScan, WithoutSizesAndOverBudget) {
  write_file(home.path("Library/Caches/com.acme.Harbor/c.bin"), 4096);
  Plan plan = scan({{"com.acme.Harbor", "Harbor"}}, false);
  ASSERT_EQ(plan.items.size(), 1u);
  // Switching sizes off changes only the number: the item is still listed, with 0 bytes, although
  // c.bin holds 4096.
  EXPECT_EQ(plan.items[0].bytes, 0u);

  ScanOptions o = options();
  // With no time to spend, the scan returns an empty plan and one line saying so, although the
  // folder found by the first scan is still there. A caller can thus tell an expired budget from a
  // home without caches.
  o.budget = std::chrono::nanoseconds(0);
  ::usleep(1000);
  Plan late = scan_installed({{"com.acme.Harbor", "Harbor"}}, o);
  EXPECT_TRUE(late.items.empty());
  EXPECT_EQ(late.skipped, std::vector<std::string>{"已安装 App 模板扫描超出预算"});
}

TEST_F(InstalledScan, UnreadableInsideIsCautionWithALine) {
  write_file(home.path("Library/Caches/com.acme.Sealed/ok.bin"), 4096);
  write_file(home.path("Library/Caches/com.acme.Sealed/secret/x"), 4096);
  ::chmod(home.path("Library/Caches/com.acme.Sealed/secret").c_str(), 0);
  const std::string h = home.home();
  // Mode 0 does not stop root, so the scan runs through run_as_nobody to meet a real permission
  // error. The callback hands back only an int, so all checks are folded into it: 0 when they
  // hold, 1 otherwise.
  const int rc = testing::run_as_nobody([h] {
    ScanOptions o = ScanOptions::defaults();
    o.home = h;
    Plan plan = scan_installed({{"com.acme.Sealed", "Sealed"}}, o);
    const std::string path = h + "/Library/Caches/com.acme.Sealed";
    // One sealed subfolder does not remove the item. It raises the risk from safe to caution,
    // extends the note, counts 1 in unreadable and adds one skipped line, which names the cache
    // folder and not the secret folder inside it.
    bool ok = plan.items.size() == 1 && plan.items[0].risk == RiskLevel::caution &&
              plan.items[0].note == "Sealed · 缓存目录 · 读不到（权限不足）" &&
              plan.skipped == std::vector<std::string>{"权限不足：" + path} && plan.unreadable == 1;
    return ok ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

// A home this process may not search gives one line, however many
// applications and candidate locations there are.
TEST_F(InstalledScan, AnUnreadableHomeIsOneLine) {
  // The mode goes back to 0755 once the scan has returned and before the result is checked, so a
  // failed expectation does not leave home closed.
  ASSERT_EQ(::chmod(home.home().c_str(), 0), 0);
  const std::string h = home.home();
  const int rc = testing::run_as_nobody([h] {
    ScanOptions o = ScanOptions::defaults();
    o.home = h;
    const Plan plan = scan_installed(
        {{"com.acme.Harbor", "Harbor"}, {"com.acme.Sealed", "Sealed"}, {"org.example.Other", "Other"}}, o);
    // The conditional operator binds more loosely than && and ==, so 0 is returned only when the
    // item list is empty and the skipped list is exactly this one line.
    return plan.items.empty() && plan.skipped == std::vector<std::string>{"无法读取主目录 " + h + "：权限不足"} ? 0 : 1;
  });
  ::chmod(home.home().c_str(), 0755);
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace vesk::installed
