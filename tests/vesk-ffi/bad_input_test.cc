// Every export against hostile arguments: each must answer (an error reply,
// a refusing verdict, or an empty but valid reply), never crash, never leak
// (this runs under AddressSanitizer in CI), never return NULL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "vesk.h"

namespace {

using vesk::testing::FakeHome;
using vesk::testing::ScopedEnv;

struct Input {
  const char* name;
  const char* text;  // may be NULL
};

std::vector<std::string>& storage() {
  static std::vector<std::string> s;
  return s;
}

std::vector<Input> bad_inputs() {
  auto& s = storage();
  if (s.empty()) {
    s.push_back("");
    s.push_back("\xff\xfe{\"paths\":[]}");
    s.push_back("{\"paths\":[\"/tmp/x\"");  // truncated
    s.push_back(std::string(100000, '['));
    s.push_back(std::string(100000, '{') + std::string(100000, '}'));
    s.push_back("{\"paths\":[\"" + std::string(512 << 10, 'a') + "\"]}");  // huge text member
    s.push_back("/" + std::string(512 << 10, 'b'));                         // huge plain path
    s.push_back("{\"budgetMs\":1e400,\"plan\":{\"items\":[{}]},\"ruleId\":\"\\u0000\\\"\"}");
    s.push_back("\"\\ud800\"");
    s.push_back("{\"root\":\"/\\u0000/etc\",\"path\":\"/etc\\u0000x\",\"paths\":[\"\\u0000\"]}");
  }
  return {{"NULL", nullptr},          {"empty", s[0].c_str()},  {"non-UTF-8", s[1].c_str()},
          {"truncated", s[2].c_str()}, {"deep arrays", s[3].c_str()}, {"deep objects", s[4].c_str()},
          {"huge request", s[5].c_str()}, {"huge path", s[6].c_str()}, {"odd members", s[7].c_str()},
          {"lone surrogate", s[8].c_str()}, {"embedded NUL", s[9].c_str()}};
}

// Takes the reply, checks it is one JSON value and frees it.
nlohmann::json take(char* reply, const std::string& what) {
  EXPECT_NE(reply, nullptr) << what;
  if (reply == nullptr) return nullptr;
  const std::string text = reply;
  vesk_free_string(reply);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(j.is_discarded()) << what << ": " << text.substr(0, 200);
  return j;
}

bool is_error_reply(const nlohmann::json& j) {
  return j.is_object() && j.size() == 1 && j.contains("error") && j["error"].is_string();
}

class BadInput : public ::testing::Test {
 protected:
  FakeHome home_;
  ScopedEnv env_{"HOME", home_.home()};
};

TEST_F(BadInput, JsonRequestExportsAnswerAnErrorReply) {
  const std::vector<std::pair<const char*, std::function<char*(const char*)>>> exports = {
      {"vesk_scan_json", vesk_scan_json},
      {"vesk_scan_children_json", vesk_scan_children_json},
      {"vesk_scan_targets_json", vesk_scan_targets_json},
      {"vesk_scan_targets_with_progress",
       [](const char* r) { return vesk_scan_targets_with_progress(r, nullptr, nullptr); }},
      {"vesk_scan_installed_json", vesk_scan_installed_json},
      {"vesk_scan_system_json", vesk_scan_system_json},
      {"vesk_plan_rule_execution_json", vesk_plan_rule_execution_json},
      {"vesk_plan_execution_json", vesk_plan_execution_json},
      {"vesk_recheck_json", vesk_recheck_json},
      {"vesk_scan_app_json", vesk_scan_app_json},
  };
  for (const auto& [name, fn] : exports) {
    for (const Input& in : bad_inputs()) {
      const std::string what = std::string(name) + " with " + in.name;
      const nlohmann::json j = take(fn(in.text), what);
      // A request that happens to be readable (the last two) may get a
      // normal reply; everything else must be refused as a request.
      if (std::string(in.name) == "odd members" || std::string(in.name) == "embedded NUL" ||
          std::string(in.name) == "huge request") {
        continue;
      }
      EXPECT_TRUE(is_error_reply(j)) << what << ": " << j.dump().substr(0, 200);
    }
  }
}

TEST_F(BadInput, PlainTextExportsAnswerValidJson) {
  const std::vector<std::pair<const char*, std::function<char*(const char*)>>> exports = {
      {"vesk_validate_path", vesk_validate_path},
      {"vesk_protection_check", vesk_protection_check},
      {"vesk_index_list_json", vesk_index_list_json},
      {"vesk_name_variants", vesk_name_variants},
      {"vesk_candidate_paths(x, bad)", [](const char* a) { return vesk_candidate_paths("com.example.app", a); }},
      {"vesk_candidate_paths(bad, x)", [](const char* a) { return vesk_candidate_paths(a, "Example"); }},
      {"vesk_candidate_paths(bad, bad)", [](const char* a) { return vesk_candidate_paths(a, a); }},
  };
  for (const auto& [name, fn] : exports) {
    for (const Input& in : bad_inputs()) {
      const std::string what = std::string(name) + " with " + in.name;
      const nlohmann::json j = take(fn(in.text), what);
      if (std::string(name) == "vesk_validate_path" && j.contains("deletable")) {
        // None of these is a path anyone may delete, except the huge path,
        // which is a legal (if absurd) absolute path the gate may judge.
        if (std::string(in.name) != "huge path") {
          EXPECT_FALSE(j["deletable"].get<bool>()) << what << ": " << j.dump().substr(0, 200);
        }
      }
    }
  }
  vesk_index_stop();
}

TEST_F(BadInput, NoArgumentExportsAndSizes) {
  for (int i = 0; i < 2; ++i) {
    char* v = vesk_version();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "0.1.0");
    vesk_free_string(v);
    take(vesk_target_apps_json(), "vesk_target_apps_json");
    take(vesk_system_rules_json(), "vesk_system_rules_json");
    vesk_index_stop();
    vesk_free_string(nullptr);
  }
  for (const Input& in : bad_inputs()) {
    if (std::string(in.name) == "huge path") continue;  // a legal path: 0 because missing
    EXPECT_EQ(vesk_dir_size_kb(in.text), 0u) << in.name;
  }
}

TEST_F(BadInput, ExportsStillAnswerWithoutAnyUsableHome) {
  ScopedEnv no_home("HOME", std::string("not/absolute"));
  take(vesk_scan_json("{\"paths\":[\"/tmp\"]}"), "scan without home");
  take(vesk_validate_path("/tmp/x"), "validate without home");
}

}  // namespace
