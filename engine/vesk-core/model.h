// model: the records every part of the cleaning engine shares.
// Plain values with no behaviour; their JSON forms live in json.h.
// Thread safety: plain data, no shared state.
#ifndef VESK_CORE_MODEL_H_
#define VESK_CORE_MODEL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_set>
#include <vector>

namespace vesk {

// The category of data an item belongs to. The order is the declaration
// order of the JSON contract; names are the JSON forms (kind_name()).
enum class TargetKind : uint8_t {
  app_support,
  cache,
  log,
  preference,
  saved_state,
  container,
  group_container,
  web_kit,
  http_storage,
  cookie,
  app_script,
  launch_agent,
  launch_daemon,
  login_item,
  plugin,
  dot_config,
  system_support,
  external_volume,
  unknown,
};
inline constexpr int kTargetKindCount = 19;

// Where an item was found.
enum class Root : uint8_t { user, system, external };

// Ordered from least to most dangerous: comparisons with < are meaningful.
enum class RiskLevel : uint8_t { safe, caution, dangerous };

// File identity of a path when it was scanned, from its own status (no
// final symlink followed). On Linux st_dev is already unsigned 64-bit and is
// used as it is; values above 2^53 must survive JSON unchanged.
struct Identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  // Nanoseconds since 1970 of the file's birth (or, where the file system
  // keeps none, its last status change) when a caller listed it: a file
  // made later under a freed inode number differs here. The engine's own
  // scans record the birth time where the file system keeps one (never the
  // change time); a caller's is carried through a plan unchanged.
  std::optional<uint64_t> born;
  bool operator==(const Identity&) const = default;
};

// For sets of the files one scan has already seen, whatever path reached them.
struct IdentityHash {
  size_t operator()(const Identity& id) const noexcept {
    return std::hash<uint64_t>()(id.ino * 0x9E3779B97F4A7C15ull ^ id.dev);
  }
};
using IdentitySet = std::unordered_set<Identity, IdentityHash>;

struct ScanItem {
  std::string path;   // absolute path, raw bytes
  uint64_t bytes = 0; // 0 when the scan did not measure sizes
  TargetKind kind = TargetKind::cache;
  Root root = Root::user;
  RiskLevel risk = RiskLevel::safe;
  std::string note;   // usually the verdict's reason ("ok" or Chinese text)
  std::optional<Identity> identity;  // JSON key left out when absent
};

// The reply of every scan that yields items.
struct Plan {
  std::vector<ScanItem> items;
  std::vector<std::string> skipped;  // one human-readable line per pass-over
  // Of those, the paths the system refused to read (EACCES, EPERM): the
  // count callers act on, so they never read it out of the lines. JSON key
  // "unreadable", left out when 0.
  uint64_t unreadable = 0;
};

// The answer of the path gate for one path.
struct Verdict {
  bool deletable = false;
  RiskLevel risk = RiskLevel::dangerous;
  std::string reason;  // "ok" for an unobjectionable path
};

// One leftover path proposed for an application.
struct Candidate {
  std::string path;
  TargetKind kind = TargetKind::unknown;
  Root root = Root::user;
  std::string matched_by;
};

const char* kind_name(TargetKind k);
const char* root_name(Root r);
const char* risk_name(RiskLevel r);

// Exact, case-sensitive match against the nineteen kind names; anything
// else (the empty text included) is `cache`. Never fails.
TargetKind parse_kind(std::string_view text);

}  // namespace vesk

#endif  // VESK_CORE_MODEL_H_
