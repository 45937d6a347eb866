// clean_rules: the fixed system clean rules, the scan that finds what they
// match, and the check that every path handed back for deletion still fits
// its rule.
//
// Contract:
//  - The design's 14 rules, in a fixed order, all outside the home folder and
//    all needing administrator rights to act on; beside them, their Linux
//    forms, which are the rules this system runs (a design rule without a
//    Linux form is absent). Nothing here deletes anything.
//  - What the scan offers, the plan accepts: every found path passes the
//    same verify_target() that the execution plan runs, so a user is never
//    shown bytes that the plan would then refuse. (A path that vanishes in
//    between is still listed, with 0 bytes, and counts as vanished later.)
//  - Walks never follow symbolic links. A rule whose root, or a folder on
//    the way to it, resolves to anything but the root's own text is refused,
//    and so is a path whose resolved parent lies outside that literal root:
//    a link somewhere on the way must not redirect a deletion made as root.
//  - A found path that is not valid UTF-8 is skipped with a skipped line: its
//    repaired text could name another file.
//  - Test builds (VESK_TEST_REROOT) can move every rule root below a folder;
//    release builds cannot, and nothing in the environment can.
//  - Everything runs on the calling thread; the table is a constant.
#ifndef VESK_CORE_CLEAN_RULES_H_
#define VESK_CORE_CLEAN_RULES_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "execute.h"
#include "model.h"

namespace vesk::clean_rules {

// Tests the last path component.
struct NameMatch {
  enum class Type : uint8_t { any, exact, extension, prefix_suffix };
  Type type = Type::any;
  std::span<const std::string_view> names;  // exact names, or extensions without the dot
  std::string_view prefix;                  // prefix_suffix: name starts with prefix
  std::string_view suffix;                  // ... and ends with "." + suffix
};

struct RuleMatcher {
  enum class Type : uint8_t { tree, fixed_path, whole_root };
  Type type = Type::tree;
  std::optional<uint32_t> max_depth;  // tree: components below the root; none = no limit
  std::string_view pattern;           // fixed_path: glob of the parent folder, relative to root
  NameMatch name;                     // tree and fixed_path
};

struct CleanRule {
  RuleMatcher matcher;
  std::optional<uint32_t> age_days;  // minimum age; none = no age test
  std::string_view id;
  std::string_view label;
  std::string_view root;             // as written; see rule_root()
  std::optional<std::string_view> precondition;  // shown, never evaluated
  bool needs_root = true;
};

// The design's 14 rules in their fixed order, with their macOS roots: data
// only, never run here.
std::span<const CleanRule> design_rules();
// The rules this system runs: the Linux forms (downloaded package files,
// crash reports, rotated logs, old temporary files), in table order.
std::span<const CleanRule> rules();
// The rule of rules() with exactly this id, or nullptr.
const CleanRule* find_rule(std::string_view id);
// The folder the rule works under (moved below the test prefix in test builds).
std::string rule_root(const CleanRule& rule);
// Whether the rule's root can be opened for listing right now.
bool root_available(const CleanRule& rule);

#ifdef VESK_TEST_REROOT
// Test builds only: every rule root becomes `prefix` + root. Empty undoes it.
void set_test_root_prefix(std::string prefix);
#endif

// Wall-clock time in nanoseconds since the epoch; a file time outside that
// range counts as absent.
using WallTime = std::chrono::nanoseconds;
WallTime wall_now();

// "?" is one byte but "/", "*" any run without "/", shorter runs first; no
// classes, no escapes. The whole text must be used up.
bool glob_matches(std::string_view pattern, std::string_view text);
// The last component must be valid UTF-8; extensions are case-sensitive and
// a name whose only dot leads has none.
bool name_matches(const NameMatch& test, std::string_view path);
// True without an age limit; false without a time or for a time in the
// future; otherwise whole seconds elapsed >= days * 86400.
bool age_matches(std::optional<uint32_t> age_days, std::optional<WallTime> time, WallTime now);
// The latest modification time of the folder and everything below it
// (links neither count nor are followed); none when the folder is gone.
std::optional<WallTime> newest_mtime(const std::string& folder);

using Deadline = std::chrono::steady_clock::time_point;
// Regular files below `folder` whose path relative to it has at most
// `max_depth` components; "预算耗尽，<folder> 未完全遍历" for every folder whose
// listing the deadline cut short.
void walk_files(const std::string& folder, std::optional<uint32_t> max_depth, uint32_t depth,
                Deadline deadline, std::vector<std::string>& files,
                std::vector<std::string>& skipped);
// The same walk for folders, down to `max_depth` components.
void collect_dirs(const std::string& folder, uint32_t max_depth, uint32_t depth,
                  Deadline deadline, std::vector<std::string>& dirs,
                  std::vector<std::string>& skipped);

struct SystemItem {
  std::string path;
  uint64_t bytes = 0;
  RiskLevel risk = RiskLevel::safe;  // caution for a whole-root rule
  std::string rule_id;
  std::string rule_label;
};

struct RuleSummary {
  const CleanRule* rule = nullptr;
  uint64_t bytes = 0;
  uint64_t count = 0;
  bool available = false;
  std::vector<std::string> skipped;
};

struct SystemScan {
  std::vector<RuleSummary> rules;  // table order, only the rules that ran
  std::vector<SystemItem> items;   // rule by rule, discovery order
  std::vector<std::string> skipped;
  uint64_t total_bytes = 0;
};

// Runs the selected rules (all when `only` is none) with `budget` per rule
// (at least 200 ms).
SystemScan scan_system(const std::optional<std::vector<std::string>>& only,
                       std::chrono::milliseconds budget);
// The same over another table (the design's, in its tests).
SystemScan scan_rules(std::span<const CleanRule> table, const std::optional<std::vector<std::string>>& only,
                      std::chrono::milliseconds budget);

// Accepted with a byte count, or refused with the reason shown to the user.
// Only "路径已不存在" contains "已不存在".
struct Verification {
  bool accepted = false;
  uint64_t bytes = 0;
  std::string refusal;
};
Verification verify_target(const CleanRule& rule, std::string_view path, WallTime now);

// Every path checked against `rule` now; vanished paths are counted, not
// refused. Requests carry no identity.
ExecutionPlan plan_rule_execution(const CleanRule& rule, const std::vector<std::string>& paths);

}  // namespace vesk::clean_rules

#endif  // VESK_CORE_CLEAN_RULES_H_
