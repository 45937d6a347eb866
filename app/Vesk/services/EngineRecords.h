// EngineRecords: the front end's own value records for everything it
// exchanges with the cleaning engine, with their JSON forms.
//
// Reading is strict: every required member must be there with the right JSON
// type (a whole number in range for integers, an exact case name for an
// enumeration); a missing member, a null, a wrong type or a bad element fails
// the whole read. Optional members that are missing or null read as absent.
// Unknown members are ignored. Writing leaves absent optional members out
// (never null) and is compact UTF-8.
//
// Plain values: copying is cheap enough, nothing refers to engine memory.
// Thread safety: the records are values; the empty constants are immutable.
#ifndef VESK_APP_ENGINERECORDS_H_
#define VESK_APP_ENGINERECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

enum class RiskLevel { safe, caution, dangerous };
enum class TargetRoot { user, system, external };
enum class RecheckState { ready, vanished, refused };

const char* nameOf(RiskLevel v);
const char* nameOf(TargetRoot v);
const char* nameOf(RecheckState v);

// "12.3 MB": decimal multiples (1 KB = 1000 bytes), as a file size is shown.
std::string byteCountText(uint64_t bytes);

struct Verdict {
  bool deletable = false;
  RiskLevel risk = RiskLevel::dangerous;
  std::string reason;
  bool operator==(const Verdict&) const = default;
};

// A file's identity when it was listed. `born` (nanoseconds since 1970 of
// its birth, or of its last status change where the file system keeps no
// birth time) tells a file made later under a freed inode number from the
// one that was listed; the engine carries it through a plan unchanged.
struct Identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  std::optional<uint64_t> born;
  bool operator==(const Identity&) const = default;
};

struct ScanItem {
  std::string path;
  uint64_t bytes = 0;
  std::string kind;  // a target-kind name such as "cache"
  TargetRoot root = TargetRoot::user;
  RiskLevel risk = RiskLevel::safe;
  std::string note;
  std::optional<Identity> identity;
  // How many files and folders a Trash entry holds, counted when it was
  // measured: its removal's progress is told against it. Never serialised.
  uint64_t entries = 0;
  std::string humanSize() const { return byteCountText(bytes); }
  bool operator==(const ScanItem&) const = default;
};

struct Plan {
  std::vector<ScanItem> items;
  std::vector<std::string> skipped;  // for people: one line per pass-over
  // Of the skipped paths, those the system refused to read (the engine's
  // "unreadable", absent when 0): what a caller counts, never the lines.
  uint64_t unreadable = 0;
  static const Plan& empty();
  uint64_t totalBytes() const;
  std::string humanTotal() const { return byteCountText(totalBytes()); }
  bool operator==(const Plan&) const = default;
};

struct Candidate {
  std::string path;
  std::string kind;
  TargetRoot root = TargetRoot::user;
  std::string matchedBy;  // JSON key "matched_by"
  bool operator==(const Candidate&) const = default;
};

struct Protection {
  bool isProtected = false;  // JSON key "protected" (a C++ keyword)
  std::optional<std::string> level;
  std::optional<std::string> vendor;
  bool operator==(const Protection&) const = default;
};

struct SystemRule {
  std::string id;
  std::string label;
  std::string root;
  bool needsRoot = false;
  std::optional<std::string> precondition;
  std::optional<int64_t> ageDays;
  bool available = false;
  bool operator==(const SystemRule&) const = default;
};

struct SystemRuleSummary {
  std::string id;
  std::string label;
  std::string root;
  bool needsRoot = false;
  std::optional<std::string> precondition;
  uint64_t bytes = 0;
  int64_t count = 0;
  bool available = false;
  std::vector<std::string> skipped;
  std::string humanSize() const { return byteCountText(bytes); }
  bool operator==(const SystemRuleSummary&) const = default;
};

struct SystemItem {
  std::string path;
  uint64_t bytes = 0;
  RiskLevel risk = RiskLevel::safe;
  std::string ruleId;
  std::string ruleLabel;
  bool operator==(const SystemItem&) const = default;
};

struct SystemScan {
  std::vector<SystemRuleSummary> rules;
  std::vector<SystemItem> items;
  std::vector<std::string> skipped;
  uint64_t totalBytes = 0;
  static const SystemScan& empty();
  // Rules that need root and found something; their bytes do not matter.
  int rootRuleCount() const;
  bool operator==(const SystemScan&) const = default;
};

struct ExecutionRequest {
  std::string path;
  uint64_t bytes = 0;
  RiskLevel risk = RiskLevel::safe;
  std::optional<Identity> identity;
  bool operator==(const ExecutionRequest&) const = default;
};

struct Refusal {
  std::string path;
  std::string reason;
  bool operator==(const Refusal&) const = default;
};

struct ExecutionPlan {
  std::vector<ExecutionRequest> requests;
  std::vector<Refusal> refused;
  int64_t vanished = 0;
  uint64_t totalBytes = 0;  // JSON key "total_bytes"
  static const ExecutionPlan& empty();
  int count() const { return static_cast<int>(requests.size()); }  // refusals not counted
  std::string humanTotal() const { return byteCountText(totalBytes); }
  bool operator==(const ExecutionPlan&) const = default;
};

// Why a re-check refused a path, as far as the front end must tell refusals
// apart. The engine's reply marks a path replaced since it was listed only by
// its fixed reason, kReplacedReason; reading a reply sets the kind from it
// once, and every decision after reads the kind.
enum class RecheckRefusal { unnamed, replaced };
inline constexpr const char* kReplacedReason = "路径在扫描后被替换（文件身份不一致），已跳过";

