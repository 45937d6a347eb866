// VeskEngine: the front end's doorway to the engine's exported C functions.
//
// Every operation encodes one request, calls one export synchronously on the
// calling thread, copies the reply, frees it exactly once with
// vesk_free_string and decodes the copy. It never throws: no reply, or one
// that does not decode (an {"error": ...} object included), gives the fixed
// fallback listed with each operation.
//
// The exports are reached through a table of function pointers so that
// tests can put a fake engine in place (setExports).
// Thread safety: no shared mutable state besides the table pointer; any
// number of operations may run at once on different threads.
#ifndef VESK_APP_VESKENGINE_H_
#define VESK_APP_VESKENGINE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"
#include "vesk.h"

struct EngineExports {
  char* (*version)();
  void (*freeString)(char*);
  char* (*validatePath)(const char*);
  uint64_t (*dirSizeKb)(const char*);
  char* (*protectionCheck)(const char*);
  char* (*indexListJson)(const char*);
  void (*indexStop)();
  char* (*scanJson)(const char*);
  char* (*scanChildrenJson)(const char*);
  char* (*scanTargetsJson)(const char*);
  char* (*scanTargetsWithProgress)(const char*, vesk_progress_fn, void*);
  char* (*targetAppsJson)();
  char* (*scanInstalledJson)(const char*);
  char* (*systemRulesJson)();
  char* (*scanSystemJson)(const char*);
  char* (*planRuleExecutionJson)(const char*);
  char* (*planExecutionJson)(const char*);
  char* (*recheckJson)(const char*);
  char* (*nameVariants)(const char*);
  char* (*candidatePaths)(const char*, const char*);
  char* (*scanAppJson)(const char*);

  // The engine library's own exports.
  static const EngineExports& real();
};

// Called by the engine once per sized item during a progress scan; `ctx` is
// the scan's ProgressBox. A null context is ignored.
extern "C" void veskProgressCallback(uint64_t bytes, void* ctx);

class VeskEngine {
 public:
  VeskEngine() = delete;

  // (bundleId, name) of each installed application, in the caller's order.
  using AppList = std::vector<std::pair<std::string, std::string>>;
  using ByteSink = std::function<void(uint64_t)>;

  // The table every operation calls through. setExports(nullptr) restores
  // the real engine; the table must outlive its use.
  static const EngineExports& exports();
  static void setExports(const EngineExports* table);

  // Scans returning a Plan. Fallbacks: Plan::empty() when the request cannot
  // be encoded or no reply comes; a plan whose `skipped` holds the whole
  // reply text when the reply does not decode.
  static Plan scanApp(const std::string& bundleId, const std::string& appName, bool includeSystem,
                      bool computeSizes);
  static Plan scan(const std::vector<std::string>& paths, const std::string& kind, bool computeSizes,
                   uint64_t budgetMs);
  static Plan scanChildren(const std::string& root, const std::string& kind, bool computeSizes,
                           uint64_t budgetMs, bool includeSystem);
  // One children scan per root, each with the full budget; items and skipped
  // lines are concatenated in order.
  static Plan scanRoots(const std::vector<ScanRoot>& roots, bool computeSizes, uint64_t budgetMs);
  static Plan scanTargets(const std::optional<std::string>& app, bool includeSystem, bool computeSizes,
                          uint64_t budgetMs);
  // Always computes sizes. `onBytes` receives each item's increment on the
  // scanning thread, outside any lock.
  static Plan scanTargetsWithProgress(const std::optional<std::string>& app, bool includeSystem,
                                      uint64_t budgetMs, ByteSink onBytes);
  static Plan scanInstalledCaches(const AppList& apps, bool computeSizes, uint64_t budgetMs);
  // The targets scan (with progress when `progress` is given), then, when
  // there are applications and sizes are wanted, the installed-caches scan
  // merged in.
  static Plan scanClean(const AppList& apps, bool computeSizes, const ByteSink& progress = nullptr);
  // `first` untouched, then each item of `second` unless its path equals,
  // contains or lies inside a path already kept. Paths are compared after
  // Unicode NFC normalisation.
  static Plan merge(const Plan& first, const Plan& second);

  static SystemScan scanSystem(uint64_t budgetMs, const std::optional<std::vector<std::string>>& only);
  static std::vector<SystemRule> systemRules();
  static ExecutionPlan executionPlan(const Plan& plan, bool includeCaution);
  static ExecutionPlan ruleExecutionPlan(const std::string& ruleId, const std::vector<std::string>& paths);
  static RecheckResult recheck(const std::string& path, const std::optional<Identity>& identity);
  static Verdict validate(const std::string& path);
  static Protection protection(const std::string& bundleId);
  static std::vector<Candidate> candidatePaths(const std::string& bundleId, const std::string& appName);
  static std::vector<std::string> nameVariants(const std::string& appName);
  static std::vector<std::string> targetApps();
  static std::string version();
  static uint64_t dirSizeKB(const std::string& path);
  static std::optional<IndexListing> indexList(const std::string& path);
  static void stopIndex();

  // Copies a reply, frees it once and decodes the copy; nothing when the
  // reply is null or does not decode. `raw` receives the copied text.
  template <class T>
  static std::optional<T> takeAndDecode(char* reply, std::string* raw = nullptr);
  // Copies a non-null reply and frees it once.
  static std::optional<std::string> take(char* reply);
};

template <class T>
std::optional<T> VeskEngine::takeAndDecode(char* reply, std::string* raw) {
  std::optional<std::string> text = take(reply);
  if (!text) return std::nullopt;
  std::optional<T> value = records::decode<T>(*text);
  if (raw != nullptr) *raw = std::move(*text);
  return value;
}

#endif  // VESK_APP_VESKENGINE_H_
