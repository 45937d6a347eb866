// The scans of the built-in targets, of installed applications, of one
// application's leftovers and of the system rules, with the rule plan.
#include <optional>
#include <string>
#include <vector>

#include "adapter.h"
#include "clean_rules.h"
#include "execute.h"
#include "installed.h"
#include "json.h"
#include "leftovers.h"
#include "naming.h"
#include "scan.h"
#include "targets.h"
#include "vesk.h"

namespace vesk::installed {
// One installed application: both members required, neither may be null.
bool read_value(json::Reader& r, const json::Value& v, AppDto& out) {
  // Kept in AppDto's namespace so that an unqualified read_value() call made elsewhere finds it by
  // argument-dependent lookup.
  json::Object o(r, v);
  o.required("bundleId", out.bundleId);
  o.required("name", out.name);
  return o.ok();
}
}  // namespace vesk::installed

namespace {

using vesk::json::Object;
using vesk::json::Reader;
using vesk::json::Writer;

// The members every scan request may end with, and the options they give.
struct ScanSettings {
  bool include_system = false;
  bool compute_sizes = true;
  // Milliseconds, so a request without budgetMs gets 30 seconds.
  uint64_t budget_ms = 30000;

  // Reads them after the request's own members; a scan without an
  // includeSystem member leaves that key unknown.
  void read(Object& o, bool with_include_system = true) {
    if (with_include_system) o.optional("includeSystem", include_system);
    o.optional("computeSizes", compute_sizes);
    o.optional("budgetMs", budget_ms);
  }

  vesk::ScanOptions options() const {
    // The home folder is not part of any request: options.home stays as defaults() gives it, and
    // the target scans take it from there.
    vesk::ScanOptions options = vesk::ScanOptions::defaults();
    options.budget = vesk::budget_from_ms(budget_ms);
    options.include_system = include_system;
    options.compute_sizes = compute_sizes;
    return options;
  }
};

// Shared body of the plain and the progress export. It catches nothing itself, so it must run
// inside reply().
std::string targets_reply(const char* request) {
  Reader r(vesk::ffi::arg_text(request));
  Object o(r, r.root());
  std::optional<std::string> app;
  ScanSettings settings;
  o.nullable("app", app);
  settings.read(o);
  if (!r.ok()) return r.error_reply();

  const vesk::ScanOptions options = settings.options();
  // Tests presence, not content: {} and {"app":null} run the full clean scan, while {"app":""}
  // looks up a group with an empty name.
  if (app) {
    std::vector<const vesk::targets::TargetRow*> rows = vesk::targets::rows_of_group(*app);
    return vesk::ffi::plan_reply(vesk::targets::scan_targets(rows, options.home, options));
  }
  return vesk::ffi::plan_reply(vesk::targets::scan_clean(options.home, options));
}

// Call it right after key(): it writes exactly one value, null when there is no text, so the
// member is present in every record.
void write_optional_text(Writer& w, const std::optional<std::string_view>& text) {
  if (text) {
    w.text(*text);
  } else {
    w.null();
  }
}

// The members a rule's record starts with, in the rule list and in a scan.
void write_rule_head(Writer& w, const vesk::clean_rules::CleanRule& rule) {
  // The caller opens the object before this call and closes it afterwards, adding its own members
  // in between.
  w.key("id").text(rule.id);
  w.key("label").text(rule.label);
  w.key("root").path(vesk::clean_rules::rule_root(rule));
  w.key("needsRoot").boolean(rule.needs_root);
  w.key("precondition");
  write_optional_text(w, rule.precondition);
}

}  // namespace

extern "C" {

char* vesk_scan_targets_json(const char* request) {
  return vesk::ffi::reply([&] { return targets_reply(request); });
}

char* vesk_scan_targets_with_progress(const char* request, vesk_progress_fn cb, void* ctx) {
  return vesk::ffi::reply([&] {
    // Either way the sink is cleared, and the reported set emptied, on return.
    vesk::ProgressSinkScope scope(cb == nullptr ? vesk::ProgressSink()
                                                : [cb, ctx](uint64_t bytes) { cb(bytes, ctx); });
    // The reply text is built before `scope` is destroyed, so the sink stays installed for the
    // whole scan. It is also removed when the scan throws, before reply() turns the exception into
    // an error text.
    return targets_reply(request);
  });
}

char* vesk_target_apps_json(void) {
  return vesk::ffi::reply([] { return vesk::json::to_json(vesk::targets::target_app_names()); });
}

char* vesk_scan_installed_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    std::vector<vesk::installed::AppDto> apps;
    ScanSettings settings;
    // A request without `apps` is not an error: the scan then runs with an empty list. An entry
    // that lacks bundleId or name does fail the request.
    o.optional("apps", apps);
    settings.read(o, /*with_include_system=*/false);
    if (!r.ok()) return r.error_reply();
    return vesk::ffi::plan_reply(vesk::installed::scan_installed(apps, settings.options()));
  });
}

