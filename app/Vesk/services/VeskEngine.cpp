/*
 * Wraps the engine's table of C functions in typed calls. A typical call encodes a request record
 * to text, passes it to an export, then takes over the returned string and decodes it into a
 * record. The table is reached through one atomic pointer, so another can be put in place of the
 * real one. Calls that decode a reply run inside guarded and answer failures with a fallback
 * value; for the re-check and the path validation that fallback is a refusal, so a silent engine
 * never counts as consent. Plans from separate scans are joined by merge, which drops overlapping
 * paths.
 */
#include "services/VeskEngine.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// The initialisers are matched to the fields of EngineExports by position, so the order here must
// follow the struct. Two entries of the same signature that change places would still compile and
// call the wrong export.
const EngineExports kRealExports = {
    vesk_version,
    vesk_free_string,
    vesk_validate_path,
    vesk_dir_size_kb,
    vesk_protection_check,
    vesk_index_list_json,
    vesk_index_stop,
    vesk_scan_json,
    vesk_scan_children_json,
    vesk_scan_targets_json,
    vesk_scan_targets_with_progress,
    vesk_target_apps_json,
    vesk_scan_installed_json,
    vesk_system_rules_json,
    vesk_scan_system_json,
    vesk_plan_rule_execution_json,
    vesk_plan_execution_json,
    vesk_recheck_json,
    vesk_name_variants,
    vesk_candidate_paths,
    vesk_scan_app_json,
};

// Never null: it starts at the real table, and setExports puts that table back when given null, so
// exports() can dereference it unchecked.
std::atomic<const EngineExports*> g_exports{&kRealExports};

constexpr uint64_t kAppScanBudgetMs = 30000;
// scanClean runs its two scans one after the other, so these budgets add up: 30000 + 20000 = 50000
// ms.
constexpr uint64_t kCleanTargetsBudgetMs = 30000;
constexpr uint64_t kCleanInstalledBudgetMs = 20000;

// The fallbacks that carry no reply text.
const char kNoReply[] = "引擎未返回结果";
const char kNoRequest[] = "无法构造请求";

// Runs `body`; any exception (an allocation failure while copying a reply,
// say) turns into the fallback, so nothing ever reaches the caller.
template <class T, class Body>
T guarded(const T& fallback, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    try {
      return fallback;
    } catch (...) {
      std::terminate();  // copying a fallback cannot fail in practice
    }
  }
}

// Keeps the raw reply as a skipped entry, so that an error text sent in place of a plan stays
// visible and does not look like a scan that found nothing.
Plan undecodablePlan(std::string reply) {
  Plan p;
  p.skipped.push_back(std::move(reply));
  return p;
}

// The cycle shared by every scan that answers a Plan.
template <class Request, class Call>
Plan runScan(const Request& request, Call call) {
  std::optional<std::string> text = records::encode(request);
  if (!text) return Plan::empty();
  char* reply = call(text->c_str());
  if (reply == nullptr) return Plan::empty();
  std::string raw;
  std::optional<Plan> plan = VeskEngine::takeAndDecode<Plan>(reply, &raw);
  return plan ? std::move(*plan) : undecodablePlan(std::move(raw));
}

// The engine holds only a raw address of the box. shared_from_this turns it back into an owning
// reference for the length of a callback, which requires that the box was made by make_shared;
// otherwise it throws, the callback swallows that, and the progress is lost.
struct ProgressBox : std::enable_shared_from_this<ProgressBox> {
  explicit ProgressBox(VeskEngine::ByteSink sink) : onBytes(std::move(sink)) {}
  std::mutex lock;
  uint64_t total = 0;  // wraps on overflow, like the engine's own counters
  VeskEngine::ByteSink onBytes;
};

// NFC form of a path for comparison; a text that is not UTF-8 compares by
// its bytes.
std::string comparable(const std::string& path) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return path;
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(path);
  // Paths that look alike may differ in bytes: "é" can be one code point or "e" plus a combining
  // accent. A path already in NFC is returned as it came, without converting it back from UTF-16.
  if (nfc->isNormalized(s, status) && U_SUCCESS(status)) return path;
  // ICU functions do nothing when handed a status that already holds a failure, so it is cleared
  // before the next call.
  status = U_ZERO_ERROR;
  const icu::UnicodeString n = nfc->normalize(s, status);
  if (U_FAILURE(status)) return path;
  std::string out;
  n.toUTF8String(out);
  return out;
}

}  // namespace

const EngineExports& EngineExports::real() { return kRealExports; }

