// targets: the built-in table of well-known cache, log and support locations
// below the home folder, the scan of table rows, and the full clean scan that
// starts from the table and adds what no row names.
//
// Contract:
//  - The table is a constant, sorted by path in byte order, with no two rows
//    sharing a path. Only `safe` rows are ever scanned; the others exist so
//    that their group names are listed by target_app_names().
//  - Scans never follow symbolic links, never list one folder twice in a plan
//    and hand every candidate to make_item(), so every item passed the path
//    gate. Missing locations leave no trace; problems a person could act on
//    leave one skipped line.
//  - Everything runs on the calling thread; the table is shared read-only.
#ifndef VESK_CORE_TARGETS_H_
#define VESK_CORE_TARGETS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "scan.h"

namespace vesk::targets {

struct TargetRow {
  const char* path;   // relative to the home folder, joined literally
  const char* group;  // application or tool the row belongs to
  TargetKind kind;
  RiskLevel risk;
  bool home_scoped;   // the joined path must lie inside home unless
                      // include_system is set
};

// The whole built-in table: 371 rows in path byte order.
std::span<const TargetRow> table();

// The home-folder environment of the leftover exports.
struct TargetEnv {
  std::string home;  // empty when no usable home folder is known
  static TargetEnv from_env();
};

// The rows whose group equals `group` byte for byte, in table order, of every
// risk. Unknown groups give an empty list.
std::vector<const TargetRow*> rows_of_group(std::string_view group);

// Every `safe` row, in table order.
std::vector<const TargetRow*> safe_rows();

// The distinct group names of all rows, in byte order.
std::vector<std::string> target_app_names();

// Scans the given rows below `home`. Items come in row order; the overall
// budget is tested before each row.
Plan scan_targets(std::span<const TargetRow* const> rows, const std::string& home,
                  const ScanOptions& options);

// Path helpers shared by the scans. Components compare as a path library
// sees them: repeated slashes count once and "." steps vanish.
// `rel` joined below `base`; an empty base leaves `rel` relative.
std::string join(std::string_view base, std::string_view rel);
// Whether two paths are equal or one lies inside the other.
bool related(std::string_view a, std::string_view b);
// Whether a name from outside may fill a path template: non-empty, not "."
// or "..", no "/", NUL or control character. Anything else could walk the
// template out of its folder.
bool is_one_component(std::string_view name);

// A folder's entries without "." and "..", in listing order. False with
// errno set when the folder cannot be opened.
struct DirEntry {
  std::string name;
  unsigned char type;  // d_type, DT_UNKNOWN when the file system gives none
};
bool list_dir(const std::string& dir, std::vector<DirEntry>& out);

// Full clean scan: the safe rows, then chat media, update leftovers, unlisted
// cache folders, ~/.cache entries, simulators, Node versions, build products,
// the package-manager cache and old logs. Only the table stage honours the
// budget. One folder is offered once, however many names reach it, and no
// item lies inside another.
Plan scan_clean(const std::string& home, const ScanOptions& options);

// Stages of the full clean scan, exposed for their own tests. `known` holds
// the paths already in the plan; entries related to any of them, as written
// or where they really lie, are left out. `seen`, when given, holds the
// (device, inode) of everything offered so far: an entry already in it is
// left out, every other one is added.
Plan scan_unlisted_cache_dirs(const std::string& home, const ScanOptions& options,
                              const std::vector<std::string>& known,
                              IdentitySet* seen = nullptr);
Plan scan_unlisted_entries(const std::string& folder, TargetKind kind,
                           const std::string& note, const ScanOptions& options,
                           const std::vector<std::string>& known, bool include_files,
                           IdentitySet* seen = nullptr);
// Logs no running program still writes: the last session's X log
// (~/.xsession-errors.old), the entries of npm's and VS Code's log folders
// and each ~/.local/state/<app>/log, the last three only when nothing below
// them was written for 7 days.
Plan scan_old_logs(const std::string& home, const ScanOptions& options,
                   const std::vector<std::string>& known, IdentitySet* seen = nullptr);
Plan scan_simulator_assets(const std::string& home, const ScanOptions& options,
                           const std::vector<std::string>& known,
                           IdentitySet* seen = nullptr);

}  // namespace vesk::targets

#endif  // VESK_CORE_TARGETS_H_
