/*
 * Classifies a bundle identifier by comparing it with constant tables, then writes the outcome as
 * JSON. check() tries the exempt prefixes, the exact core identifiers, the vendor prefixes and the
 * sensitive prefixes in that order, and the first hit decides. protection() pairs that level with
 * a vendor lookup of its own, and to_json() turns the pair into the reply. The tables are the only
 * shared data and are never written.
 */
#include "protect.h"

#include <string_view>

#include "json.h"

namespace vesk::protect {
namespace {

// Apple's own professional and developer tools are ordinary applications
// that users install and remove; they are never protected.
constexpr std::string_view kAppleExempt[] = {
    "com.apple.dt.",       "com.apple.FinalCut", "com.apple.Motion",
    "com.apple.logic",     "com.apple.Compressor", "com.apple.garageband",
    "com.apple.iMovie",    "com.apple.iWork.",   "com.apple.MainStage",
    "com.apple.server.",   "com.apple.Playgrounds",
};

// Matched as whole identifiers, unlike the other tables: "com.apple.finder" is protected, while
// "com.apple.finder.helper" is not covered by this entry.
constexpr std::string_view kCoreApple[] = {
    "com.apple.finder",          "com.apple.dock",
    "com.apple.Safari",          "com.apple.mail",
    "com.apple.SystemSettings",  "com.apple.systempreferences",
    "com.apple.controlcenter",   "com.apple.Spotlight",
    "com.apple.notificationcenterui", "com.apple.loginwindow",
    "com.apple.Preview",         "com.apple.TextEdit",
    "com.apple.Notes",           "com.apple.reminders",
    "com.apple.iCal",            "com.apple.AddressBook",
    "com.apple.Photos",          "com.apple.AppStore",
    "com.apple.calculator",      "com.apple.Dictionary",
    "com.apple.ScreenSharing",   "com.apple.ActivityMonitor",
    "com.apple.Console",         "com.apple.DiskUtility",
    "com.apple.KeychainAccess",  "com.apple.Terminal",
    "com.apple.ScriptEditor2",   "com.apple.FontBook",
    "com.apple.SystemProfiler",  "com.apple.MigrateAssistant",
    "com.apple.BootCampAssistant", "com.apple.Settings",
};

// The second slot serves vendors with two identifier families: "com.jamfsoftware.x" does not begin
// with "com.jamf.", so it needs a prefix of its own.
struct VendorRow {
  std::string_view name;
  std::string_view prefixes[2];  // unused slots are empty
};

// EDR and MDM agents: removing their files by hand leaves a managed machine
// half-enrolled. Table order decides the reported vendor.
constexpr VendorRow kVendors[] = {
    {"ESET", {"com.eset.", {}}},
    {"Jamf", {"com.jamf.", "com.jamfsoftware."}},
    {"CrowdStrike", {"com.crowdstrike.", {}}},
    {"SentinelOne", {"com.sentinelone.", "com.sentinel-labs."}},
    {"GlobalProtect", {"com.paloaltonetworks.", {}}},
    {"Cisco", {"com.cisco.anyconnect", "com.cisco.secureclient"}},
};

// A trailing dot limits an entry to identifiers below that name. An entry without one also matches
// longer names, so "com.microsoft.VSCode" covers "com.microsoft.VSCodeInsiders" too.
constexpr std::string_view kSensitive[] = {
    "com.tencent.inputmethod.", "com.sogou.inputmethod.",
    "com.baidu.inputmethod.",   "im.rime.",
    "com.googlecode.rimeime.",  "com.1password.",
    "com.agilebits.",           "com.lastpass.",
    "com.dashlane.",            "org.keepassx.",
    "org.keepassxc.",           "com.bitwarden.",
    "com.yubico.",              "com.jetbrains.",
    "com.microsoft.VSCode",     "com.sublimetext.",
    "com.macpaw.",              "com.nektony.",
    "com.freemacsoft.AppCleaner", "com.omnigroup.omnidisksweeper",
    "com.daisydiskapp.",
};

bool begins_with(std::string_view id, std::string_view prefix) {
  // An empty prefix must not match: the unused slot in the first vendor row would otherwise claim
  // every identifier.
  return !prefix.empty() && id.size() >= prefix.size() &&
         id.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::system_critical: return "system_critical";
    case Level::vendor_managed: return "vendor_managed";
    case Level::sensitive_data: return "sensitive_data";
  }
  // Reached only for a value outside the enumerators, which is reported as the strictest level.
  // With no default case, compilers can warn when a new level is not handled above.
  return "system_critical";
}

const char* level_message(Level level) {
  switch (level) {
    case Level::system_critical: return "系统关键组件，已跳过";
    case Level::vendor_managed: return "厂商托管的 EDR/MDM，请使用官方卸载器";
    case Level::sensitive_data: return "含敏感数据，已跳过";
  }
  // Same text as the system_critical case; change the two together.
  return "系统关键组件，已跳过";
}

std::optional<Level> check(std::string_view bundle_id) {
  if (bundle_id.empty()) return std::nullopt;
  // Has to run before the other tables, since an exempt prefix ends the search with no level:
  // "com.apple.dt.Xcode" stops here.
  for (auto p : kAppleExempt) {
    if (begins_with(bundle_id, p)) return std::nullopt;
  }
  for (auto id : kCoreApple) {
    if (bundle_id == id) return Level::system_critical;
  }
  if (vendor(bundle_id)) return Level::vendor_managed;
  for (auto p : kSensitive) {
    if (begins_with(bundle_id, p)) return Level::sensitive_data;
  }
  return std::nullopt;
}

std::optional<std::string_view> vendor(std::string_view bundle_id) {
  for (const auto& row : kVendors) {
    for (auto p : row.prefixes) {
      // The returned view points into kVendors, which has static storage, so it stays valid after
      // the call and does not depend on `bundle_id`.
      if (begins_with(bundle_id, p)) return row.name;
    }
  }
  return std::nullopt;
}

Protection protection(std::string_view bundle_id) {
  // With the present tables a vendor appears exactly when the level is vendor_managed, as no
  // vendor prefix overlaps the Apple entries: "com.jamf.agent" gives vendor_managed and "Jamf".
  return Protection{check(bundle_id), vendor(bundle_id)};
}

std::string to_json(const Protection& p) {
  json::Writer w;
  w.begin_object();
  // Derived from the level alone; the vendor does not affect it. An identifier found in no table
  // gives false, then null for both other keys.
  w.key("protected").boolean(p.level.has_value());
  w.key("level");
  if (p.level) {
    w.text(level_name(*p.level));
  } else {
    w.null();
  }
  w.key("vendor");
  if (p.vendor) {
    w.text(*p.vendor);
  } else {
    w.null();
  }
  w.end_object();
  return w.finish();
}

}  // namespace vesk::protect
