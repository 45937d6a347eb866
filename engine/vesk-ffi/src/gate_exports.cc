// The gate's exports: the path verdict, the protection check, name variants,
// execution plans and re-checks. Each reads its argument, calls one vesk-core
// function and writes the reply; the decisions live in vesk-core.
#include <optional>
#include <string>

#include "adapter.h"
#include "execute.h"
#include "json.h"
#include "naming.h"
#include "protect.h"
#include "safety.h"
#include "vesk.h"

extern "C" {

char* vesk_validate_path(const char* path) {
  return vesk::ffi::reply([&] {
    const std::string p = vesk::ffi::arg_text(path);
    if (p.empty()) return vesk::json::to_json(vesk::Verdict{false, vesk::RiskLevel::dangerous, "路径为空"});
    // No usable home folder: no homes make the gate refuse the path.
    return vesk::json::to_json(
        vesk::validate_with_homes(p, vesk::safety::request_homes(std::nullopt)));
  });
}

char* vesk_protection_check(const char* bundleId) {
  return vesk::ffi::reply([&] {
    return vesk::protect::to_json(vesk::protect::protection(vesk::ffi::arg_text(bundleId)));
  });
}

char* vesk_name_variants(const char* appName) {
  return vesk::ffi::reply([&] {
    return vesk::json::to_json(vesk::naming::variants(vesk::ffi::arg_text(appName)));
  });
}

char* vesk_plan_execution_json(const char* request) {
  return vesk::ffi::reply([&] {
    vesk::json::Reader r(vesk::ffi::arg_text(request));
    vesk::ExecRequest req;
    read_value(r, r.root(), req);
    if (!r.ok()) return r.error_reply();
    return vesk::to_json(vesk::execute::plan_execution(req));
  });
}

char* vesk_recheck_json(const char* request) {
  return vesk::ffi::reply([&] {
    vesk::json::Reader r(vesk::ffi::arg_text(request));
    vesk::RecheckRequest req;
    read_value(r, r.root(), req);
    if (!r.ok()) return r.error_reply();
    return vesk::to_json(vesk::execute::recheck(req));
  });
}

}  // extern "C"
