/*
 * Checks how a bundle identifier is sorted into a protection level, which vendor is named for it,
 * and the fixed texts for each level. The level and the vendor are looked up by separate calls, so
 * one table drives both and also ties them together. An identifier without a level is an ordinary
 * application that protection does not hold back.
 */
#include "protect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk::protect {
namespace {

// One identifier with both expected answers. An empty optional means that no protection applies or
// that no vendor is named, which differs from an empty string.
struct Case {
  const char* id;
  std::optional<Level> level;
  std::optional<std::string_view> vendor;
};

// The near misses matter as much as the matches, since a looser comparison would protect ordinary
// applications. "com.cisco.webex" shows that sharing a vendor's first parts is not enough, and
// "com.microsoft.vscode" that case counts. Different prefixes may lead to one vendor, as both Jamf
// rows do.
TEST(Protect, ClassifiesBundleIdentifiers) {
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"com.apple.finder", Level::system_critical, std::nullopt},
      {"com.apple.Settings", Level::system_critical, std::nullopt},
      {"com.apple.Terminal", Level::system_critical, std::nullopt},
      // Exact match only, byte for byte.
      {"com.apple.Finder", std::nullopt, std::nullopt},
      {"com.apple.finder.extra", std::nullopt, std::nullopt},
      {"com.apple.Safar", std::nullopt, std::nullopt},
      // Apple's installable tools are never protected.
      {"com.apple.dt.Xcode", std::nullopt, std::nullopt},
      {"com.apple.iWork.Pages", std::nullopt, std::nullopt},
      {"com.apple.FinalCut", std::nullopt, std::nullopt},
      {"com.apple.logic10", std::nullopt, std::nullopt},
      {"com.apple.server.x", std::nullopt, std::nullopt},
      {"com.crowdstrike.falcon.Agent", Level::vendor_managed, "CrowdStrike"},
      {"com.eset.remoteadministrator", Level::vendor_managed, "ESET"},
      {"com.jamf.protect", Level::vendor_managed, "Jamf"},
      {"com.jamfsoftware.selfservice", Level::vendor_managed, "Jamf"},
      {"com.sentinel-labs.x", Level::vendor_managed, "SentinelOne"},
      {"com.sentinelone.x", Level::vendor_managed, "SentinelOne"},
      {"com.paloaltonetworks.GlobalProtect", Level::vendor_managed, "GlobalProtect"},
      {"com.cisco.secureclient.gui", Level::vendor_managed, "Cisco"},
      {"com.cisco.anyconnect", Level::vendor_managed, "Cisco"},
      {"com.cisco.webex", std::nullopt, std::nullopt},
      {"com.crowdstrike", std::nullopt, std::nullopt},  // prefix needs its dot
      {"im.rime.inputmethod.Squirrel", Level::sensitive_data, std::nullopt},
      {"com.1password.1password", Level::sensitive_data, std::nullopt},
      {"com.jetbrains.intellij", Level::sensitive_data, std::nullopt},
      {"com.microsoft.VSCodeInsiders", Level::sensitive_data, std::nullopt},
      {"com.microsoft.vscode", std::nullopt, std::nullopt},
      {"com.daisydiskapp.DaisyDiskStandAlone", Level::sensitive_data, std::nullopt},
      {"org.mozilla.firefox", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Both sides are optionals, so an unexpected level fails just as a missing one does.
    EXPECT_EQ(check(c.id), c.level) << c.id;
    EXPECT_EQ(vendor(c.id), c.vendor) << c.id;
    // A vendor is named exactly for vendor-managed applications.
    EXPECT_EQ(vendor(c.id).has_value(), check(c.id) == Level::vendor_managed) << c.id;
  }
}

// These are C strings, so they are compared by content; EXPECT_EQ would compare the pointers.
TEST(Protect, LevelNamesAndMessages) {
  EXPECT_STREQ(level_name(Level::system_critical), "system_critical");
  EXPECT_STREQ(level_name(Level::vendor_managed), "vendor_managed");
  EXPECT_STREQ(level_name(Level::sensitive_data), "sensitive_data");
  EXPECT_STREQ(level_message(Level::system_critical), "系统关键组件，已跳过");
  EXPECT_STREQ(level_message(Level::vendor_managed), "厂商托管的 EDR/MDM，请使用官方卸载器");
  // The application scan puts this same text after the name and identifier in its skipped note, so
  // a change of wording here also breaks the scan's expectation for 1Password.
  EXPECT_STREQ(level_message(Level::sensitive_data), "含敏感数据，已跳过");
}

}  // namespace
}  // namespace vesk::protect
