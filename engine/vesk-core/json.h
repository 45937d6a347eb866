// json: the engine's JSON contract.
//
//  - Writer: compact JSON with exact bytes. Keys come out in the order they
//    are written, texts get the minimal escaping (quote, backslash, the five
//    short escapes, \u00xx for other control characters; nothing else, so
//    the slash, U+007F and non-ASCII go out as their UTF-8 bytes).
//    `text()` repairs invalid UTF-8 (U+FFFD) and never fails; `path()` fails
//    the writer on invalid UTF-8, and `finish()` then gives the
//    "serialize failed" reply instead of a half-true record.
//  - Reader: a strict request reader. The whole argument is the request;
//    only blanks, tabs, LF and CR may surround the value; nesting deeper
//    than 127 levels (skipped values included) is a fault; the first fault
//    wins and is reported with its line and column.
//  - Object: reads one JSON object as a record with required, optional
//    (default kept) and nullable members. Unknown keys are skipped, also when
//    repeated; a known key given twice is a fault; null is accepted only by
//    nullable members.
//  - Error replies and into_c, the last step of every export.
//
// Records of other modules plug into Object by declaring, in their own
// namespace, `bool read_value(json::Reader&, const json::Value&, T&)` (found
// by argument-dependent lookup) and a `write(json::Writer&, const T&)`.
//
// Thread safety: no shared state; everything may run on many threads at once.
#ifndef VESK_CORE_JSON_H_
#define VESK_CORE_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model.h"

namespace vesk::json {

// ---- Texts -----------------------------------------------------------------

// Appends `utf8` as a JSON string (with its quotes), minimal escaping.
// REQUIRES: `utf8` is valid UTF-8 (the Writer guarantees it).
void append_escaped(std::string& out, std::string_view utf8);

// ---- Writer ----------------------------------------------------------------

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // Names the next value of the open object.
  Writer& key(std::string_view name);
  // A member of type text: invalid UTF-8 is repaired, never a failure.
  Writer& text(std::string_view value);
  // A member of type path: raw bytes that must already be UTF-8; otherwise
  // the writer is failed and finish() gives the "serialize failed" reply.
  Writer& path(std::string_view bytes);
  Writer& u64(uint64_t value);
  Writer& boolean(bool value);
  Writer& null();
  Writer& value(TargetKind k) { return text(kind_name(k)); }
  Writer& value(Root r) { return text(root_name(r)); }
  Writer& value(RiskLevel r) { return text(risk_name(r)); }

  bool failed() const { return failed_; }
  // The written text, or the "serialize failed" reply when a path was bad.
  std::string finish();

 private:
  void before_value();

  std::string out_;
  std::vector<bool> first_;  // one per open container: nothing written yet
  bool after_key_ = false;
  bool failed_ = false;
};

// Record writers (keys in contract order).
void write(Writer& w, const Identity& id);
void write(Writer& w, const ScanItem& item);  // "identity" left out when absent
void write(Writer& w, const Plan& plan);
void write(Writer& w, const Verdict& v);
void write(Writer& w, const Candidate& c);
void write(Writer& w, const std::vector<std::string>& texts);  // array of texts

std::string to_json(const Plan& plan);
std::string to_json(const Verdict& v);
std::string to_json(const std::vector<std::string>& texts);
std::string to_json(const std::vector<Candidate>& candidates);

// One odd file name must not empty a whole reply: drops each item whose path
// is not valid UTF-8 and adds one skipped line for it (the path repaired with
// U+FFFD, then ": 路径不是有效的 UTF-8，已跳过"). Call before to_json(plan).
void drop_unwritable_items(Plan& plan);
std::string unwritable_path_line(std::string_view path);

// ---- Error replies ---------------------------------------------------------

// {"error":<message>} with the message escaped like any text.
std::string error_reply(std::string_view message);
// {"error":"invalid request: <description>"}
std::string invalid_request_reply(std::string_view description);
// {"error":"serialize failed: path contains invalid UTF-8 characters"}
std::string serialize_failed_reply();
inline constexpr std::string_view kInternalReply = "{\"error\":\"internal\"}";

// ---- Handing out -----------------------------------------------------------

