/*
 * Converts the engine's records to JSON text and back. Writer appends to one string and places
 * commas by itself; a path that is not valid UTF-8 turns the finished text into an error reply. On
 * the way in, Reader has Parser build a whole Value tree, and the read_value overloads then copy
 * it into records, using Object to look up members. The first failure is kept with its line and
 * column, and later ones are ignored. into_c makes the last step, copying a reply into malloc
 * memory as C text.
 */
#include "json.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "utf8.h"

namespace vesk::json {

// ---- Texts -----------------------------------------------------------------

void append_escaped(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case 0x08: out.append("\\b"); break;
      case 0x0C: out.append("\\f"); break;
      case 0x0A: out.append("\\n"); break;
      case 0x0D: out.append("\\r"); break;
      case 0x09: out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// ---- Writer ----------------------------------------------------------------

void Writer::before_value() {
  // Each open container has one flag in first_, true until its first entry. For {"a":1,"b":2}, key
  // "a" clears the flag without a comma, the 1 follows a key and adds none, and key "b" finds the
  // flag cleared and writes the comma. Outside any container the stack is empty and nothing is
  // added.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  // A container is itself a value of its parent, so the comma is settled before the new flag is
  // pushed; the other way round, the new container's own flag would be used up.
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  // The guard keeps an unmatched end from popping an empty vector, which is undefined behaviour.
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  // A key takes the comma on behalf of its pair; after_key_ is set last so that the value that
  // follows adds none.
  before_value();
  append_escaped(out_, utf8::is_valid(name) ? std::string(name) : utf8::to_valid(name));
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::text(std::string_view value) {
  before_value();
  // Free text is for people to read, so bad bytes are replaced and the reply still goes out,
  // unlike in path().
  if (utf8::is_valid(value)) {
    append_escaped(out_, value);
  } else {
    append_escaped(out_, utf8::to_valid(value));
  }
  return *this;
}

Writer& Writer::path(std::string_view bytes) {
  before_value();
  // A repaired path would name a different file, so the whole reply fails instead.
  if (!utf8::is_valid(bytes)) {
    failed_ = true;
    out_.append("\"\"");  // keeps the text well-formed; finish() discards it
    return *this;
  }
  append_escaped(out_, bytes);
  return *this;
}

Writer& Writer::u64(uint64_t value) {
  before_value();
  out_.append(std::to_string(value));
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

std::string Writer::finish() {
  // This cannot loop: the error reply uses a new Writer and never calls path().
  if (failed_) return serialize_failed_reply();
  // Moves the buffer out, so the writer is spent after this call.
  return std::move(out_);
}

void write(Writer& w, const Identity& id) {
  w.begin_object().key("dev").u64(id.dev).key("ino").u64(id.ino);
  // An absent birth time leaves no key, which the Identity reader accepts.
  if (id.born) w.key("born").u64(*id.born);
  w.end_object();
}

void write(Writer& w, const ScanItem& item) {
  w.begin_object();
  w.key("path").path(item.path);
  w.key("bytes").u64(item.bytes);
  w.key("kind").value(item.kind);
  w.key("root").value(item.root);
  w.key("risk").value(item.risk);
  w.key("note").text(item.note);
  if (item.identity) {
    w.key("identity");
    write(w, *item.identity);
  }
  w.end_object();
}

void write(Writer& w, const Plan& plan) {
  w.begin_object().key("items").begin_array();
  for (const ScanItem& item : plan.items) write(w, item);
  w.end_array().key("skipped");
  write(w, plan.skipped);
  // Zero is left out; the Plan reader treats the member as optional, so such a plan can be read
  // back.
  if (plan.unreadable != 0) w.key("unreadable").u64(plan.unreadable);
  w.end_object();
}

void write(Writer& w, const Verdict& v) {
  w.begin_object();
  w.key("deletable").boolean(v.deletable);
  w.key("risk").value(v.risk);
  w.key("reason").text(v.reason);
  w.end_object();
}

void write(Writer& w, const Candidate& c) {
  w.begin_object();
  w.key("path").path(c.path);
  w.key("kind").value(c.kind);
  w.key("root").value(c.root);
  w.key("matched_by").text(c.matched_by);
  w.end_object();
}

void write(Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  // Lines go through text(), so one with bad bytes is repaired and cannot fail the reply.
  for (const std::string& t : texts) w.text(t);
  w.end_array();
}

namespace {
template <class T>
std::string write_one(const T& record) {
  Writer w;
  write(w, record);
  return w.finish();
}
}  // namespace

std::string to_json(const Plan& plan) { return write_one(plan); }
std::string to_json(const Verdict& v) { return write_one(v); }
std::string to_json(const std::vector<std::string>& texts) { return write_one(texts); }

std::string to_json(const std::vector<Candidate>& candidates) {
  Writer w;
  w.begin_array();
  for (const Candidate& c : candidates) write(w, c);
  w.end_array();
  return w.finish();
}

std::string unwritable_path_line(std::string_view path) {
  // The path is repaired for display only; the result no longer names the file.
  return utf8::to_valid(path) + ": 路径不是有效的 UTF-8，已跳过";
}

void drop_unwritable_items(Plan& plan) {
  // One bad path would make finish() discard the entire reply, so such items must be dropped
  // before the plan is written. The rest keep their order, and each dropped item leaves a line in
  // `skipped`.
  std::vector<ScanItem> kept;
  kept.reserve(plan.items.size());
  for (ScanItem& item : plan.items) {
    if (utf8::is_valid(item.path)) {
      kept.push_back(std::move(item));
    } else {
      plan.skipped.push_back(unwritable_path_line(item.path));
    }
  }
  plan.items = std::move(kept);
}

// ---- Error replies ---------------------------------------------------------

std::string error_reply(std::string_view message) {
  // The message is written as text, so any bytes in it are acceptable.
  Writer w;
  w.begin_object().key("error").text(message).end_object();
  return w.finish();
}

std::string invalid_request_reply(std::string_view description) {
  std::string message = "invalid request: ";
  message.append(description);
  return error_reply(message);
}

std::string serialize_failed_reply() {
  return error_reply("serialize failed: path contains invalid UTF-8 characters");
}

// ---- Handing out -----------------------------------------------------------

char* into_c(std::string_view reply) {
  // A raw NUL would end the C text early, so each is replaced by the replacement character. The
  // sum relies on that being three bytes, two more than the NUL, plus one for the terminator: "a",
  // NUL, "b" needs 3 + 2 + 1 = 6.
  size_t nuls = 0;
  for (const char c : reply) nuls += c == '\0';
  const size_t size = reply.size() + nuls * 2 + 1;
  // If the sum wrapped round, size would not exceed the reply's length, and the call takes the
  // same way out as a failed malloc.
  char* out = size > reply.size() ? static_cast<char*>(std::malloc(size)) : nullptr;
  if (out == nullptr) {
    // The short fixed reply may still fit when the full one does not; null is returned only when
    // this fails too.
    out = static_cast<char*>(std::malloc(kInternalReply.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, kInternalReply.data(), kInternalReply.size());
    out[kInternalReply.size()] = '\0';
    return out;
  }
  char* p = out;
  for (const char c : reply) {
    if (c == '\0') {
      std::memcpy(p, utf8::kReplacementBytes.data(), utf8::kReplacementBytes.size());
      p += utf8::kReplacementBytes.size();
    } else {
      *p++ = c;
    }
  }
  *p = '\0';
  return out;
}

// ---- Reader ----------------------------------------------------------------

// Recursive descent over the whole request; depth is bounded by kMaxDepth,
// so the recursion is too.
class Parser {
 public:
  // Neither the reader nor the text is copied, so both must outlive the parser.
  Parser(Reader& r, std::string_view s) : r_(r), s_(s) {}

  void run(Value& root) {
    skip_blanks();
    // The failure is already recorded at this point, so there is nothing to add.
    if (!parse_value(root, 0)) return;
    skip_blanks();
    if (i_ != s_.size()) fail("unexpected text after the value");
  }

 private:
  bool fail(std::string_view what) {
    // Columns count bytes from 1. With line_start_ at 2 and i_ at 4, the column is 3. The false
    // result lets callers fail and return in one statement.
    r_.fail_at(line_, static_cast<uint32_t>(i_ - line_start_ + 1), what);
    return false;
  }

  void skip_blanks() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Counting lines here is enough: a raw newline inside a string is rejected as a control
      // character.
      if (c == '\n') {
        ++line_;
        line_start_ = i_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++i_;
    }
  }

  void mark(Value& v) const {
    // Kept in the value so that a wrong type found after parsing can still be reported at its
    // place in the request.
    v.line = line_;
    v.column = static_cast<uint32_t>(i_ - line_start_ + 1);
  }

  bool literal(std::string_view word) {
    // substr is cut at the end of the input, so a truncated word compares unequal. Letters after a
    // full word, as in "truex", are left for the caller to reject.
    if (s_.substr(i_, word.size()) != word) return fail("invalid literal");
    i_ += word.size();
    return true;
  }

  bool parse_value(Value& v, int depth) {
    mark(v);
    if (i_ >= s_.size()) return fail("unexpected end of input");
    switch (s_[i_]) {
      case '{': return parse_object(v, depth + 1);
      case '[': return parse_array(v, depth + 1);
      case '"': v.type = Value::Type::string; return parse_string(v.text);
      case 't': v.type = Value::Type::boolean; v.flag = true; return literal("true");
      case 'f': v.type = Value::Type::boolean; v.flag = false; return literal("false");
      case 'n': v.type = Value::Type::null; return literal("null");
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return parse_number(v);
        return fail("unexpected character");
    }
  }

  bool parse_object(Value& v, int depth) {
    // The outermost container has depth 1; scalars add no level.
    if (depth > kMaxDepth) return fail("nesting deeper than 127 levels");
    v.type = Value::Type::object;
    ++i_;
    skip_blanks();
    // Only an empty object may close here. After a comma the loop insists on a key, so {"a":1,} is
    // rejected.
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      skip_blanks();
      if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a key");
      std::string key;
      if (!parse_string(key)) return false;
      skip_blanks();
      if (i_ >= s_.size() || s_[i_] != ':') return fail("expected ':'");
      ++i_;
      skip_blanks();
      // The member is added first and its value parsed in place, which avoids copying a subtree.
      // The reference stays valid because the recursion grows the child's lists, not this one.
      // Repeated keys are all kept; Object::find refuses them.
      v.members.push_back(Member{std::move(key), Value{}});
      if (!parse_value(v.members.back().value, depth)) return false;
      skip_blanks();
      if (i_ >= s_.size()) return fail("unexpected end of input in an object");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool parse_array(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than 127 levels");
    v.type = Value::Type::array;
    ++i_;
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      skip_blanks();
      // Filled in place, as for object members. After a trailing comma, parse_value meets ']' and
      // fails.
      v.items.emplace_back();
      if (!parse_value(v.items.back(), depth)) return false;
      skip_blanks();
      if (i_ >= s_.size()) return fail("unexpected end of input in an array");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool parse_number(Value& v) {
    v.type = Value::Type::number;
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    // A leading zero ends the integer part, so in "012" the number is "0" and the caller rejects
    // the "12" that follows.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return fail("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return fail("invalid number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return fail("invalid number");
    }
    // The spelling is kept instead of a double, which cannot hold every 64-bit integer exactly;
    // the integer reader converts it.
    v.text.assign(s_.substr(start, i_ - start));
    return true;
  }

  bool hex4(uint32_t& out) {
    if (i_ + 4 > s_.size()) return fail("truncated \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      // Each digit shifts the earlier ones up four bits: "00e9" goes 0, 0, 14, then 14 * 16 + 9 =
      // 233.
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return fail("invalid \\u escape");
    }
    // Advances only after four good digits, so an error points at the start of the group.
    i_ += 4;
    return true;
  }

  // The input is known to be valid UTF-8, so bytes are copied as they come.
  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    while (true) {
      if (i_ >= s_.size()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        // Copy the run of plain bytes at once.
        const size_t start = i_;
        // Stops at a quote, a backslash or a control byte, each of which the outer loop then
        // handles.
        while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
               static_cast<unsigned char>(s_[i_]) >= 0x20) {
          ++i_;
        }
        out.append(s_.substr(start, i_ - start));
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return fail("unterminated string");
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // i_ is now past the 'u', so two back is the backslash, where a lone low surrogate is
          // reported.
          const size_t escape_start = i_ - 2;
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            i_ = escape_start;
            return fail("lone low surrogate");
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (s_.substr(i_, 2) != "\\u") return fail("lone high surrogate");
            i_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8::append(out, cp);
          break;
        }
        default:
          // Steps back so that the reported column is that of the bad letter.
          --i_;
          return fail("invalid escape");
      }
    }
  }

  Reader& r_;
  std::string_view s_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  // Offset of the current line's first byte, from which columns are measured.
  size_t line_start_ = 0;
};

Reader::Reader(std::string_view request) {
  Parser p(*this, utf8::is_valid(request) ? request : std::string_view());
  p.run(root_);
}

void Reader::fail_at(uint32_t line, uint32_t column, std::string_view description) {
  // Only the first failure counts; later ones are often just its consequences.
  if (failed_) return;
  failed_ = true;
  error_.assign(description);
  error_.append(" at line ");
  error_.append(std::to_string(line));
  error_.append(" column ");
  error_.append(std::to_string(column));
}

void Reader::fail(const Value& at, std::string_view description) {
  fail_at(at.line, at.column, description);
}

namespace {
const char* type_name(Value::Type t) {
  switch (t) {
    case Value::Type::null: return "null";
    case Value::Type::boolean: return "a boolean";
    case Value::Type::number: return "a number";
    case Value::Type::string: return "a string";
    case Value::Type::array: return "an array";
    case Value::Type::object: return "an object";
  }
  return "a value";
}

bool expected(Reader& r, const Value& v, std::string_view what) {
  std::string d = "expected ";
  d.append(what);
  d.append(", found ");
  d.append(type_name(v.type));
  r.fail(v, d);
  return false;
}
}  // namespace

bool read_value(Reader& r, const Value& v, std::string& out) {
  if (v.type != Value::Type::string) return expected(r, v, "a string");
  out = v.text;
  return true;
}

bool read_value(Reader& r, const Value& v, uint64_t& out) {
  if (v.type != Value::Type::number) return expected(r, v, "an unsigned integer");
  uint64_t n = 0;
  // Any character but a digit is refused, so "-1", "1.0" and "1e3" fail here although they are
  // valid JSON numbers.
  for (const char c : v.text) {
    if (c < '0' || c > '9') {
      r.fail(v, "expected an unsigned integer without sign, fraction or exponent");
      return false;
    }
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since the product could wrap unnoticed. With n at
    // 1844674407370955161, a last digit of 5 gives exactly that limit and passes; a 6 lowers the
    // limit by one and fails.
    if (n > (UINT64_MAX - d) / 10) {
      r.fail(v, "integer larger than 18446744073709551615");
      return false;
    }
    n = n * 10 + d;
  }
  out = n;
  return true;
}

bool read_value(Reader& r, const Value& v, bool& out) {
  if (v.type != Value::Type::boolean) return expected(r, v, "true or false");
  out = v.flag;
  return true;
}

namespace {
template <class E, size_t N>
bool read_name(Reader& r, const Value& v, E& out, const char* const (&names)[N],
               std::string_view what) {
  if (v.type != Value::Type::string) return expected(r, v, what);
  for (size_t i = 0; i < N; ++i) {
    // The position in the table is cast straight to the enum, so names must stand in the order of
    // the enumerators, counted from zero.
    if (v.text == names[i]) {
      out = static_cast<E>(i);
      return true;
    }
  }
  std::string d = "unknown ";
  d.append(what);
  r.fail(v, d);
  return false;
}

constexpr const char* kRootNames[] = {"user", "system", "external"};
constexpr const char* kRiskNames[] = {"safe", "caution", "dangerous"};
}  // namespace

bool read_value(Reader& r, const Value& v, TargetKind& out) {
  if (v.type != Value::Type::string) return expected(r, v, "a kind name");
  // Compares with kind_name itself, so reading and naming cannot drift apart; the kinds must be
  // numbered from zero without gaps.
  for (int i = 0; i < kTargetKindCount; ++i) {
    if (v.text == kind_name(static_cast<TargetKind>(i))) {
      out = static_cast<TargetKind>(i);
      return true;
    }
  }
  r.fail(v, "unknown kind name");
  return false;
}

bool read_value(Reader& r, const Value& v, Root& out) {
  return read_name(r, v, out, kRootNames, "root name");
}

bool read_value(Reader& r, const Value& v, RiskLevel& out) {
  return read_name(r, v, out, kRiskNames, "risk name");
}

bool read_value(Reader& r, const Value& v, Identity& out) {
  // No result is checked between the calls, because a failure stays recorded and ok() reports it
  // at the end. The order of the calls decides which of several missing members is named.
  Object o(r, v);
  o.required("dev", out.dev);
  o.required("ino", out.ino);
  o.nullable("born", out.born);
  return o.ok();
}

bool read_value(Reader& r, const Value& v, ScanItem& out) {
  Object o(r, v);
  o.required("path", out.path);
  o.required("bytes", out.bytes);
  o.required("kind", out.kind);
  o.required("root", out.root);
  o.required("risk", out.risk);
  o.required("note", out.note);
  o.nullable("identity", out.identity);
  return o.ok();
}

bool read_value(Reader& r, const Value& v, Plan& out) {
  Object o(r, v);
  o.required("items", out.items);
  o.required("skipped", out.skipped);
  o.optional("unreadable", out.unreadable);
  return o.ok();
}

// ---- Object ----------------------------------------------------------------

Object::Object(Reader& r, const Value& v) : r_(r), v_(v) {
  // The failure makes later lookups return null, so callers need no check of their own before
  // asking for members.
  if (v.type != Value::Type::object) expected(r, v, "an object");
}

const Value* Object::find(std::string_view key) {
  // Null therefore means either absent or already failed, and only ok() tells the two apart.
  if (!ok()) return nullptr;
  const Value* found = nullptr;
  for (const Member& m : v_.members) {
    if (m.key != key) continue;
    const Value& value = m.value;
    // The loop goes on after a match to catch a second one: choosing either value silently could
    // act on something the sender did not mean.
    if (found != nullptr) {
      std::string d = "member \"";
      d.append(key);
      d.append("\" given twice");
      r_.fail(value, d);
      return nullptr;
    }
    // Points into the parsed tree and is valid only as long as the tree is.
    found = &value;
  }
  return found;
}

bool Object::missing(std::string_view key) {
  std::string d = "missing member \"";
  d.append(key);
  d.push_back('"');
  // An absent member has no position, so the object that lacks it is blamed.
  r_.fail(v_, d);
  return false;
}

bool Object::null_here(const Value& at, std::string_view key) {
  std::string d = "null is not allowed for \"";
  d.append(key);
  d.push_back('"');
  // Here the null itself has a position, which is more exact than that of the object.
  r_.fail(at, d);
  return false;
}

}  // namespace vesk::json
