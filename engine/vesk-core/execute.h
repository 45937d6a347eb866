// execute: turns a selection into an execution plan and re-checks one path
// immediately before it is acted on.
//
// Between a scan and a deletion the disk may change: a path may vanish or be
// replaced (another file, a symlink to somewhere else). Nothing here trusts
// the scan: every path passes the safety gate again and its identity
// (st_dev, st_ino, from lstat) is compared with the one recorded at scan time.
// The engine deletes nothing; callers act on what comes back and re-check
// once more right before each move.
//
// A request's paths are judged against the process's own home folder, and
// also against the home the request names (safety::request_homes): a
// request can add refusals, never lift one.
//
// Contract for whoever acts on a ready path (the mover to the Trash, the
// privileged remover): a ready re-check holds only for the file it looked
// at, so the act must reach that very file and no other, through file
// descriptors, never by handing the path string to a remove-by-name call:
//  1. open the re-checked path's parent, resolved, with openat2() and
//     RESOLVE_NO_SYMLINKS (O_DIRECTORY | O_NOFOLLOW), so a folder on the way
//     swapped for a link since the re-check fails instead of leading
//     elsewhere;
//  2. fstatat() the entry's name relative to that descriptor with
//     AT_SYMLINK_NOFOLLOW and compare its device and inode with the identity
//     recorded at scan time (the one the re-check compared); any difference
//     refuses the entry as replaced;
//  3. renameat() (to the Trash) or unlinkat() the name relative to that same
//     descriptor.
// The re-check and the act then see one file.
//
// Thread safety: every function may be called concurrently. Results are a
// snapshot: the path may change again after the call returns.
#ifndef VESK_CORE_EXECUTE_H_
#define VESK_CORE_EXECUTE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "model.h"

namespace vesk {

// Request of vesk_plan_execution_json.
struct ExecRequest {
  Plan plan;                        // its `skipped` list is read but not used
  bool includeCaution = false;      // also accept items of risk caution
  std::optional<std::string> home;  // absent: the process's home folder
};

// One path that may be acted on now; values copied from the selected item.
struct ExecutionRequest {
  std::string path;
  uint64_t bytes = 0;
  RiskLevel risk = RiskLevel::safe;
  std::optional<Identity> identity;  // JSON key left out when absent
};

// One selected path that must not be acted on.
struct Refusal {
  std::string path;
  std::string reason;
};

// Reply of vesk_plan_execution_json (and of the system-rule plan).
struct ExecutionPlan {
  std::vector<ExecutionRequest> requests;  // item order
  std::vector<Refusal> refused;            // item order
  uint64_t vanished = 0;                   // items whose path no longer exists
  uint64_t total_bytes = 0;                // sum of requests[].bytes only
};

// Request of vesk_recheck_json. The expected identity exists only when both
// dev and ino are given.
struct RecheckRequest {
  std::string path;
  std::optional<uint64_t> dev;
  std::optional<uint64_t> ino;
  // The expected birth time (nanoseconds since 1970), compared only with
  // dev and ino and where the file system keeps one.
  std::optional<uint64_t> born;
  std::optional<std::string> home;  // absent: the process's home folder
};

// Reply of vesk_recheck_json: state "ready", "vanished" or "refused".
struct RecheckResult {
  std::string state;
  std::string reason;  // "" when ready
};

// JSON forms. Readers follow the request rules of json.h; `home`, `dev` and
// `ino` may be null. Writers keep the contract's key order; a request's
// identity key is left out when it has none.
bool read_value(json::Reader& r, const json::Value& v, ExecRequest& out);
bool read_value(json::Reader& r, const json::Value& v, RecheckRequest& out);
void write(json::Writer& w, const ExecutionRequest& req);
void write(json::Writer& w, const Refusal& refusal);
void write(json::Writer& w, const ExecutionPlan& plan);
void write(json::Writer& w, const RecheckResult& result);
// The reply text; "serialize failed" when a path is not valid UTF-8.
std::string to_json(const ExecutionPlan& plan);
std::string to_json(const RecheckResult& result);

namespace execute {

enum class RecheckState : uint8_t { ready, vanished, refused };

struct RecheckOutcome {
  RecheckState state = RecheckState::refused;
  std::string reason;  // set when refused
};

// Fixed texts of the plan and the re-check.
inline constexpr std::string_view kDangerousRefusal = "风险等级为「禁止删除」，不予执行";
inline constexpr std::string_view kCautionRefusal = "需确认的条目，未启用「包含需确认项」";
inline constexpr std::string_view kReplacedRefusal = "路径在扫描后被替换（文件身份不一致），已跳过";
inline constexpr std::string_view kVanishedReason = "路径已不存在";

// The gate again, then lstat: missing -> vanished; unreadable -> refused
// ("无法读取路径：<description> (os error N)"); identity given and different
// -> refused (a birth time recorded in the identity is compared too, where
// the file system keeps one). Otherwise ready. Reads the disk, changes nothing.
RecheckOutcome recheck(std::string_view path, std::string_view home,
                       const std::optional<Identity>& identity);
// The same, judged against each of `homes` (safety::validate_with_homes).
RecheckOutcome recheck(std::string_view path, std::span<const std::string> homes,
                       const std::optional<Identity>& identity);

// Items declared dangerous are refused without touching the disk; for every
// other item the gate judges the path itself, and the higher of the declared
// and the judged risk decides (a declaration never lowers the verdict):
// dangerous is refused, caution unless include_caution; the rest is
// re-checked. A request carries the risk that decided. One item never stops the
// others. `home` is the home folder for the gate (empty refuses everything).
ExecutionPlan plan_execution(const Plan& selection, bool include_caution,
                             std::string_view home);
ExecutionPlan plan_execution(const Plan& selection, bool include_caution,
                             std::span<const std::string> homes);

// The re-check written as the reply record.
RecheckResult recheck_result(const RecheckOutcome& outcome);

// A whole request of vesk_plan_execution_json: the selection judged against
// the process's home folder and the request's own (safety::request_homes).
ExecutionPlan plan_execution(const ExecRequest& request);

// A whole request of vesk_recheck_json: the identity is compared only when
// both dev and ino are given.
RecheckResult recheck(const RecheckRequest& request);

}  // namespace execute
}  // namespace vesk

#endif  // VESK_CORE_EXECUTE_H_