extern "C" void veskProgressCallback(uint64_t bytes, void* ctx) {
  if (ctx == nullptr) return;
  try {
    std::shared_ptr<ProgressBox> box = static_cast<ProgressBox*>(ctx)->shared_from_this();
    {
      std::lock_guard<std::mutex> hold(box->lock);
      box->total += bytes;
    }
    // Called after the lock is released, so a slow sink does not hold up other reports. The lock
    // therefore does not serialise the sink: if reports arrive on several threads, it must cope
    // with that itself.
    if (box->onBytes) box->onBytes(bytes);
  } catch (...) {
    // Nothing may unwind into the engine's C frames.
  }
}

const EngineExports& VeskEngine::exports() { return *g_exports.load(std::memory_order_acquire); }

// Only the address is kept, so the table must outlive its use. Do not swap tables while a call is
// under way: take looks the table up afresh, and a reply from one table would be freed by the
// other.
void VeskEngine::setExports(const EngineExports* table) {
  g_exports.store(table != nullptr ? table : &kRealExports, std::memory_order_release);
}

// Consumes the reply: it is given back to the engine exactly once, whether the copy succeeds or
// throws, and the caller must not touch the pointer afterwards. A null reply gives nullopt, which
// differs from an empty text.
std::optional<std::string> VeskEngine::take(char* reply) {
  if (reply == nullptr) return std::nullopt;
  const EngineExports& e = exports();
  std::optional<std::string> copy;
  try {
    copy.emplace(reply);
  } catch (...) {
    e.freeString(reply);
    throw;
  }
  e.freeString(reply);
  return copy;
}

Plan VeskEngine::scanApp(const std::string& bundleId, const std::string& appName, bool includeSystem,
                         bool computeSizes) {
  return guarded(Plan::empty(), [&] {
    AppScanRequest r{bundleId, appName, includeSystem, computeSizes, kAppScanBudgetMs};
    return runScan(r, exports().scanAppJson);
  });
}

Plan VeskEngine::scan(const std::vector<std::string>& paths, const std::string& kind, bool computeSizes,
                      uint64_t budgetMs) {
  return guarded(Plan::empty(), [&] {
    ScanRequest r{paths, kind, computeSizes, budgetMs};
    return runScan(r, exports().scanJson);
  });
}

Plan VeskEngine::scanChildren(const std::string& root, const std::string& kind, bool computeSizes,
                              uint64_t budgetMs, bool includeSystem) {
  return guarded(Plan::empty(), [&] {
    ChildrenScanRequest r{root, kind, computeSizes, budgetMs, includeSystem};
    return runScan(r, exports().scanChildrenJson);
  });
}

// Each root gets the full budget, so three roots at 10000 ms may take 30000 ms. Results are
// appended without the overlap test of merge, so nested roots can list a path twice. A root whose
// scan fails adds its fallback plan and the others still run.
Plan VeskEngine::scanRoots(const std::vector<ScanRoot>& roots, bool computeSizes, uint64_t budgetMs) {
  return guarded(Plan::empty(), [&] {
    Plan out;
    for (const ScanRoot& root : roots) {
      Plan p = scanChildren(root.path, root.kind, computeSizes, budgetMs, /*includeSystem=*/false);
      std::move(p.items.begin(), p.items.end(), std::back_inserter(out.items));
      std::move(p.skipped.begin(), p.skipped.end(), std::back_inserter(out.skipped));
      out.unreadable += p.unreadable;
    }
    return out;
  });
}

Plan VeskEngine::scanTargets(const std::optional<std::string>& app, bool includeSystem, bool computeSizes,
                             uint64_t budgetMs) {
  return guarded(Plan::empty(), [&] {
    TargetsScanRequest r{app, includeSystem, computeSizes, budgetMs};
    return runScan(r, exports().scanTargetsJson);
  });
}

Plan VeskEngine::scanTargetsWithProgress(const std::optional<std::string>& app, bool includeSystem,
                                         uint64_t budgetMs, ByteSink onBytes) {
  return guarded(Plan::empty(), [&] {
    TargetsScanRequest r{app, includeSystem, /*computeSizes=*/true, budgetMs};
    auto box = std::make_shared<ProgressBox>(std::move(onBytes));
    auto fn = exports().scanTargetsWithProgress;
    // `box` stays alive for the whole export call: the engine keeps its
    // address only until the call returns.
    return runScan(r, [&](const char* text) { return fn(text, veskProgressCallback, box.get()); });
  });
}

