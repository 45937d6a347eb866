#include "execute.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "safety.h"

namespace vesk {

bool read_value(json::Reader& r, const json::Value& v, ExecRequest& out) {
  json::Object o(r, v);
  o.required("plan", out.plan);
  o.optional("includeCaution", out.includeCaution);
  o.nullable("home", out.home);
  return o.ok();
}

bool read_value(json::Reader& r, const json::Value& v, RecheckRequest& out) {
  json::Object o(r, v);
  o.required("path", out.path);
  o.nullable("dev", out.dev);
  o.nullable("ino", out.ino);
  o.nullable("born", out.born);
  o.nullable("home", out.home);
  return o.ok();
}

void write(json::Writer& w, const ExecutionRequest& req) {
  w.begin_object();
  w.key("path").path(req.path);
  w.key("bytes").u64(req.bytes);
  w.key("risk").value(req.risk);
  if (req.identity) {
    w.key("identity");
    json::write(w, *req.identity);
  }
  w.end_object();
}

void write(json::Writer& w, const Refusal& refusal) {
  w.begin_object();
  w.key("path").path(refusal.path);
  w.key("reason").text(refusal.reason);
  w.end_object();
}

void write(json::Writer& w, const ExecutionPlan& plan) {
  w.begin_object();
  w.key("requests").begin_array();
  for (const auto& req : plan.requests) write(w, req);
  w.end_array();
  w.key("refused").begin_array();
  for (const auto& refusal : plan.refused) write(w, refusal);
  w.end_array();
  w.key("vanished").u64(plan.vanished);
  w.key("total_bytes").u64(plan.total_bytes);
  w.end_object();
}

void write(json::Writer& w, const RecheckResult& result) {
  w.begin_object();
  w.key("state").text(result.state);
  w.key("reason").text(result.reason);
  w.end_object();
}

std::string to_json(const ExecutionPlan& plan) {
  json::Writer w;
  write(w, plan);
  return w.finish();
}

std::string to_json(const RecheckResult& result) {
  json::Writer w;
  write(w, result);
  return w.finish();
}

namespace execute {

namespace {
// One home as a list; the empty text stays "no home", which refuses.
std::vector<std::string> one_home(std::string_view home) {
  std::vector<std::string> homes;
  if (!home.empty()) homes.emplace_back(home);
  return homes;
}
}  // namespace

RecheckOutcome recheck(std::string_view path, std::string_view home,
                       const std::optional<Identity>& identity) {
  return recheck(path, one_home(home), identity);
}

namespace {

// The re-check after the gate has given `verdict` for the path.
RecheckOutcome recheck_judged(std::string_view path, const Verdict& verdict,
                              const std::optional<Identity>& identity) {
  // A caution verdict is still deletable: the user chose the item knowing it.
  if (!verdict.deletable) return {RecheckState::refused, verdict.reason};

  struct statx sx {};
  const std::string p(path);
  if (p.find('\0') != std::string::npos) errno = ENOENT;
  if (p.find('\0') != std::string::npos ||
      ::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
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
  // the scan recorded it. A birth time, where both the record and the file
  // system have one, tells a new file under a freed inode number apart.
  const uint64_t dev = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  const bool reborn = identity && identity->born && (sx.stx_mask & STATX_BTIME) != 0 &&
                      *identity->born != static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull +
                                             sx.stx_btime.tv_nsec;
  if (identity && (identity->dev != dev || identity->ino != sx.stx_ino || reborn)) {
    return {RecheckState::refused, std::string(kReplacedRefusal)};
  }
  return {RecheckState::ready, {}};
}

}  // namespace

RecheckOutcome recheck(std::string_view path, std::span<const std::string> homes,
                       const std::optional<Identity>& identity) {
  return recheck_judged(path, validate_with_homes(path, homes), identity);
}

ExecutionPlan plan_execution(const Plan& selection, bool include_caution,
                             std::string_view home) {
  return plan_execution(selection, include_caution, one_home(home));
}

ExecutionPlan plan_execution(const Plan& selection, bool include_caution,
                             std::span<const std::string> homes) {
  ExecutionPlan out;
  for (const ScanItem& item : selection.items) {
    // A risk the caller declares can only add a refusal: a declared
    // "dangerous" is refused before any disk access, and otherwise the
    // gate's own verdict on the path decides, never lowered by the
    // declaration (an item declared safe at ~/.ssh is still caution).
    if (item.risk == RiskLevel::dangerous) {
      out.refused.push_back({item.path, std::string(kDangerousRefusal)});
      continue;
    }
    const Verdict verdict = validate_with_homes(item.path, homes);
    const RiskLevel risk = verdict.deletable ? std::max(item.risk, verdict.risk) : item.risk;
    if (verdict.deletable && risk == RiskLevel::dangerous) {
      out.refused.push_back({item.path, std::string(kDangerousRefusal)});
      continue;
    }
    if (risk == RiskLevel::caution && !include_caution) {
      out.refused.push_back({item.path, std::string(kCautionRefusal)});
      continue;
    }
    RecheckOutcome r = recheck_judged(item.path, verdict, item.identity);
    switch (r.state) {
      case RecheckState::ready:
        out.requests.push_back({item.path, item.bytes, risk, item.identity});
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

ExecutionPlan plan_execution(const ExecRequest& request) {
  return plan_execution(request.plan, request.includeCaution,
                        safety::request_homes(request.home));
}

RecheckResult recheck(const RecheckRequest& request) {
  std::optional<Identity> identity;
  if (request.dev && request.ino) identity = Identity{*request.dev, *request.ino, request.born};
  return recheck_result(recheck(request.path, safety::request_homes(request.home), identity));
}

}  // namespace execute
}  // namespace vesk
