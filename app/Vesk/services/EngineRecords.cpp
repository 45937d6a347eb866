/*
 * Converts the engine's records between C++ values and JSON, and words byte counts and enumeration
 * values as text. Writing goes through overloaded toJson functions that nest: a plan's writer
 * calls list(), which calls the writer of its elements. Reading runs the other way through
 * overloaded read functions, built from small member readers that return false on a mismatch, so
 * one bad element deep in a reply fails the whole read. nameOf serves both directions, so changing
 * a word there changes what is written and what is accepted. The keys have no such link: a
 * record's writer and reader repeat them as separate literals, to be kept in step by hand.
 */
#include "services/EngineRecords.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "L10n.h"
#include "TextFormat.h"

// These words are the JSON form of the enumeration as well as names: toJson writes them and
// enumValue compares against them, so they are not free to be reworded or translated.
const char* nameOf(RiskLevel v) {
  switch (v) {
    case RiskLevel::safe: return "safe";
    case RiskLevel::caution: return "caution";
    case RiskLevel::dangerous: return "dangerous";
  }
  // Reached only by a value outside the enumeration, which is then reported as the highest risk.
  return "dangerous";
}

const char* nameOf(TargetRoot v) {
  switch (v) {
    case TargetRoot::user: return "user";
    case TargetRoot::system: return "system";
    case TargetRoot::external: return "external";
  }
  return "user";
}

const char* nameOf(RecheckState v) {
  switch (v) {
    case RecheckState::ready: return "ready";
    case RecheckState::vanished: return "vanished";
    case RecheckState::refused: return "refused";
  }
  // A value outside the enumeration reads as a refusal, not as ready.
  return "refused";
}

// Works in steps of 1000 and rounds only when printing. 12,345,678 bytes become 12345.678, then
// 12.345678 one unit up, and print as "12.3 MB".
std::string byteCountText(uint64_t bytes) {
  char buf[64];
  // Zero and single bytes read as words, in the interface language.
  if (bytes == 0) return L10n::t(QStringLiteral("零 KB")).toStdString();
  // The cast to a signed type cannot overflow, because the value is below 1000 here.
  if (bytes < 1000) return kit::fillFormat(L10n::t(QStringLiteral("%lld 字节")), {qlonglong(bytes)}).toStdString();
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  // The limit is 999.95 rather than 1000 because one decimal would round such a value up to
  // "1000.0". So 999,950 bytes, 999.95 KB, move up a unit and print as "1.0 MB". Stopping at unit
  // 5 keeps the index inside kUnits; the largest 64-bit count prints as "18.45 EB".
  while (value >= 999.95 && unit < 5) {
    value /= 1000.0;
    ++unit;
  }
  // Kilobytes are whole, megabytes carry one decimal, larger units two.
  const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, value, kUnits[unit]);
  return buf;
}

// The constant is built on the first call, which C++ makes safe against concurrent first calls,
// and the same object is returned each time, so callers may hold the reference instead of a copy.
const Plan& Plan::empty() {
  static const Plan kEmpty{};
  return kEmpty;
}

// Sums the items only: skipped paths carry no size, and a plan without items gives 0.
uint64_t Plan::totalBytes() const {
  uint64_t sum = 0;
  for (const auto& i : items) sum += i.bytes;
  return sum;
}

const SystemScan& SystemScan::empty() {
  static const SystemScan kEmpty{};
  return kEmpty;
}

// Counts rules, not found items: a rule with a count of 40 adds 1, and one with a count of 0 adds
// nothing. Whether the rule is available is not looked at.
int SystemScan::rootRuleCount() const {
  int n = 0;
  for (const auto& r : rules) {
    if (r.needsRoot && r.count > 0) ++n;
  }
  return n;
}

const ExecutionPlan& ExecutionPlan::empty() {
  static const ExecutionPlan kEmpty{};
  return kEmpty;
}