Plan VeskEngine::scanInstalledCaches(const AppList& apps, bool computeSizes, uint64_t budgetMs) {
  return guarded(Plan::empty(), [&] {
    InstalledCachesRequest r;
    r.apps.reserve(apps.size());
    for (const auto& [bundleId, name] : apps) r.apps.push_back(AppRef{bundleId, name});
    r.computeSizes = computeSizes;
    r.budgetMs = budgetMs;
    return runScan(r, exports().scanInstalledJson);
  });
}

// Progress covers the targets scan only; the installed caches report none. Given a sink, the
// targets are measured even when computeSizes is false, since that scan always asks for sizes.
Plan VeskEngine::scanClean(const AppList& apps, bool computeSizes, const ByteSink& progress) {
  return guarded(Plan::empty(), [&] {
    Plan targets = progress ? scanTargetsWithProgress(std::nullopt, false, kCleanTargetsBudgetMs, progress)
                            : scanTargets(std::nullopt, false, computeSizes, kCleanTargetsBudgetMs);
    if (apps.empty() || !computeSizes) return targets;
    Plan caches = scanInstalledCaches(apps, /*computeSizes=*/true, kCleanInstalledBudgetMs);
    // The targets go first because merge keeps the first plan's item where the two overlap.
    return merge(targets, caches);
  });
}

Plan VeskEngine::merge(const Plan& first, const Plan& second) {
  // Each path is normalised once; the ancestor tests then run on a sorted
  // set, so a merge costs O(n log n) comparisons rather than n² Unicode
  // comparisons.
  Plan out;
  // The first plan's items are taken as they are, without testing them against one another; only
  // the second plan's are filtered.
  out.items = first.items;
  // The transparent comparator lets find take a string_view, so the prefix tests below copy no
  // strings.
  std::set<std::string, std::less<>> kept;
  for (const ScanItem& item : first.items) kept.insert(comparable(item.path));

  for (const ScanItem& item : second.items) {
    const std::string p = comparable(item.path);
    if (kept.count(p) != 0) continue;
    // Is the new item an ancestor of a kept one: some kept path begins with
    // p + "/". Such paths sort right after p + "/".
    const std::string below = p + "/";
    // The slash matters: "/a/b-x" sorts before "/a/b/c" because '-' is less than '/'. A search for
    // "/a/b" could stop at "/a/b-x" and miss the child; one for "/a/b/" lands on "/a/b/c".
    auto it = kept.lower_bound(below);
    if (it != kept.end() && std::string_view(*it).substr(0, below.size()) == below) continue;
    // Does it lie inside a kept one: p begins with k + "/" for a kept k,
    // that is k is p cut just before one of its slashes.
    bool inside = false;
    // For "/a/b/c" the cuts tried include "/a" and "/a/b". Cutting only at slashes keeps "/a/b"
    // from matching its sibling "/a/bc".
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      if (kept.find(std::string_view(p).substr(0, slash)) != kept.end()) {
        inside = true;
        break;
      }
    }
    if (inside) continue;
    out.items.push_back(item);
    // Later items of the second plan are tested against this one too, so its order counts: after
    // "/x/y" is accepted, "/x" is dropped.
    kept.insert(p);
  }
  out.skipped = first.skipped;
  out.skipped.insert(out.skipped.end(), second.skipped.begin(), second.skipped.end());
  out.unreadable = first.unreadable + second.unreadable;
  return out;
}

// Unlike the scans that answer a Plan, this one does not keep the text of a reply that cannot be
// decoded; the result is just the empty scan.
SystemScan VeskEngine::scanSystem(uint64_t budgetMs, const std::optional<std::vector<std::string>>& only) {
  return guarded(SystemScan::empty(), [&] {
    SystemScanRequest r{budgetMs, only};
    std::optional<std::string> text = records::encode(r);
    if (!text) return SystemScan::empty();
    return takeAndDecode<SystemScan>(exports().scanSystemJson(text->c_str())).value_or(SystemScan::empty());
  });
}

std::vector<SystemRule> VeskEngine::systemRules() {
  return guarded(std::vector<SystemRule>{}, [&] {
    return takeAndDecode<std::vector<SystemRule>>(exports().systemRulesJson()).value_or(std::vector<SystemRule>{});
  });
}

ExecutionPlan VeskEngine::executionPlan(const Plan& plan, bool includeCaution) {
  return guarded(ExecutionPlan::empty(), [&] {
    std::optional<std::string> text = records::encode(ExecutionPlanRequest{plan, includeCaution});
    // Without a request or a decodable reply the plan is the empty one; nothing is pieced together
    // from part of a reply.
    if (!text) return ExecutionPlan::empty();
    return takeAndDecode<ExecutionPlan>(exports().planExecutionJson(text->c_str()))
        .value_or(ExecutionPlan::empty());
  });
}

