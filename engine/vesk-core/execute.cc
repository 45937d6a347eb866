#include "execute.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "safety.h"

namespace vesk::execute {

RecheckOutcome recheck(std::string_view path, std::string_view home,
                       const std::optional<Identity>& identity) {
  // A caution verdict is still deletable: the user chose the item knowing it.
  const Verdict verdict = validate_with_home(path, home);
  if (!verdict.deletable) return {RecheckState::refused, verdict.reason};

  struct stat st {};
  const std::string p(path);
  if (::lstat(p.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return {RecheckState::vanished, {}};
    std::string reason = "无法读取路径：";
    reason += std::generic_category().message(err);
    reason += " (os error ";
    reason += std::to_string(err);
    reason += ")";
    return {RecheckState::refused, std::move(reason)};
  }

  // Linux st_dev is unsigned 64-bit already: compared as it is, exactly as
  // the scan recorded it.
  if (identity && (identity->dev != static_cast<uint64_t>(st.st_dev) ||
                   identity->ino != static_cast<uint64_t>(st.st_ino))) {
    return {RecheckState::refused, std::string(kReplacedRefusal)};
  }
  return {RecheckState::ready, {}};
}

ExecutionPlan plan_execution(const Plan& selection, bool include_caution,
                             std::string_view home) {
  ExecutionPlan out;
  for (const ScanItem& item : selection.items) {
    // Risk as stated in the selection decides first, before any disk access.
    if (item.risk == RiskLevel::dangerous) {
      out.refused.push_back({item.path, std::string(kDangerousRefusal)});
      continue;
    }
    if (item.risk == RiskLevel::caution && !include_caution) {
      out.refused.push_back({item.path, std::string(kCautionRefusal)});
      continue;
    }
    RecheckOutcome r = recheck(item.path, home, item.identity);
    switch (r.state) {
      case RecheckState::ready:
        out.requests.push_back({item.path, item.bytes, item.risk, item.identity});
        // Saturate: a wrapped sum would report far less than the plan frees.
        out.total_bytes = item.bytes > UINT64_MAX - out.total_bytes ? UINT64_MAX
                                                                     : out.total_bytes + item.bytes;
        break;
      case RecheckState::vanished:
        ++out.vanished;
        break;
      case RecheckState::refused:
        out.refused.push_back({item.path, std::move(r.reason)});
        break;
    }
  }
  return out;
}

RecheckResult recheck_result(const RecheckOutcome& outcome) {
  switch (outcome.state) {
    case RecheckState::ready: return {"ready", ""};
    case RecheckState::vanished: return {"vanished", std::string(kVanishedReason)};
    case RecheckState::refused: return {"refused", outcome.reason};
  }
  return {"refused", outcome.reason};
}

}  // namespace vesk::execute
