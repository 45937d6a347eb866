// scan: what every scan shares: its options, turning one candidate path into
// one ScanItem (gate verdict, size, risk, note), and the per-thread progress
// report; also the two simplest scans (an explicit list of paths, the
// children of one folder), which back vesk_scan_json and
// vesk_scan_children_json.
//
// Contract:
//  - Everything runs on the calling thread; the only state is per thread:
//    the progress sink and the set of paths already reported.
//  - Every item passed validate_with_home(); an empty `home` (no usable home
//    folder) refuses every path.
//  - Budgets are tested with "elapsed strictly greater than budget" on the
//    monotonic clock, between items; each item's own size walk has 3 s.
//
// Thread safety: no locks and no shared state; scans on different threads
// never see each other's sink or reported set.
#ifndef VESK_CORE_SCAN_H_
#define VESK_CORE_SCAN_H_

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "size.h"

namespace vesk {

using ScanClock = std::chrono::steady_clock;

struct ScanOptions {
  // Home folder for the gate and for home-relative locations; empty when no
  // usable home is known (env.h's home_folder()), which refuses every path.
  std::string home;
  std::chrono::nanoseconds budget = std::chrono::seconds(30);      // whole export call
  std::chrono::nanoseconds item_budget = std::chrono::seconds(3);  // one item's size walk
  bool include_system = false;  // also report candidates outside the home folder
  bool compute_sizes = true;    // measure each item with dir_size()

  // The defaults, with `home` read from the environment now.
  static ScanOptions defaults();
};

// A request's budgetMs as a duration: budgetMs / 1000 s + (budgetMs % 1000) ms,
// saturating at the largest duration.
std::chrono::nanoseconds budget_from_ms(uint64_t ms);

// True when more than `budget` has passed since `start`.
bool over_budget(ScanClock::time_point start, std::chrono::nanoseconds budget);

// The (st_dev, st_ino) of a status, st_dev as Linux gives it (unsigned).
Identity identity_of(const struct stat& st);

// `identity` (a caller's status of `path`) with the file's birth time added
// where statx gives one, so that a file made later under a freed inode
// number does not pass for it. Unchanged when there is no birth time, or
// when the file now at `path` is not the one `identity` describes.
std::optional<Identity> with_birth(const std::string& path, std::optional<Identity> identity);

// lstat() of a path held as bytes; false for a path with a NUL inside.
bool lstat_path(const std::string& path, struct stat& st);

// "/" followed by the path's components joined by single slashes (empty and
// "." components left out), as raw bytes: two spellings of one path give one
// text, and a text's proper ancestors are its prefixes ending before a "/".
std::string normal_path(std::string_view path);

// Whether `path` lies at or below `base`, compared component by component
// ("/a/b" is below "/a", "/ab" is not; repeated slashes do not matter).
bool path_within(std::string_view path, std::string_view base);

// The one line a scan gives for a home folder this process may not search
// ("无法读取主目录 <home>：权限不足"): nothing below it can be reached, and
// saying so once beats a line for every location. Nothing when it can be
// searched, or is missing.
std::optional<std::string> unreadable_home_line(const std::string& home);

// One candidate as one item: asks the gate (nothing when it refuses), then,
// when sizes are computed, measures it with item_budget and reports the
// bytes to this thread's progress. A folder that could not be read entirely
// turns the item to caution with the note suffix "（读不到内容，需权限）".
std::optional<ScanItem> make_item(const std::string& path, TargetKind kind, Root root,
                                  std::optional<Identity> identity,
                                  const ScanOptions& options);

// make_item in its two halves, for scans that run many candidates' gates and
// size walks on other threads: finish_item(prepare_item(path)) is make_item.
struct PreparedItem {
  Verdict verdict;  // not deletable when the gate was not asked (no home)
  SizeResult size;  // measured only for a deletable candidate with sizes on
};

// The gate and the size walk; touches no per-thread state, so any thread may
// run it.
PreparedItem prepare_item(const std::string& path, const ScanOptions& options);

// The item from a prepared candidate; reports its bytes to the calling
// thread's progress.
std::optional<ScanItem> finish_item(std::string path, TargetKind kind, Root root,
                                    std::optional<Identity> identity, PreparedItem prepared,
                                    const ScanOptions& options);

// ---- Per-thread progress -----------------------------------------------------

using ProgressSink = std::function<void(uint64_t bytes)>;

// Installs (or, with nullopt, clears) this thread's sink; empties this
// thread's set of reported paths either way. Nothing else empties that set:
// not another export, not one called from inside the sink. A sink must not install a sink
// or start a progress scan itself.
void set_progress_sink(std::optional<ProgressSink> sink);

// Reports one sized item: nothing when the path or one of its ancestors was
// reported on this thread already; otherwise the VESK_SCAN_DEBUG line on
// standard error and one call of the sink with `bytes`.
void report_progress(std::string_view path, uint64_t bytes);

// Installs a sink for its own lifetime and clears it on the way out, also
// when the scan throws.
class ProgressSinkScope {
 public:
  explicit ProgressSinkScope(ProgressSink sink) { set_progress_sink(std::move(sink)); }
  ~ProgressSinkScope() { set_progress_sink(std::nullopt); }
  ProgressSinkScope(const ProgressSinkScope&) = delete;
  ProgressSinkScope& operator=(const ProgressSinkScope&) = delete;
};

// ---- The two simple scans ------------------------------------------------------

// Each path in order: budget test (skipped line "扫描预算耗尽" and stop), its
// own status (unreadable: dropped), identity already seen: dropped, then
// make_item with root user; a refused path adds "<path>: 未通过安全校验".
Plan scan_paths(const std::vector<std::string>& paths, TargetKind kind,
                const ScanOptions& options);

// The direct children of `root`, unsorted, as the system lists them.
Plan scan_children(const std::string& root, TargetKind kind, const ScanOptions& options);

}  // namespace vesk

#endif  // VESK_CORE_SCAN_H_