// A malloc'ed NUL-terminated copy, each NUL byte inside replaced by U+FFFD,
// for vesk_free_string() to release. Falls back to {"error":"internal"} when
// the copy cannot be made; nullptr only if not even that can be allocated.
char* into_c(std::string_view reply);

// ---- Reader ----------------------------------------------------------------

inline constexpr int kMaxDepth = 127;

struct Member;

struct Value {
  enum class Type : uint8_t { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool flag = false;  // boolean
  std::string text;   // string: decoded; number: the literal as written
  std::vector<Value> items;                            // array
  std::vector<Member> members;  // object, in written order, repeats kept
  uint32_t line = 1;    // position of the value's first byte, 1-based
  uint32_t column = 1;  // in bytes
};

struct Member {
  std::string key;
  Value value;
};

class Reader {
 public:
  // Parses the whole request. Text that is not valid UTF-8 is read as the
  // empty text (and so is a fault).
  explicit Reader(std::string_view request);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool ok() const { return !failed_; }
  const Value& root() const { return root_; }

  // Records a fault at `at`; only the first fault is kept.
  void fail(const Value& at, std::string_view description);
  // "<description> at line L column C"
  const std::string& error() const { return error_; }
  // {"error":"invalid request: <error()>"}
  std::string error_reply() const { return invalid_request_reply(error_); }

 private:
  friend class Parser;
  void fail_at(uint32_t line, uint32_t column, std::string_view description);

  Value root_;
  bool failed_ = false;
  std::string error_;
};

// Leaf readers: false (and a fault on the reader) when the value does not fit.
bool read_value(Reader& r, const Value& v, std::string& out);  // any string
bool read_value(Reader& r, const Value& v, uint64_t& out);     // 0..2^64-1, no fraction/exponent
bool read_value(Reader& r, const Value& v, bool& out);
bool read_value(Reader& r, const Value& v, TargetKind& out);   // exact names only
bool read_value(Reader& r, const Value& v, Root& out);
bool read_value(Reader& r, const Value& v, RiskLevel& out);
bool read_value(Reader& r, const Value& v, Identity& out);     // dev and ino required
bool read_value(Reader& r, const Value& v, ScanItem& out);     // identity may be missing or null
bool read_value(Reader& r, const Value& v, Plan& out);         // items and skipped required

template <class T>
bool read_value(Reader& r, const Value& v, std::vector<T>& out) {
  if (v.type != Value::Type::array) {
    r.fail(v, "expected an array");
    return false;
  }
  std::vector<T> result;
  result.reserve(v.items.size());
  for (const Value& item : v.items) {
    T element{};
    if (!read_value(r, item, element)) return false;
    result.push_back(std::move(element));
  }
  out = std::move(result);
  return true;
}

// One JSON object read as a record. Every getter returns false once the
// reader has a fault, so a reader can chain them and check ok() at the end.
class Object {
 public:
  // Faults when `v` is not an object.
  Object(Reader& r, const Value& v);

  bool ok() const { return r_.ok(); }

  // Missing is a fault; null is a fault.
  template <class T>
  bool required(std::string_view key, T& out) {
    const Value* v = find(key);
    if (!ok()) return false;
    if (v == nullptr) return missing(key);
    if (v->type == Value::Type::null) return null_here(*v, key);
    return read_value(r_, *v, out);
  }
  // Missing leaves `out` (its default) untouched; null is a fault.
  template <class T>
  bool optional(std::string_view key, T& out) {
    const Value* v = find(key);
    if (!ok()) return false;
    if (v == nullptr) return true;
    if (v->type == Value::Type::null) return null_here(*v, key);
    return read_value(r_, *v, out);
  }
  // Missing and null both give nullopt.
  template <class T>
  bool nullable(std::string_view key, std::optional<T>& out) {
    const Value* v = find(key);
    if (!ok()) return false;
    if (v == nullptr || v->type == Value::Type::null) {
      out.reset();
      return true;
    }
    T value{};
    if (!read_value(r_, *v, value)) return false;
    out = std::move(value);
    return true;
  }

 private:
  // The member with this key, nullptr when missing; a fault when repeated.
  const Value* find(std::string_view key);
  bool missing(std::string_view key);
  bool null_here(const Value& at, std::string_view key);

  Reader& r_;
  const Value& v_;
};

}  // namespace vesk::json

#endif  // VESK_CORE_JSON_H_