namespace records {
namespace {

using nlohmann::json;

// Keeps the vector's order. Starting from an explicit array makes an empty vector come out as []
// and not null, which the vector reader would refuse.
template <class T>
Json list(const std::vector<T>& v) {
  Json a = Json::array();
  for (const auto& e : v) a.push_back(toJson(e));
  return a;
}

// Strings have no toJson of their own, so they need this overload; being no template, it is
// preferred over the one above.
Json list(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& e : v) a.push_back(e);
  return a;
}

// Member readers. `o` is known to be an object.
const json* member(const json& o, const char* key) {
  // find() is used because operator[] on a const object requires the key to exist. The returned
  // pointer leads into `o` and is good only as long as `o` is alive and unchanged.
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// Gives false for a missing member and a wrong type alike, and leaves `out` as it was in both
// cases. The other member readers for required values do the same.
bool text(const json& o, const char* key, std::string& out) {
  const json* m = member(o, key);
  if (m == nullptr || !m->is_string()) return false;
  out = m->get_ref<const std::string&>();
  return true;
}

bool flag(const json& o, const char* key, bool& out) {
  const json* m = member(o, key);
  if (m == nullptr || !m->is_boolean()) return false;
  out = m->get<bool>();
  return true;
}

// Accepts whole numbers only: 5 passes, while 5.0, "5" and -5 fail. The parser stores non-negative
// integers as unsigned, so the signed branch serves negative numbers, which it refuses, and values
// built in code from signed integers.
bool u64Value(const json& m, uint64_t& out) {
  if (m.is_number_unsigned()) {
    out = m.get<uint64_t>();
    return true;
  }
  if (m.is_number_integer()) {
    const int64_t v = m.get<int64_t>();
    if (v < 0) return false;
    out = static_cast<uint64_t>(v);
    return true;
  }
  return false;
}

bool u64(const json& o, const char* key, uint64_t& out) {
  const json* m = member(o, key);
  return m != nullptr && u64Value(*m, out);
}

// The unsigned case must be tested first, since is_number_integer() is true for unsigned values
// too and would let a large one turn negative. 9223372036854775807 is accepted,
// 9223372036854775808 is refused.
bool i64Value(const json& m, int64_t& out) {
  if (m.is_number_unsigned()) {
    const uint64_t v = m.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(v);
    return true;
  }
  if (m.is_number_integer()) {
    out = m.get<int64_t>();
    return true;
  }
  return false;
}

bool i64(const json& o, const char* key, int64_t& out) {
  const json* m = member(o, key);
  return m != nullptr && i64Value(*m, out);
}

// Looks for the case whose nameOf word equals the text exactly, so "Safe" does not match "safe".
// Only the cases passed in can be read: a new enumerator must be added to the caller's list as
// well as to nameOf.
template <class E>
bool enumValue(const json& o, const char* key, E& out, std::initializer_list<E> cases) {
  std::string s;
  if (!text(o, key, s)) return false;
  for (E c : cases) {
    if (s == nameOf(c)) {
      out = c;
      return true;
    }
  }
  return false;
}

bool risk(const json& o, const char* key, RiskLevel& out) {
  return enumValue(o, key, out, {RiskLevel::safe, RiskLevel::caution, RiskLevel::dangerous});
}

bool targetRoot(const json& o, const char* key, TargetRoot& out) {
  return enumValue(o, key, out, {TargetRoot::user, TargetRoot::system, TargetRoot::external});
}

// Optional members: absent or null is fine (and leaves `out` empty); any
// other value must have the right type.
template <class T, class ReadFn>
bool optional(const json& o, const char* key, std::optional<T>& out, ReadFn readFn) {
  // Clearing first keeps a reused record from holding on to an earlier value when the member is
  // absent.
  out.reset();
  const json* m = member(o, key);
  if (m == nullptr || m->is_null()) return true;
  // The value is read into a local, so a failed read leaves `out` empty rather than half filled.
  T v{};
  if (!readFn(*m, v)) return false;
  out = std::move(v);
  return true;
}

bool optText(const json& o, const char* key, std::optional<std::string>& out) {
  return optional(o, key, out, [](const json& m, std::string& v) {
    if (!m.is_string()) return false;
    v = m.get_ref<const std::string&>();
    return true;
  });
}

bool optFlag(const json& o, const char* key, std::optional<bool>& out) {
  return optional(o, key, out, [](const json& m, bool& v) {
    if (!m.is_boolean()) return false;
    v = m.get<bool>();
    return true;
  });
}

// For required lists: an empty array is fine, a missing member is not. The element type picks the
// read overload that the vector reader in the header calls for each element.
template <class T>
bool listOf(const json& o, const char* key, std::vector<T>& out) {
  const json* m = member(o, key);
  return m != nullptr && read(*m, out);
}

}  // namespace

// Json is the ordered variant, so members appear in the order written here and in the writers
// below.
Json toJson(const Verdict& v) {
  return Json{{"deletable", v.deletable}, {"risk", nameOf(v.risk)}, {"reason", v.reason}};
}

Json toJson(const Identity& v) {
  Json j{{"dev", v.dev}, {"ino", v.ino}};
  if (v.born) j["born"] = *v.born;
  return j;
}

Json toJson(const ScanItem& v) {
  Json j{{"path", v.path},         {"bytes", v.bytes}, {"kind", v.kind},
         {"root", nameOf(v.root)}, {"risk", nameOf(v.risk)}, {"note", v.note}};
  if (v.identity) j["identity"] = toJson(*v.identity);
  return j;
}

Json toJson(const Plan& v) {
  Json j{{"items", list(v.items)}, {"skipped", list(v.skipped)}};
  // Left out at 0, which the reader of Plan allows for.
  if (v.unreadable != 0) j["unreadable"] = v.unreadable;
  return j;
}

Json toJson(const Candidate& v) {
  return Json{{"path", v.path}, {"kind", v.kind}, {"root", nameOf(v.root)}, {"matched_by", v.matchedBy}};
}

Json toJson(const Protection& v) {
  Json j{{"protected", v.isProtected}};
  if (v.level) j["level"] = *v.level;
  if (v.vendor) j["vendor"] = *v.vendor;
  return j;
}

Json toJson(const SystemRule& v) {
  Json j{{"id", v.id}, {"label", v.label}, {"root", v.root}, {"needsRoot", v.needsRoot}};
  if (v.precondition) j["precondition"] = *v.precondition;
  if (v.ageDays) j["ageDays"] = *v.ageDays;
  j["available"] = v.available;
  return j;
}

Json toJson(const SystemRuleSummary& v) {
  Json j{{"id", v.id}, {"label", v.label}, {"root", v.root}, {"needsRoot", v.needsRoot}};
  if (v.precondition) j["precondition"] = *v.precondition;
  j["bytes"] = v.bytes;
  j["count"] = v.count;
  j["available"] = v.available;
  j["skipped"] = list(v.skipped);
  return j;
}

Json toJson(const SystemItem& v) {
  return Json{{"path", v.path},
              {"bytes", v.bytes},
              {"risk", nameOf(v.risk)},
              {"ruleId", v.ruleId},
              {"ruleLabel", v.ruleLabel}};
}

Json toJson(const SystemScan& v) {
  return Json{{"rules", list(v.rules)},
              {"items", list(v.items)},
              {"skipped", list(v.skipped)},
              {"totalBytes", v.totalBytes}};
}

Json toJson(const ExecutionRequest& v) {
  Json j{{"path", v.path}, {"bytes", v.bytes}, {"risk", nameOf(v.risk)}};
  if (v.identity) j["identity"] = toJson(*v.identity);
  return j;
}

Json toJson(const Refusal& v) { return Json{{"path", v.path}, {"reason", v.reason}}; }

Json toJson(const ExecutionPlan& v) {
  return Json{{"requests", list(v.requests)},
              {"refused", list(v.refused)},
              {"vanished", v.vanished},
              {"total_bytes", v.totalBytes}};
}

Json toJson(const RecheckResult& v) { return Json{{"state", nameOf(v.state)}, {"reason", v.reason}}; }

Json toJson(const ScanRequest& v) {
  return Json{{"paths", list(v.paths)},
              {"kind", v.kind},
              {"computeSizes", v.computeSizes},
              {"budgetMs", v.budgetMs}};
}

Json toJson(const AppScanRequest& v) {
  return Json{{"bundleId", v.bundleId},
              {"appName", v.appName},
              {"includeSystem", v.includeSystem},
              {"computeSizes", v.computeSizes},
              {"budgetMs", v.budgetMs}};
}

Json toJson(const ChildrenScanRequest& v) {
  return Json{{"root", v.root},
              {"kind", v.kind},
              {"computeSizes", v.computeSizes},
              {"budgetMs", v.budgetMs},
              {"includeSystem", v.includeSystem}};
}

// Starts from an empty object and adds members one by one so that the optional "app" comes first
// when it is set.
Json toJson(const TargetsScanRequest& v) {
  Json j = Json::object();
  if (v.app) j["app"] = *v.app;
  j["includeSystem"] = v.includeSystem;
  j["computeSizes"] = v.computeSizes;
  j["budgetMs"] = v.budgetMs;
  return j;
}

Json toJson(const AppRef& v) { return Json{{"bundleId", v.bundleId}, {"name", v.name}}; }

Json toJson(const InstalledCachesRequest& v) {
  return Json{{"apps", list(v.apps)}, {"computeSizes", v.computeSizes}, {"budgetMs", v.budgetMs}};
}

Json toJson(const SystemScanRequest& v) {
  Json j{{"budgetMs", v.budgetMs}};
  // An absent list and an empty one stay distinct: the first leaves the key out, the second writes
  // [].
  if (v.only) j["only"] = list(*v.only);
  return j;
}

Json toJson(const ExecutionPlanRequest& v) {
  return Json{{"plan", toJson(v.plan)}, {"includeCaution", v.includeCaution}};
}

Json toJson(const RuleExecutionRequest& v) {
  return Json{{"ruleId", v.ruleId}, {"paths", list(v.paths)}};
}

// The identity parts lie flat beside the path, not in a nested "identity" object as in ScanItem,
// and each is written on its own if it is set.
Json toJson(const RecheckRequest& v) {
  Json j{{"path", v.path}};
  if (v.dev) j["dev"] = *v.dev;
  if (v.ino) j["ino"] = *v.ino;
  if (v.born) j["born"] = *v.born;
  return j;
}

// Lets the vector template and decode() treat a plain string like a record.
bool read(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

// The chain stops at the first member that fails, so members before it may already be overwritten;
// the readers below work the same way.
bool read(const json& j, Verdict& out) {
  return j.is_object() && flag(j, "deletable", out.deletable) && risk(j, "risk", out.risk) &&
         text(j, "reason", out.reason);
}

bool read(const json& j, Identity& out) {
  return j.is_object() && u64(j, "dev", out.dev) && u64(j, "ino", out.ino) &&
         optional(j, "born", out.born, [](const json& m, uint64_t& v) { return u64Value(m, v); });
}

// `read` is overloaded and cannot be passed by name to a template parameter, so the lambda picks
// the Identity version. `entries` is not touched.
bool read(const json& j, ScanItem& out) {
  return j.is_object() && text(j, "path", out.path) && u64(j, "bytes", out.bytes) &&
         text(j, "kind", out.kind) && targetRoot(j, "root", out.root) && risk(j, "risk", out.risk) &&
         text(j, "note", out.note) &&
         optional(j, "identity", out.identity, [](const json& m, Identity& v) { return read(m, v); });
}

// When "unreadable" is missing, the field keeps what it held, which is 0 in the fresh record that
// decode() makes.
bool read(const json& j, Plan& out) {
  return j.is_object() && listOf(j, "items", out.items) && listOf(j, "skipped", out.skipped) &&
         (!j.contains("unreadable") || u64(j, "unreadable", out.unreadable));
}

bool read(const json& j, Candidate& out) {
  return j.is_object() && text(j, "path", out.path) && text(j, "kind", out.kind) &&
         targetRoot(j, "root", out.root) && text(j, "matched_by", out.matchedBy);
}

bool read(const json& j, Protection& out) {
  return j.is_object() && flag(j, "protected", out.isProtected) && optText(j, "level", out.level) &&
         optText(j, "vendor", out.vendor);
}

bool read(const json& j, SystemRule& out) {
  return j.is_object() && text(j, "id", out.id) && text(j, "label", out.label) &&
         text(j, "root", out.root) && flag(j, "needsRoot", out.needsRoot) &&
         optText(j, "precondition", out.precondition) &&
         optional(j, "ageDays", out.ageDays, [](const json& m, int64_t& v) { return i64Value(m, v); }) &&
         flag(j, "available", out.available);
}

bool read(const json& j, SystemRuleSummary& out) {
  return j.is_object() && text(j, "id", out.id) && text(j, "label", out.label) &&
         text(j, "root", out.root) && flag(j, "needsRoot", out.needsRoot) &&
         optText(j, "precondition", out.precondition) && u64(j, "bytes", out.bytes) &&
         i64(j, "count", out.count) && flag(j, "available", out.available) &&
         listOf(j, "skipped", out.skipped);
}

bool read(const json& j, SystemItem& out) {
  return j.is_object() && text(j, "path", out.path) && u64(j, "bytes", out.bytes) &&
         risk(j, "risk", out.risk) && text(j, "ruleId", out.ruleId) && text(j, "ruleLabel", out.ruleLabel);
}

// totalBytes is taken as sent and not checked against the sum of the items.
bool read(const json& j, SystemScan& out) {
  return j.is_object() && listOf(j, "rules", out.rules) && listOf(j, "items", out.items) &&
         listOf(j, "skipped", out.skipped) && u64(j, "totalBytes", out.totalBytes);
}

bool read(const json& j, ExecutionRequest& out) {
  return j.is_object() && text(j, "path", out.path) && u64(j, "bytes", out.bytes) &&
         risk(j, "risk", out.risk) &&
         optional(j, "identity", out.identity, [](const json& m, Identity& v) { return read(m, v); });
}

bool read(const json& j, Refusal& out) {
  return j.is_object() && text(j, "path", out.path) && text(j, "reason", out.reason);
}

bool read(const json& j, ExecutionPlan& out) {
  return j.is_object() && listOf(j, "requests", out.requests) && listOf(j, "refused", out.refused) &&
         i64(j, "vanished", out.vanished) && u64(j, "total_bytes", out.totalBytes);
}

bool read(const json& j, RecheckResult& out) {
  const bool ok = j.is_object() &&
                  enumValue(j, "state", out.state,
                            {RecheckState::ready, RecheckState::vanished, RecheckState::refused}) &&
                  text(j, "reason", out.reason);
  // Set on every path, so a reused record keeps no old kind. It must follow the reads above, as it
  // depends on both state and reason. The whole reason text has to match: any other wording, or
  // the same text with state "ready", gives unnamed.
  out.refusal = ok && out.state == RecheckState::refused && out.reason == kReplacedReason
                    ? RecheckRefusal::replaced
                    : RecheckRefusal::unnamed;
  return ok;
}

bool read(const json& j, IndexChild& out) {
  return j.is_object() && text(j, "name", out.name) && text(j, "path", out.path) &&
         flag(j, "dir", out.dir) && u64(j, "bytes", out.bytes) && flag(j, "partial", out.partial);
}

// With all members optional, the is_object() test is what turns away a reply such as [] or 7. An
// empty object {} is accepted and leaves all members absent, so callers have to look at which ones
// are set.
bool read(const json& j, IndexListing& out) {
  auto children = [](const json& m, std::vector<IndexChild>& v) { return read(m, v); };
  return j.is_object() && optFlag(j, "indexing", out.indexing) && optText(j, "error", out.error) &&
         optFlag(j, "partial", out.partial) && optional(j, "children", out.children, children) &&
         optional(j, "largest", out.largest, children);
}

}  // namespace records
