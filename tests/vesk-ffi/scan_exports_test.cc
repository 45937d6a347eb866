// The scan exports as the front end calls them: JSON text in, JSON text out,
// on a temporary macOS-like home. The system rules, which need their roots
// moved below a temporary folder, are in rule_exports_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>

#include "fixture.h"
#include "reply.h"
#include "vesk.h"

namespace {

using vesk::testing::FakeHome;
using vesk::testing::ScopedEnv;
using vesk::testing::write_file;

using vesk::testing::take;

// `parse` throws on malformed text, so a reply that is not JSON fails the test that asked for it.
nlohmann::json json_of(char* reply) { return nlohmann::json::parse(take(reply)); }

class ScanExports : public ::testing::Test {
 protected:
  FakeHome home;
  // Declared after `home` because it reads that member's path. Destruction runs in reverse, so
  // this override ends before the home goes away.
  ScopedEnv env{"HOME", home.home()};
  ScopedEnv debug{"VESK_SCAN_DEBUG", std::nullopt};
};

TEST_F(ScanExports, ListTheirFixedTables) {
  nlohmann::json apps = json_of(vesk_target_apps_json());
  // The size and both end entries are pinned, so a change to the table's length or to either end
  // has to be made here as well.
  ASSERT_EQ(apps.size(), 221u);
  EXPECT_EQ(apps[0], ".bun/install");
  EXPECT_EQ(apps[220], "zoom.us");

}

TEST_F(ScanExports, RefuseUnreadableRequests) {
  // The exports share one signature, so a table can pair each with a bad request: null where a
  // value is needed, a number sent as a string, a missing member, a negative budget, a null
  // pointer, and text after the closing brace.
  struct Case {
    char* (*fn)(const char*);
    const char* request;
  } cases[] = {
      {vesk_scan_targets_json, "{\"includeSystem\":null}"},
      {vesk_scan_targets_json, "{\"budgetMs\":\"30000\"}"},
      {vesk_scan_installed_json, "{\"apps\":[{\"name\":\"x\"}]}"},
      {vesk_scan_installed_json, "{\"apps\":null}"},
      {vesk_scan_system_json, "{\"budgetMs\":-1}"},
      {vesk_scan_system_json, nullptr},
      {vesk_plan_rule_execution_json, "{\"ruleId\":\"system-logs\"}"},
      {vesk_plan_rule_execution_json, "{\"paths\":[]}"},
      {vesk_scan_app_json, "{\"bundleId\":null}"},
      {vesk_scan_app_json, "{} x"},
  };
  for (const Case& c : cases) {
    const std::string reply = take(c.fn(c.request));
    // Only the start is compared, since the detail after it depends on what was wrong with the
    // request.
    EXPECT_TRUE(reply.starts_with("{\"error\":\"invalid request: ")) << reply;
  }
  // This request is well formed, so it gets past parsing and fails on the rule lookup with a
  // different error. The id is echoed with its capitals kept but its quotes dropped:
  // `System-"Logs"` comes back as `System-Logs`.
  EXPECT_EQ(take(vesk_plan_rule_execution_json("{\"ruleId\":\"System-\\\"Logs\\\"\",\"paths\":[]}")),
            "{\"error\":\"unknown rule: System-Logs\"}");
}

// Only installing or clearing the sink empties the set of reported paths: an
// export the callback calls on the same thread must leave it alone, or a
// folder inside one already reported would be counted again.
TEST_F(ScanExports, ExportsCalledFromTheCallbackKeepTheReportedSet) {
  write_file(home.path("Library/Caches/Codex/x.bin"), 8192);
  write_file(home.path("Library/Caches/Codex/Default/d.bin"), 8192);
  const std::string cache = home.path("Library/Caches/Codex");
  using Nested = void (*)(const std::string& path);
  // Lambdas without captures convert to plain function pointers, which lets one array hold them
  // all. Replies that are strings are handed back to `vesk_free_string`; the size call returns no
  // string to free.
  const Nested nested[] = {
      [](const std::string&) { vesk_free_string(vesk_version()); },
      [](const std::string& p) { vesk_free_string(vesk_validate_path(p.c_str())); },
      [](const std::string& p) { vesk_dir_size_kb(p.c_str()); },
      [](const std::string& p) {
        vesk_free_string(vesk_scan_json(("{\"paths\":[\"" + p + "\"],\"computeSizes\":false}").c_str()));
      },
  };
  for (Nested call : nested) {
    // Declared inside the loop, so the counts start from zero for each nested call.
    struct Tally {
      Nested call;
      const std::string* path;
      uint64_t bytes = 0;
      int calls = 0;
    } tally{call, &cache};
    // The callback cannot capture anything if it is to be passed as a C function pointer, so the
    // tally travels through `ctx`.
    auto cb = [](uint64_t bytes, void* ctx) {
      auto* t = static_cast<Tally*>(ctx);
      t->bytes += bytes;
      t->calls++;
      t->call(*t->path);
    };
    take(vesk_scan_targets_with_progress("{\"app\":\"Codex\"}", cb, &tally));
    EXPECT_EQ(tally.calls, 1);  // Codex/Default lies inside Codex
    // The single report covers both files, 8192 + 8192. Had the nested call emptied the set,
    // `Default` would be reported again, giving two calls and 24576 bytes.
    EXPECT_EQ(tally.bytes, 16384u);
  }
}

TEST_F(ScanExports, ScanTargetsByGroupOrWhole) {
  for (const char* sub : {"Cache", "Code Cache", "GPUCache"}) {
    write_file(home.path("Library/Application Support/Slack/") + sub + "/f", 4096);
  }
  write_file(home.path("Library/Caches/Codex/x.bin"), 8192);
  write_file(home.path("Library/Caches/Codex/Default/d.bin"), 8192);

  // With sizes off the three folders are still listed, one item each, but `bytes` stays 0 although
  // each holds a 4096-byte file.
  nlohmann::json slack = json_of(vesk_scan_targets_json("{\"app\":\"Slack\",\"computeSizes\":false}"));
  ASSERT_EQ(slack["items"].size(), 3u);
  EXPECT_EQ(slack["items"][0]["risk"], "caution");
  EXPECT_EQ(slack["items"][0]["bytes"], 0);
  // A group with nothing to list gives empty lists, not an error.
  EXPECT_EQ(take(vesk_scan_targets_json("{\"app\":\"google\"}")), "{\"items\":[],\"skipped\":[]}");

  // A missing `app`, a null `app` and a null callback must all come to the same full scan, byte
  // for byte.
  const std::string whole = take(vesk_scan_targets_json("{}"));
  EXPECT_EQ(take(vesk_scan_targets_json("{\"app\":null}")), whole);
  EXPECT_EQ(take(vesk_scan_targets_with_progress("{}", nullptr, nullptr)), whole);
  // The fixture's name that is not UTF-8 is dropped with a line, the rest stands.
  nlohmann::json plan = nlohmann::json::parse(whole);
  EXPECT_EQ(plan["skipped"].size(), 1u);

  struct Tally {
    uint64_t bytes = 0;
    int calls = 0;
  } tally;
  auto cb = [](uint64_t bytes, void* ctx) {
    auto* t = static_cast<Tally*>(ctx);
    t->bytes += bytes;
    t->calls++;
  };
  // Watching progress must not change the reply. Only the first of the two calls is given the
  // tally, so the counts below come from one scan.
  EXPECT_EQ(take(vesk_scan_targets_with_progress("{\"app\":\"Codex\"}", cb, &tally)),
            take(vesk_scan_targets_json("{\"app\":\"Codex\"}")));
  EXPECT_EQ(tally.calls, 1);  // Codex/Default lies inside Codex
  EXPECT_EQ(tally.bytes, 16384u);

  // Cleared so that the counts of the scan above cannot hide a call made by the next one.
  tally = {};
  // Without sizes there is nothing to report, so the callback stays silent even over the whole
  // home.
  take(vesk_scan_targets_with_progress("{\"computeSizes\":false}", cb, &tally));
  EXPECT_EQ(tally.calls, 0);
}

TEST_F(ScanExports, ScanApplicationsAndTheirLeftovers) {
  // The folder is named exactly after the bundle id, which is what both scans below match it by.
  write_file(home.path("Library/Caches/com.acme.Harbor/c.bin"), 4096);
  nlohmann::json installed = json_of(vesk_scan_installed_json(
      "{\"apps\":[{\"bundleId\":\"com.acme.Harbor\",\"name\":\"Harbor\"}],\"budgetMs\":20000}"));
  ASSERT_EQ(installed["items"].size(), 1u);
  EXPECT_EQ(installed["items"][0]["note"], "Harbor · 缓存目录");
  // Leaving `apps` out is accepted and finds nothing, whereas an explicit null is refused as an
  // invalid request.
  EXPECT_EQ(take(vesk_scan_installed_json("{}")), "{\"items\":[],\"skipped\":[]}");

  nlohmann::json app = json_of(vesk_scan_app_json("{\"bundleId\":\"com.acme.Harbor\",\"appName\":\"Harbor\"}"));
  ASSERT_EQ(app["items"].size(), 1u);
  EXPECT_EQ(app["items"][0]["path"], home.path("Library/Caches/com.acme.Harbor"));

  EXPECT_EQ(take(vesk_candidate_paths(nullptr, nullptr)), "[]");
  // An empty id and a name made only of blanks count as not given, just like the null pointers
  // above.
  EXPECT_EQ(take(vesk_candidate_paths("", " \t ")), "[]");
  const std::string list = take(vesk_candidate_paths("x.y.slack", nullptr));
  // Candidates do not depend on what is on disk: this test creates nothing for `x.y.slack`, yet
  // the id alone yields 21 paths.
  EXPECT_EQ(nlohmann::json::parse(list).size(), 21u);
  EXPECT_TRUE(list.starts_with("[{\"path\":\"" + home.path("Library/Application Support/x.y.slack") +
                               "\",\"kind\":\"app_support\",\"root\":\"user\",\"matched_by\":\"x.y.slack\"}"))
      << list.substr(0, 200);
}

}  // namespace