ExecutionPlan VeskEngine::ruleExecutionPlan(const std::string& ruleId, const std::vector<std::string>& paths) {
  return guarded(ExecutionPlan::empty(), [&] {
    std::optional<std::string> text = records::encode(RuleExecutionRequest{ruleId, paths});
    if (!text) return ExecutionPlan::empty();
    return takeAndDecode<ExecutionPlan>(exports().planRuleExecutionJson(text->c_str()))
        .value_or(ExecutionPlan::empty());
  });
}

// Ready and vanished can come only from a decoded reply. An exception, a missing reply, a request
// that cannot be encoded and an undecodable reply all end as refused, which stops trashOne before
// the move.
RecheckResult VeskEngine::recheck(const std::string& path, const std::optional<Identity>& identity) {
  const RecheckResult noReply{RecheckState::refused, kNoReply};
  return guarded(noReply, [&] {
    RecheckRequest r{path, std::nullopt, std::nullopt, std::nullopt};
    // The three identity fields are sent together or not at all.
    if (identity) {
      r.dev = identity->dev;
      r.ino = identity->ino;
      r.born = identity->born;
    }
    std::optional<std::string> text = records::encode(r);
    if (!text) return RecheckResult{RecheckState::refused, kNoRequest};
    char* reply = exports().recheckJson(text->c_str());
    if (reply == nullptr) return noReply;
    std::string raw;
    std::optional<RecheckResult> out = takeAndDecode<RecheckResult>(reply, &raw);
    // The raw text becomes the reason, which trashOne shows after its own prefix.
    return out ? std::move(*out) : RecheckResult{RecheckState::refused, std::move(raw)};
  });
}

// Fails closed like recheck: without a decodable verdict the answer is false with the dangerous
// level. The path goes over as a plain C string, so it would end at an embedded NUL.
Verdict VeskEngine::validate(const std::string& path) {
  const Verdict noReply{false, RiskLevel::dangerous, kNoReply};
  return guarded(noReply, [&] {
    char* reply = exports().validatePath(path.c_str());
    if (reply == nullptr) return noReply;
    std::string raw;
    std::optional<Verdict> out = takeAndDecode<Verdict>(reply, &raw);
    return out ? std::move(*out) : Verdict{false, RiskLevel::dangerous, std::move(raw)};
  });
}

Protection VeskEngine::protection(const std::string& bundleId) {
  return guarded(Protection{}, [&] {
    return takeAndDecode<Protection>(exports().protectionCheck(bundleId.c_str())).value_or(Protection{});
  });
}

// An empty list stands for no candidates as well as for a reply that could not be decoded; the
// caller cannot tell them apart.
std::vector<Candidate> VeskEngine::candidatePaths(const std::string& bundleId, const std::string& appName) {
  return guarded(std::vector<Candidate>{}, [&] {
    return takeAndDecode<std::vector<Candidate>>(exports().candidatePaths(bundleId.c_str(), appName.c_str()))
        .value_or(std::vector<Candidate>{});
  });
}

std::vector<std::string> VeskEngine::nameVariants(const std::string& appName) {
  return guarded(std::vector<std::string>{}, [&] {
    return takeAndDecode<std::vector<std::string>>(exports().nameVariants(appName.c_str()))
        .value_or(std::vector<std::string>{});
  });
}

std::vector<std::string> VeskEngine::targetApps() {
  return guarded(std::vector<std::string>{}, [&] {
    return takeAndDecode<std::vector<std::string>>(exports().targetAppsJson()).value_or(std::vector<std::string>{});
  });
}

std::string VeskEngine::version() {
  // The version is plain text, so it is taken without decoding; a null reply becomes "unknown".
  return guarded(std::string("unknown"), [&] { return take(exports().version()).value_or("unknown"); });
}

// Returns a bare number, so there is no reply to free or decode.
uint64_t VeskEngine::dirSizeKB(const std::string& path) { return exports().dirSizeKb(path.c_str()); }

// Passes the missing value on, so that a caller can tell a failed listing from an empty one.
std::optional<IndexListing> VeskEngine::indexList(const std::string& path) {
  return guarded(std::optional<IndexListing>{},
                 [&] { return takeAndDecode<IndexListing>(exports().indexListJson(path.c_str())); });
}

void VeskEngine::stopIndex() { exports().indexStop(); }
