// Exports whose engine work is not built yet answer {"error":"internal"}.
// Each export leaves this file when its real adapter is written.
#include <cstdlib>
#include <cstring>

#include "vesk.h"

namespace {
char* internal_error() {
  static const char kText[] = "{\"error\":\"internal\"}";
  char* out = static_cast<char*>(std::malloc(sizeof kText));
  if (out != nullptr) std::memcpy(out, kText, sizeof kText);
  return out;
}
}  // namespace

extern "C" {

char* vesk_index_list_json(const char*) { return internal_error(); }
void vesk_index_stop(void) {}
char* vesk_scan_targets_json(const char*) { return internal_error(); }
char* vesk_scan_targets_with_progress(const char*, vesk_progress_fn, void*) { return internal_error(); }
char* vesk_target_apps_json(void) { return internal_error(); }
char* vesk_scan_installed_json(const char*) { return internal_error(); }
char* vesk_system_rules_json(void) { return internal_error(); }
char* vesk_scan_system_json(const char*) { return internal_error(); }
char* vesk_plan_rule_execution_json(const char*) { return internal_error(); }
char* vesk_candidate_paths(const char*, const char*) { return internal_error(); }
char* vesk_scan_app_json(const char*) { return internal_error(); }

}  // extern "C"
