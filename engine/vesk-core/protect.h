// protect: which applications the uninstaller and the leftover scan must
// never take apart: core system applications, security and device-management
// software that must be removed with its vendor's own tool, and applications
// whose data is sensitive.
//
// Comparisons are byte-wise and case-sensitive. Pure functions over constant
// tables; every function may be called concurrently.
#ifndef VESK_CORE_PROTECT_H_
#define VESK_CORE_PROTECT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::protect {

enum class Level : uint8_t { system_critical, vendor_managed, sensitive_data };

// JSON form: "system_critical", "vendor_managed", "sensitive_data".
const char* level_name(Level level);
// Skipped-line message of the application scan, e.g. "含敏感数据，已跳过".
const char* level_message(Level level);

// The protection level of a bundle identifier, or none. Never fails.
std::optional<Level> check(std::string_view bundle_id);

// The security vendor whose prefixes the identifier begins with ("ESET",
// "Jamf", "CrowdStrike", ...), or none. Independent of check().
std::optional<std::string_view> vendor(std::string_view bundle_id);

// Reply of vesk_protection_check: level and vendor are written as null when
// absent, never left out.
struct Protection {
  std::optional<Level> level;
  std::optional<std::string_view> vendor;  // points into the constant table
};

// check() and vendor() of one identifier.
Protection protection(std::string_view bundle_id);

// {"protected":…,"level":…,"vendor":…}
std::string to_json(const Protection& p);

}  // namespace vesk::protect

#endif  // VESK_CORE_PROTECT_H_