char* vesk_system_rules_json(void) {
  return vesk::ffi::reply([] {
    Writer w;
    w.begin_array();
    for (const vesk::clean_rules::CleanRule& rule : vesk::clean_rules::rules()) {
      w.begin_object();
      write_rule_head(w, rule);
      w.key("ageDays");
      // A rule without an age limit gets null rather than 0, so readers can tell "no limit" from
      // "zero days".
      if (rule.age_days) {
        w.u64(*rule.age_days);
      } else {
        w.null();
      }
      // Worked out anew on each call, so the answer describes the moment of the call and may
      // differ from a later scan's.
      w.key("available").boolean(vesk::clean_rules::root_available(rule));
      w.end_object();
    }
    w.end_array();
    return w.finish();
  });
}

char* vesk_scan_system_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    // Unsigned here but signed once it becomes std::chrono::milliseconds: without the cap below,
    // 18446744073709551615 would turn into -1 and the budget would be negative.
    uint64_t budget_ms = 30000;
    // Null or a missing member gives nullopt, while [] gives an empty list. The two stay distinct
    // on their way into scan_system().
    std::optional<std::vector<std::string>> only;
    o.optional("budgetMs", budget_ms);
    o.nullable("only", only);
    if (!r.ok()) return r.error_reply();
    // Thirty years is no limit at all, and keeps the deadline arithmetic in range.
    const auto budget = std::chrono::milliseconds(std::min<uint64_t>(budget_ms, 1'000'000'000'000));
    const vesk::clean_rules::SystemScan scan = vesk::clean_rules::scan_system(only, budget);

    Writer w;
    w.begin_object();
    w.key("rules").begin_array();
    for (const vesk::clean_rules::RuleSummary& s : scan.rules) {
      w.begin_object();
      // Dereferenced without a check, so every summary has to point at a rule that is still alive
      // here.
      write_rule_head(w, *s.rule);
      w.key("bytes").u64(s.bytes);
      w.key("count").u64(s.count);
      w.key("available").boolean(s.available);
      // The key stands alone because json::write() is a free function that supplies the value;
      // nothing may be written between the two.
      w.key("skipped");
      vesk::json::write(w, s.skipped);
      w.end_object();
    }
    w.end_array();
    w.key("items").begin_array();
    for (const vesk::clean_rules::SystemItem& item : scan.items) {
      w.begin_object();
      w.key("path").path(item.path);
      w.key("bytes").u64(item.bytes);
      w.key("risk").value(item.risk);
      w.key("ruleId").text(item.rule_id);
      w.key("ruleLabel").text(item.rule_label);
      w.end_object();
    }
    w.end_array();
    // These lines belong to the scan as a whole and stand beside the list that each rule carries.
    w.key("skipped");
    vesk::json::write(w, scan.skipped);
    // Taken from the scan, not added up from the items written above, so a change to what is
    // written here does not alter the total.
    w.key("totalBytes").u64(scan.total_bytes);
    w.end_object();
    return w.finish();
  });
}

char* vesk_plan_rule_execution_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    std::string rule_id;
    std::vector<std::string> paths;
    o.required("ruleId", rule_id);
    o.required("paths", paths);
    if (!r.ok()) return r.error_reply();
    const vesk::clean_rules::CleanRule* rule = vesk::clean_rules::find_rule(rule_id);
    if (rule == nullptr) {
      // The lookup has already used the id exactly as sent; only the message loses its quotes, so
      // a"b is reported as "unknown rule: ab".
      std::erase(rule_id, '"');
      return vesk::json::error_reply("unknown rule: " + rule_id);
    }
    return vesk::to_json(vesk::clean_rules::plan_rule_execution(*rule, paths));
  });
}

char* vesk_candidate_paths(const char* bundleId, const char* appName) {
  return vesk::ffi::reply([&] {
    const std::string bundle = vesk::ffi::arg_text(bundleId);
    const std::string app = vesk::ffi::arg_text(appName);
    // One usable name is enough: org.example.app with a NULL appName goes on. Only when the bundle
    // id is empty and the app name yields no full form is the answer an empty list, before the
    // home folder is looked up.
    if (bundle.empty() && vesk::naming::forms(app).full.empty()) return std::string("[]");
    // May be empty when no usable home folder is known; it is handed on as it is, not refused
    // here.
    const std::string home = vesk::targets::TargetEnv::from_env().home;
    return vesk::json::to_json(vesk::targets::candidates(home, bundle, app));
  });
}

char* vesk_scan_app_json(const char* request) {
  return vesk::ffi::reply([&] {
    Reader r(vesk::ffi::arg_text(request));
    Object o(r, r.root());
    std::string bundle_id;
    std::string app_name;
    ScanSettings settings;
    // Both names are optional, so a request with neither still parses and reaches scan_app() with
    // two empty texts. There is no early answer here as there is in vesk_candidate_paths().
    o.optional("bundleId", bundle_id);
    o.optional("appName", app_name);
    settings.read(o);
    if (!r.ok()) return r.error_reply();
    return vesk::ffi::plan_reply(
        vesk::targets::scan_app(bundle_id, app_name, settings.options()));
  });
}

}  // extern "C"