struct RecheckResult {
  RecheckState state = RecheckState::refused;
  std::string reason;
  RecheckRefusal refusal = RecheckRefusal::unnamed;  // not part of the reply's JSON
  bool operator==(const RecheckResult&) const = default;
};

struct IndexChild {
  std::string name;
  std::string path;
  bool dir = false;
  uint64_t bytes = 0;
  bool partial = false;
  bool operator==(const IndexChild&) const = default;
};

// Every member optional: an engine error object reads as a listing with only
// `error` set.
struct IndexListing {
  std::optional<bool> indexing;
  std::optional<std::string> error;
  std::optional<bool> partial;
  std::optional<std::vector<IndexChild>> children;
  std::optional<std::vector<IndexChild>> largest;
  bool operator==(const IndexListing&) const = default;
};

// Requests: written only.
struct ScanRequest {
  std::vector<std::string> paths;
  std::string kind;
  bool computeSizes = false;
  uint64_t budgetMs = 0;
};
struct AppScanRequest {
  std::string bundleId;
  std::string appName;
  bool includeSystem = false;
  bool computeSizes = false;
  uint64_t budgetMs = 0;
};
struct ChildrenScanRequest {
  std::string root;
  std::string kind;
  bool computeSizes = false;
  uint64_t budgetMs = 0;
  bool includeSystem = false;
};
struct TargetsScanRequest {
  std::optional<std::string> app;
  bool includeSystem = false;
  bool computeSizes = false;
  uint64_t budgetMs = 0;
};
struct AppRef {
  std::string bundleId;
  std::string name;
};
struct InstalledCachesRequest {
  std::vector<AppRef> apps;
  bool computeSizes = false;
  uint64_t budgetMs = 0;
};
struct SystemScanRequest {
  uint64_t budgetMs = 0;
  std::optional<std::vector<std::string>> only;
};
struct ExecutionPlanRequest {
  Plan plan;
  bool includeCaution = false;
};
struct RuleExecutionRequest {
  std::string ruleId;
  std::vector<std::string> paths;
};
struct RecheckRequest {
  std::string path;
  std::optional<uint64_t> dev;
  std::optional<uint64_t> ino;
  std::optional<uint64_t> born;
};

// An input of VeskEngine::scanRoots; never serialised.
struct ScanRoot {
  std::string path;
  std::string kind;
};

namespace records {

using Json = nlohmann::ordered_json;

// Writers (total: every value these records can hold has a JSON form, though
// dumping it as text can still fail on a path that is not UTF-8).
Json toJson(const Verdict& v);
Json toJson(const Identity& v);
Json toJson(const ScanItem& v);
Json toJson(const Plan& v);
Json toJson(const Candidate& v);
Json toJson(const Protection& v);
Json toJson(const SystemRule& v);
Json toJson(const SystemRuleSummary& v);
Json toJson(const SystemItem& v);
Json toJson(const SystemScan& v);
Json toJson(const ExecutionRequest& v);
Json toJson(const Refusal& v);
Json toJson(const ExecutionPlan& v);
Json toJson(const RecheckResult& v);
Json toJson(const ScanRequest& v);
Json toJson(const AppScanRequest& v);
Json toJson(const ChildrenScanRequest& v);
Json toJson(const TargetsScanRequest& v);
Json toJson(const AppRef& v);
Json toJson(const InstalledCachesRequest& v);
Json toJson(const SystemScanRequest& v);
Json toJson(const ExecutionPlanRequest& v);
Json toJson(const RuleExecutionRequest& v);
Json toJson(const RecheckRequest& v);

// Compact UTF-8 text of a record; nothing when a text in it is not UTF-8.
template <class T>
std::optional<std::string> encode(const T& value) noexcept {
  try {
    return toJson(value).dump();
  } catch (...) {
    return std::nullopt;
  }
}

// Readers: false when the value does not have the record's shape; `out` is
// then unspecified.
bool read(const nlohmann::json& j, Verdict& out);
bool read(const nlohmann::json& j, Identity& out);
bool read(const nlohmann::json& j, ScanItem& out);
bool read(const nlohmann::json& j, Plan& out);
bool read(const nlohmann::json& j, Candidate& out);
bool read(const nlohmann::json& j, Protection& out);
bool read(const nlohmann::json& j, SystemRule& out);
bool read(const nlohmann::json& j, SystemRuleSummary& out);
bool read(const nlohmann::json& j, SystemItem& out);
bool read(const nlohmann::json& j, SystemScan& out);
bool read(const nlohmann::json& j, ExecutionRequest& out);
bool read(const nlohmann::json& j, Refusal& out);
bool read(const nlohmann::json& j, ExecutionPlan& out);
bool read(const nlohmann::json& j, RecheckResult& out);
bool read(const nlohmann::json& j, IndexChild& out);
bool read(const nlohmann::json& j, IndexListing& out);
bool read(const nlohmann::json& j, std::string& out);

template <class T>
bool read(const nlohmann::json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  out.clear();
  out.reserve(j.size());
  for (const auto& e : j) {
    T v;
    if (!read(e, v)) return false;
    out.push_back(std::move(v));
  }
  return true;
}

// Parses a reply text into a record (or a list of records); nothing on any
// fault. Never throws.
template <class T>
std::optional<T> decode(std::string_view text) noexcept {
  try {
    auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    T out;
    if (!read(j, out)) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace records

#endif  // VESK_APP_ENGINERECORDS_H_
