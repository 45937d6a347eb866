// The system-rule exports as the front end calls them, on a temporary tree
// standing in for /. Needs a build that can re-root the rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>

#include "clean_rules.h"
#include "fixture.h"
#include "reply.h"
#include "vesk.h"

#ifndef VESK_TEST_REROOT
#error "these tests need a build with -DVESK_TEST_REROOT=ON"
#endif

namespace {

using vesk::testing::TempDir;
using vesk::testing::take;
using vesk::testing::write_file;

// Moves every rule root below a fresh temporary folder for one test.
class RuleExports : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the temporary folder already exists when its path
  // becomes the prefix.
  RuleExports() { vesk::clean_rules::set_test_root_prefix(root.path()); }
  // This body runs before `root` is destroyed, so the prefix is cleared while the folder is still
  // there, and it does not carry over into the next test.
  ~RuleExports() override { vesk::clean_rules::set_test_root_prefix(""); }
  TempDir root;
};

TEST_F(RuleExports, ListTheLinuxRules) {
  vesk::testing::make_dirs(root.path("var/log"));
  const std::string rules = take(vesk_system_rules_json());
  nlohmann::json list = nlohmann::json::parse(rules);
  ASSERT_EQ(list.size(), 4u);
  // Compared as raw text, which pins key order and spacing too. Cutting at the first closing brace
  // works because a rule holds no nested object.
  EXPECT_EQ(rules.substr(0, rules.find('}') + 1),
            "[{\"id\":\"system-cache-files\",\"label\":\"下载的软件包\",\"root\":\"" + root.path() +
                "/var/cache/apt/archives\",\"needsRoot\":true,\"precondition\":null,\"ageDays\":7,"
                "\"available\":false}");
  EXPECT_EQ(list[2]["id"], "system-logs");
  EXPECT_EQ(list[2]["available"], true);  // /var/log exists in this tree
  EXPECT_EQ(list[3]["ageDays"], 30);
}

TEST_F(RuleExports, ScanAndPlanTheSystemRules) {
  const std::string log = root.path("var/log/syslog.1");
  write_file(log, 300);
  // Access and modification time both go back to a billion seconds after the epoch, so an age
  // limit counted in days cannot hold the file back.
  struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), old, 0), 0);

  // An empty `only` selects no rule, as opposed to all of them.
  EXPECT_EQ(take(vesk_scan_system_json("{\"only\":[]}")),
            "{\"rules\":[],\"items\":[],\"skipped\":[],\"totalBytes\":0}");
  // The unknown id adds no rule to the reply, and a budget of 0 does not stop the scan before it
  // finds the file.
  const std::string scan = take(vesk_scan_system_json("{\"only\":[\"system-logs\",\"nope\"],\"budgetMs\":0}"));
  EXPECT_NE(scan.find("\"items\":[{\"path\":\"" + log +
                      "\",\"bytes\":300,\"risk\":\"safe\",\"ruleId\":\"system-logs\",\"ruleLabel\":\"已轮转的系统日志\"}]"),
            std::string::npos)
      << scan;
  // The largest 64-bit budget must give the same reply as 0; a deadline that wrapped round could
  // end the scan early.
  EXPECT_EQ(take(vesk_scan_system_json("{\"only\":[\"system-logs\"],\"budgetMs\":18446744073709551615}")),
            scan);
  nlohmann::json parsed = nlohmann::json::parse(scan);
  EXPECT_EQ(parsed["rules"].size(), 1u);
  EXPECT_EQ(parsed["rules"][0]["count"], 1);
  EXPECT_EQ(parsed["totalBytes"], 300);

  // One path for each outcome: the log exists and is planned, `gone.log.1` lies under the rule's
  // root but was never created and counts as vanished, and `/etc/hosts` is outside the root and is
  // refused. The refusal names the root without the test prefix.
  const std::string request = "{\"ruleId\":\"system-logs\",\"paths\":[\"" + log + "\",\"" +
                              root.path("var/log/gone.log.1") + "\",\"/etc/hosts\"]}";
  EXPECT_EQ(take(vesk_plan_rule_execution_json(request.c_str())),
            "{\"requests\":[{\"path\":\"" + log +
                "\",\"bytes\":300,\"risk\":\"safe\"}],\"refused\":[{\"path\":\"/etc/hosts\",\"reason\":"
                "\"不在规则根 /var/log 之下\"}],\"vanished\":1,\"total_bytes\":300}");
}

}  // namespace
