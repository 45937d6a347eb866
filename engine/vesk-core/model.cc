/*
 * Maps the model's enums to their text names, and kind names back to the enum through the same
 * table.
 */
#include "model.h"

#include <string_view>

namespace vesk {

namespace {
// Indexed by enum value, so the order must match TargetKind: cookie is 9 and so is its name. A
// missing entry would leave a null pointer at the end.
constexpr const char* kKindNames[kTargetKindCount] = {
    "app_support",  "cache",          "log",          "preference",
    "saved_state",  "container",      "group_container", "web_kit",
    "http_storage", "cookie",         "app_script",   "launch_agent",
    "launch_daemon", "login_item",    "plugin",       "dot_config",
    "system_support", "external_volume", "unknown",
};
}  // namespace

const char* kind_name(TargetKind k) { return kKindNames[static_cast<int>(k)]; }

const char* root_name(Root r) {
  switch (r) {
    case Root::user: return "user";
    case Root::system: return "system";
    case Root::external: return "external";
  }
  return "user";
}

const char* risk_name(RiskLevel r) {
  switch (r) {
    case RiskLevel::safe: return "safe";
    case RiskLevel::caution: return "caution";
    case RiskLevel::dangerous: return "dangerous";
  }
  // Reached only by a value outside the enum, which is reported as the highest risk.
  return "dangerous";
}

TargetKind parse_kind(std::string_view text) {
  for (int i = 0; i < kTargetKindCount; ++i) {
    if (text == kKindNames[i]) return static_cast<TargetKind>(i);
  }
  return TargetKind::cache;
}

}  // namespace vesk
