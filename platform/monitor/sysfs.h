// sysfs: small helpers for the readers of kernel text files. A file that
// cannot be read reads as absent; nothing throws.
#ifndef VESK_PLATFORM_MONITOR_SYSFS_H_
#define VESK_PLATFORM_MONITOR_SYSFS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform::monitor {

// root + "/" + relative, without doubling the slash.
std::string joinPath(const std::string& root, std::string_view relative);
// Whole file, at most 4 MiB (kernel files are small; this bounds a fixture
// or a broken file).
std::optional<std::string> readText(const std::string& path);
// First line without surrounding white space.
std::optional<std::string> readLine(const std::string& path);
std::optional<int64_t> readInteger(const std::string& path);
std::optional<double> parseNumber(std::string_view text);
std::optional<int64_t> parseInteger(std::string_view text);
// Entry names of a folder (links included), in natural order so that
// "hwmon10" follows "hwmon9"; empty when it cannot be listed.
std::vector<std::string> listFolder(const std::string& path);
// The path exists, itself (a dangling link counts).
bool entryExists(const std::string& path);
// Splits at runs of blanks and tabs.
std::vector<std::string_view> splitFields(std::string_view line);
std::vector<std::string_view> splitLines(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_SYSFS_H_
