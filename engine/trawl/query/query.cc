// Parsing of the search language, glob compilation and matching, and the
// name-level helpers shared by the search stages.
#include "query/query.h"

#include "walk.h"

#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace trawl::query {

namespace {

// The pattern and the text are both taken as Latin-1, one character per byte, so names that are
// not valid UTF-8 can be matched too. `*error` is written only on failure, which is signalled by a
// null result.
std::shared_ptr<const re2::RE2> compile(const std::string& pattern, std::string* error) {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, o);
  if (!re->ok()) {
    *error = re->error();
    return nullptr;
  }
  return re;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Invalid UTF-8 sequences become U+FFFD.
std::string valid_utf8(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))).toUTF8String(out);
  return out;
}

// The round trip changes a string exactly when it holds an invalid sequence. A real U+FFFD in the
// input survives unchanged and so counts as valid.
bool is_utf8(std::string_view s) { return valid_utf8(s) == s; }

// The root folder "/" comes out as an empty string. Glob::matches_path relies on this form: with
// an empty scope, the next character to check is the path's own leading slash.
std::string strip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// One-entry memo of the last realpath call, with all fields guarded by `mu`. `set` tells a memo
// that was never filled from one that holds an empty input.
struct LastResolve {
  std::mutex mu;
  std::string input, result;
  std::chrono::steady_clock::time_point at{};
  bool set = false;
};
LastResolve& last_resolve() {
  static LastResolve l;
  return l;
}

// Turns the value of an `in:` word into an absolute folder without a trailing slash. With home
// "/h", "~/a" becomes "/h/a" before symlinks are resolved. A path that realpath cannot resolve is
// kept as typed, so a missing folder is not an error here.
std::string real_path(std::string value, std::string_view home) {
  // Only "~" and "~/..." name the home folder; "~bob" is a name like any other.
  if (value == "~" || value.rfind("~/", 0) == 0) value = std::string(home) + value.substr(1);
  auto& c = last_resolve();
  std::string result;
  {
    // The lock stays held during realpath, so a second caller with the same value waits and then
    // reads the memo instead of asking the file system again.
    std::lock_guard<std::mutex> lock(c.mu);
    const auto now = std::chrono::steady_clock::now();
    // The age limit lets a changed symlink show up after a second at most. The steady clock keeps
    // a change of the wall clock from stretching that time.
    if (c.set && c.input == value && now - c.at < std::chrono::seconds(1)) {
      result = c.result;
    } else {
      result = value;
      // realpath reads a C string, so a value with an embedded NUL would be resolved as the
      // shorter path before it.
      if (!value.empty() && value.find('\0') == std::string::npos) {
        // With a null buffer realpath allocates the result itself, and it has to be released with
        // free.
        if (char* r = ::realpath(value.c_str(), nullptr)) {
          result = valid_utf8(r);
          ::free(r);
        }
      }
      c.input = value;
      c.result = result;
      c.at = now;
      c.set = true;
    }
  }
  return strip_slashes(result);
}

// Groups for the `type:` word, built once on first use. Extensions must be written in lower case
// here, because ext_post_pass compares them with lowered glob extensions by exact equality.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& types() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> t = {
      {"image", {"png", "jpg", "jpeg", "gif", "heic", "heif", "webp", "tiff", "tif", "bmp", "svg",
                 "raw", "cr2", "cr3", "nef", "arw", "dng", "psd", "ico", "icns", "avif", "jxl"}},
      {"video", {"mp4", "mov", "m4v", "mkv", "avi", "webm", "wmv", "flv", "mpg", "mpeg", "3gp", "hevc"}},
      {"audio", {"mp3", "m4a", "aac", "wav", "flac", "aiff", "aif", "ogg", "opus", "alac", "caf",
                 "mid", "midi", "m4r"}},
      {"doc", {"pdf", "doc", "docx", "pages", "txt", "md", "rtf", "odt", "key", "ppt", "pptx",
               "numbers", "xls", "xlsx", "csv", "epub", "tex"}},
      {"code", {"rs", "c", "h", "cc", "cpp", "hpp", "m", "mm", "swift", "go", "py", "js", "mjs",
                "cjs", "ts", "tsx", "jsx", "java", "kt", "rb", "php", "cs", "sh", "zsh", "bash",
                "fish", "lua", "sql", "html", "css", "scss", "json", "yaml", "yml", "toml", "xml",
                "vue", "svelte", "zig", "nim", "hs", "ml", "ex", "exs", "erl", "clj", "dart", "r",
                "jl", "metal", "glsl", "wgsl", "proto", "graphql", "nix"}},
      {"archive", {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "dmg", "pkg", "iso", "zst",
                   "lz4", "xip"}},
      {"font", {"ttf", "otf", "woff", "woff2", "ttc", "dfont"}},
  };
  return t;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an
// empty string gives one empty piece. The pieces are views into `s` and must not outlive it.
std::vector<std::string_view> split_at(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    const size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

bool istarts(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && iequal(s.substr(0, p.size()), p);
}
bool iends(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && iequal(s.substr(s.size() - p.size()), p);
}
// Leftmost position of `p` in `s` ignoring ASCII case.
size_t ifind(std::string_view s, std::string_view p, size_t from) {
  if (p.size() > s.size()) return std::string_view::npos;
  // An empty `p` is found at `from` itself, which is what the empty middle piece of a glob like
  // "a**b" needs.
  for (size_t i = from; i + p.size() <= s.size(); ++i) {
    if (iequal(s.substr(i, p.size()), p)) return i;
  }
  return std::string_view::npos;
}

std::variant<Alt, std::string> make_alt(std::string_view s) {
  Alt a;
  if (s.size() >= 2 && s.substr(0, 2) == "./") {
    s.remove_prefix(2);
    a.anchor = 1;
  } else if (!s.empty() && s[0] == '/') {
    a.anchor = 2;
  } else {
    std::string_view t = s;
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    a.anchor = (t.find('/') != std::string_view::npos && s.find_first_of("*?[") != std::string_view::npos) ? 1 : 0;
  }
  const std::vector<std::string_view> pieces = walk::components(s);
  const bool folders_only = !s.empty() && s.back() == '/';
  size_t ndirs = pieces.size();
  // The last piece tests the entry's own name. After a trailing slash there is no such piece:
  // every piece is a folder, and an unset `name` means any entry below them.
  if (!folders_only && !pieces.empty()) {
    ndirs = pieces.size() - 1;
    auto p = Part::of(pieces.back());
    if (auto* e = std::get_if<std::string>(&p)) return *e;
    a.name = std::move(std::get<Part>(p));
  }
  for (size_t i = 0; i < ndirs; ++i) {
    auto p = Part::of(pieces[i]);
    if (auto* e = std::get_if<std::string>(&p)) return *e;
    a.dirs.push_back(std::move(std::get<Part>(p)));
  }
  return a;
}

}  // namespace

// ---- small helpers -----------------------------------------------------------

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(lower(static_cast<uint8_t>(c)));
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Set of character classes in a text: bits 0-25 for letters of either case, 26-35 for digits, 36
// to 40 for the rest. "a-1" sets bits 0, 37 and 27. Bits 41 and up stay clear because lead_bit
// uses them.
uint64_t class_mask(std::string_view text) {
  uint64_t m = 0;
  for (uint8_t c : text) {
    int k;
    if (c >= 'a' && c <= 'z') k = c - 'a';
    else if (c >= 'A' && c <= 'Z') k = c - 'A';
    else if (is_digit(c)) k = 26 + (c - '0');
    else if (c == '.') k = 36;
    else if (c == '-' || c == '_') k = 37;
    else if (c == ' ') k = 38;
    else if (c >= 0x80) k = 39;
    else k = 40;
    m |= 1ull << k;
  }
  return m;
}

// Maps a byte to one of the 23 bits 41 to 63, so it can share a word with class_mask. Different
// characters may share a bit: 'a' (97) and 'x' (120) both leave 5. A clear bit therefore rules a
// character out, but a set bit does not prove it.
uint64_t lead_bit(uint8_t c) { return 1ull << (41 + lower(c) % 23); }

// Derives the typo allowance and the masks from the token's mode and text, so it has to run after
// both are set and again whenever either changes. Fuzzy words of up to 4 bytes allow no typo, 5 to
// 7 allow one, longer ones two; other modes allow none.
void set_typos(Token& t, bool deep) {
  t.typos = 0;
  if (t.mode == Mode::Fuzzy) {
    const size_t n = t.text.size();
    t.typos = n <= 4 ? 0 : n <= 7 ? 1 : 2;
  }
  // `deep` is dropped where no typo is allowed, so equal tokens do not differ by a flag that has
  // no effect on them.
  t.deep = t.typos > 0 ? deep : false;
  t.tail_bits = t.text.size() > 1 ? class_mask(std::string_view(t.text).substr(1)) : 0;
  t.lead = 0;
  if (t.typos > 0) {
    t.lead = lead_bit(t.text[0]);
    // With two typos in deep mode the second character is also accepted as a lead, so both bits
    // are set.
    if (t.deep && t.typos == 2 && t.text.size() > 1) t.lead |= lead_bit(t.text[1]);
  }
}

bool Regex::search(std::string_view text) const {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re);
}
bool Regex::full(std::string_view text) const {
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re);
}

// Takes what follows the last dot: ".bashrc" gives "bashrc", "a.tar.gz" gives "gz", and "a." gives
// an empty extension, which is different from having none.
std::optional<std::string_view> extension(std::string_view name) {
  const size_t d = name.rfind('.');
  if (d == std::string_view::npos) return std::nullopt;
  return name.substr(d + 1);
}

bool ext_ok(const std::vector<std::string>& exts, std::string_view name) {
  // An empty list means no restriction. Code that wants to reject every name must therefore put in
  // an entry that cannot match, as ext_post_pass does.
  if (exts.empty()) return true;
  auto e = extension(name);
  if (!e) return false;
  for (const auto& x : exts) {
    if (iequal(*e, x)) return true;
  }
  return false;
}

// ---- globs -------------------------------------------------------------------

std::vector<std::string> expand_braces(std::string_view text) {
  // Expands the first brace group and recurses on the text after it: "a{b,c}d{1,2}" gives abd1,
  // abd2, acd1 and acd2. Groups do not nest, since the first '}' closes the group, and an unclosed
  // '{' stays literal.
  const size_t open = text.find('{');
  if (open == std::string_view::npos) return {std::string(text)};
  const size_t close = text.find('}', open);
  if (close == std::string_view::npos) return {std::string(text)};
  const std::string_view prefix = text.substr(0, open);
  const std::string_view inner = text.substr(open + 1, close - open - 1);
  const auto tails = expand_braces(text.substr(close + 1));
  std::vector<std::string> out;
  for (auto piece : split_at(inner, ',')) {
    for (const auto& tail : tails) {
      // The cap applies at every level of the recursion, so many groups in a row cannot multiply
      // without limit. Combinations past the first 64 are dropped silently.
      if (out.size() == 64) return out;
      std::string s(prefix);
      s += piece;
      s += tail;
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Picks the simplest matcher that can express the piece: "**" is Any, no wildcard is Lit, stars
// alone are Star, and a '?' or '[' needs a regex. "*.CC" becomes a Star with the pieces "" and
// ".cc". The string alternative carries a regex error.
std::variant<Part, std::string> Part::of(std::string_view piece) {
  Part p;
  if (piece == "**") {
    p.kind = Any;
    return p;
  }
  const bool star = piece.find('*') != std::string_view::npos;
  const bool special = piece.find_first_of("?[") != std::string_view::npos;
  if (!star && !special) {
    p.kind = Lit;
    p.text = lowered(piece);
    return p;
  }
  if (!special) {
    p.kind = Star;
    for (auto s : split_at(piece, '*')) p.pieces.push_back(lowered(s));
    return p;
  }
  p.kind = Re;
  std::string body;
  std::string run, best;
  // Keeps the longest stretch of literal characters between wildcards, the earlier one on a tie.
  // "ab?cde*" leaves "cde", which ends up lowered in `lit`.
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '*') {
      end_run();
      body += ".*";
    } else if (c == '?') {
      end_run();
      body += ".";
    } else if (c == '[' && piece.find(']', i + 1) != std::string_view::npos) {
      // A '[' without a later ']' does not get here and is treated as a literal character instead.
      end_run();
      const size_t close = piece.find(']', i + 1);
      std::string cls(piece.substr(i + 1, close - i - 1));
      // Globs negate a class with '!', regexes with '^'.
      if (!cls.empty() && cls[0] == '!') cls[0] = '^';
      std::string kept;
      // These characters are removed so that no escape or nested class can form inside the
      // brackets: "[\d]" matches the letter d, not a digit.
      for (char k : cls) {
        if (k != '\\' && k != '[' && k != '&' && k != '~') kept.push_back(k);
      }
      body += '[' + kept + ']';
      i = close;
    } else {
      // strchr also finds the terminating NUL of its list, hence the separate test that keeps a
      // NUL byte from being escaped.
      if (std::strchr("\\.+*?()|[]{}^$#&-~", c) != nullptr && c != '\0') body.push_back('\\');
      body.push_back(c);
      run.push_back(c);
    }
  }
  end_run();
  // Part::same compares this text for regex parts, so two pieces count as the same when they
  // translate to the same expression.
  p.text = "(?is-u)^" + body + "$";
  p.lit = lowered(best);
  std::string err;
  // RE2 has no 'u' flag; byte matching comes from its Latin-1 mode.
  p.re = compile("(?is)^" + body + "$", &err);
  if (!p.re) return err;
  return p;
}

bool Part::matches(std::string_view name) const {
  switch (kind) {
    case Any:
      return true;
    case Lit:
      return iequal(name, text);
    case Star: {
      const auto& p0 = pieces.front();
      const auto& pk = pieces.back();
      // Without the length test, prefix and suffix could overlap: "ab*ba" would accept "aba",
      // where the one 'b' serves both ends.
      if (name.size() < p0.size() + pk.size()) return false;
      if (!istarts(name, p0) || !iends(name, pk)) return false;
      size_t at = p0.size();
      const size_t stop = name.size() - pk.size();
      // Middle pieces are found in order, each at its leftmost place after the previous one. That
      // leaves the most room for the rest, so no backtracking is needed. The search ends at `stop`
      // so that it cannot eat into the suffix.
      for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        const size_t f = ifind(name.substr(0, stop), pieces[i], at);
        if (f == std::string_view::npos) return false;
        at = f + pieces[i].size();
      }
      return true;
    }
    case Re:
      return re2::RE2::FullMatch(re2::StringPiece(name.data(), name.size()), *re);
  }
  return false;
}

bool Part::same(const Part& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Any:
      return true;
    case Lit:
    case Re:
      return text == o.text;
    case Star:
      return pieces == o.pieces;
  }
  return false;
}

namespace {
bool parts_from(const std::vector<Part>& parts, size_t pi, const std::vector<std::string_view>& comps,
                size_t ci, size_t ce) {
  while (pi < parts.size()) {
    if (parts[pi].kind == Part::Any) {
      for (size_t skip = ci; skip <= ce; ++skip) {
        if (parts_from(parts, pi + 1, comps, skip, ce)) return true;
      }
      return false;
    }
    if (ci >= ce || !parts[pi].matches(comps[ci])) return false;
    ++pi;
    ++ci;
  }
  // Left-over components are a mismatch, so callers choose the range to be covered through `ci`
  // and `ce`.
  return ci == ce;
}
}  // namespace

bool parts_match(const std::vector<Part>& parts, const std::vector<std::string_view>& comps) {
  return parts_from(parts, 0, comps, 0, comps.size());
}

// True when the path passes the glob: one matching alternative is enough, and negation flips the
// result. With no alternatives nothing matches, so a plain glob rejects the path and a negated one
// accepts it.
bool Glob::matches_path(std::string_view path, const std::optional<std::string>& scope) const {
  if (alts.empty()) return negated;
  for (const auto& a : alts) {
    std::string_view used = path;
    if (scope && a.anchor != 2) {
      const std::string& s = *scope;
      // The path must lie strictly below the scope. The slash test keeps scope "/a" from taking in
      // "/ab/c". An alternative anchored at the root skips this and sees the full path.
      if (!(path.size() > s.size() && path.substr(0, s.size()) == s && path[s.size()] == '/')) continue;
      used = path.substr(s.size());
    }
    const std::vector<std::string_view> comps = walk::components(used);
    if (comps.empty()) continue;
    const size_t f = comps.size() - 1;
    // Without a scope there is no folder for anchor 1 to start from, so such a pattern floats as
    // well.
    const bool floating = a.anchor == 0 || (a.anchor == 1 && !scope);
    bool hit = false;
    if (a.name) {
      if (a.name->matches(comps[f])) {
        for (size_t s = 0; s <= (floating ? f : 0) && !hit; ++s) {
          hit = parts_from(a.dirs, 0, comps, s, f);
        }
      }
    } else {
      // The run of folders may end anywhere before the last component, so "build/" accepts
      // everything below a build folder but not the folder's own entry.
      for (size_t e = 0; e <= f && !hit; ++e) {
        for (size_t s = 0; s <= (floating ? e : 0) && !hit; ++s) {
          hit = parts_from(a.dirs, 0, comps, s, e);
        }
      }
    }
    if (hit) return !negated;
  }
  return negated;
}

bool Glob::split() const {
  bool plain = true;
  for (const auto& a : alts) {
    if (a.anchor != 0 || !a.dirs.empty() || !a.name) plain = false;
  }
  if (plain) return true;
  // A negated glob with both folders and a name rejects only when both match, which two
  // independent tests cannot express. Without names the folders alone decide.
  if (negated) {
    for (const auto& a : alts) {
      if (a.name) return false;
    }
    return true;
  }
  for (const auto& a : alts) {
    // The list is not empty here, because an empty one leaves `plain` true and has returned above.
    if (a.anchor != alts[0].anchor || a.dirs.size() != alts[0].dirs.size()) return false;
    for (size_t i = 0; i < a.dirs.size(); ++i) {
      if (!a.dirs[i].same(alts[0].dirs[i])) return false;
    }
  }
  return true;
}

// ---- units and ranges ----------------------------------------------------------

std::pair<double, std::string> split_unit(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
  const std::string num(text.substr(0, i));
  double v = std::nan("");
  if (!num.empty()) {
    // A plain decimal: digits with at most one '.', and at least one digit.
    const size_t dots = std::count(num.begin(), num.end(), '.');
    // NaN stands for a missing or malformed number, as in "", "." or "1.2.3", and scaled() turns
    // it into a failed parse.
    if (dots <= 1 && num != ".") v = std::strtod(num.c_str(), nullptr);
  }
  return {v, lowered(text.substr(i))};
}

namespace {
std::optional<uint64_t> scaled(std::string_view text,
                               const std::vector<std::pair<std::string_view, double>>& units) {
  auto [v, unit] = split_unit(text);
  if (std::isnan(v)) return std::nullopt;
  // The unit must equal a table entry exactly, so an unknown suffix fails instead of being
  // ignored. "1.5k" gives 1500, and fractions of the base unit are cut off.
  for (const auto& [u, f] : units) {
    if (unit == u) {
      const double x = v * f;
      // Converting a double of 2^64 or more to uint64_t is undefined, so such values saturate.
      if (!(x < 18446744073709551616.0)) return UINT64_MAX;
      return static_cast<uint64_t>(x);
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<uint64_t> parse_size(std::string_view text) {
  // Units are powers of ten, so "1k" is 1000 bytes, not 1024.
  static const std::vector<std::pair<std::string_view, double>> u = {
      {"", 1}, {"b", 1}, {"k", 1e3}, {"kb", 1e3}, {"m", 1e6}, {"mb", 1e6},
      {"g", 1e9}, {"gb", 1e9}, {"t", 1e12}, {"tb", 1e12}};
  return scaled(text, u);
}

std::optional<uint64_t> parse_age(std::string_view text) {
  // Ages are in seconds. A bare number counts days, "m" is minutes and "mo" a month of 30 days; a
  // year is 365 days.
  static const std::vector<std::pair<std::string_view, double>> u = {
      {"", 86400}, {"d", 86400}, {"h", 3600}, {"m", 60}, {"min", 60}, {"s", 1},
      {"w", 604800}, {"mo", 2592000}, {"y", 31536000}};
  return scaled(text, u);
}

std::variant<std::pair<uint64_t, uint64_t>, std::string> range(
    std::string_view text, std::optional<uint64_t> (*parse)(std::string_view)) {
  // Both ends of the result are inclusive, so ">5" and ">=5" give the same range, 5 to UINT64_MAX.
  // In the "a..b" form both ends are required, as an empty side does not parse. A single value
  // gives a range of just that value.
  const std::string bad = "bad range " + std::string(text);
  auto one = [&](std::string_view s) { return parse(s); };
  if (text.rfind(">=", 0) == 0 || text.rfind(">", 0) == 0) {
    auto v = one(text.substr(text.size() > 1 && text[1] == '=' ? 2 : 1));
    if (!v) return bad;
    return std::pair<uint64_t, uint64_t>{*v, UINT64_MAX};
  }
  if (text.rfind("<=", 0) == 0 || text.rfind("<", 0) == 0) {
    auto v = one(text.substr(text.size() > 1 && text[1] == '=' ? 2 : 1));
    if (!v) return bad;
    return std::pair<uint64_t, uint64_t>{0, *v};
  }
  const size_t dd = text.find("..");
  if (dd != std::string_view::npos) {
    auto a = one(text.substr(0, dd));
    auto b = one(text.substr(dd + 2));
    if (!a || !b) return bad;
    return std::pair<uint64_t, uint64_t>{*a, *b};
  }
  auto v = one(text);
  if (!v) return bad;
  return std::pair<uint64_t, uint64_t>{*v, *v};
}

// ---- the parser ------------------------------------------------------------------

namespace {

// Appends a token but keeps at most eight positive ones: a ninth pushes out the oldest. Negated
// tokens do not count towards the limit and are not removed.
void add_token(Query& q, Token t, bool after) {
  if (!t.negated) {
    size_t positive = 0;
    for (const auto& x : q.tokens) positive += !x.negated;
    if (positive >= 8) {
      auto first = std::find_if(q.tokens.begin(), q.tokens.end(), [](const Token& x) { return !x.negated; });
      // The position is kept as an offset because erase invalidates the iterator.
      auto idx = first - q.tokens.begin();
      q.tokens.erase(first);
      auto next = std::find_if(q.tokens.begin() + idx, q.tokens.end(), [](const Token& x) { return !x.negated; });
      // The next positive word's `after_slash` refers to the word before it, which has just been
      // removed.
      if (next != q.tokens.end()) next->after_slash = false;
    }
  }
  set_typos(t, false);
  if (!t.negated && after) t.after_slash = true;
  q.tokens.push_back(std::move(t));
}

// Splits a word at slashes into one token per segment, so "src/main" gives "src" and then "main"
// with `after_slash` set. Empty segments are not counted, so in "/usr" the word "usr" is still the
// first.
void plain_words(Query& q, std::string_view word) {
  size_t seg = 0;
  for (auto s : split_at(word, '/')) {
    if (s.empty()) continue;
    const size_t index = seg++;
    if (s == "!") continue;
    Token t;
    if (s[0] == '!') {
      t.negated = true;
      s.remove_prefix(1);
    }
    // One marker is consumed, the first that applies: "^a$" is a prefix search for "a$". A negated
    // word without a marker is exact, so that typo tolerance cannot exclude names that merely look
    // similar.
    if (!s.empty() && s[0] == '^') {
      t.mode = Mode::Prefix;
      s.remove_prefix(1);
    } else if (!s.empty() && s[0] == '\'') {
      t.mode = Mode::Exact;
      s.remove_prefix(1);
    } else if (!s.empty() && s.back() == '$') {
      t.mode = Mode::Suffix;
      s.remove_suffix(1);
    } else {
      t.mode = t.negated ? Mode::Exact : Mode::Fuzzy;
    }
    if (s.empty()) continue;
    t.text = lowered(s);
    t.bits = class_mask(t.text);
    add_token(q, std::move(t), index >= 1);
  }
}

std::optional<std::string> glob_word(Query& q, std::string_view pattern, bool negated) {
  const auto ex = expand_braces(pattern);
  bool shortcut = true;
  for (const auto& e : ex) {
    // The shortcut needs every alternative to be "*." plus a simple extension. "*.{h,cc}" becomes
    // the extensions h and cc, while "*.tar.gz" stays a glob because its extension is just "gz".
    if (e.size() < 3 || e.substr(0, 2) != "*." || e.find_first_of("./*?[", 2) != std::string::npos) {
      shortcut = false;
      break;
    }
  }
  if (shortcut) {
    for (const auto& e : ex) (negated ? q.not_exts : q.exts).push_back(lowered(e.substr(2)));
    return std::nullopt;
  }
  Glob g;
  g.text = std::string(pattern);
  g.negated = negated;
  for (const auto& e : ex) {
    auto a = make_alt(e);
    if (auto* err = std::get_if<std::string>(&a)) return *err;
    g.alts.push_back(std::move(std::get<Alt>(a)));
  }
  q.globs.push_back(std::move(g));
  return std::nullopt;
}

void ext_post_pass(Query& q) {
  for (auto& g : q.globs) {
    if (g.negated || g.alts.empty()) continue;
    std::vector<std::string> found;
    bool all = true;
    for (const auto& a : g.alts) {
      if (!a.name || a.name->kind != Part::Star || a.name->pieces.size() != 2 || !a.name->pieces[0].empty()) {
        all = false;
        break;
      }
      const auto& s = a.name->pieces[1];
      if (s.size() < 2 || s[0] != '.' || s.find('.', 1) != std::string::npos) {
        all = false;
        break;
      }
      found.push_back(s.substr(1));
    }
    if (!all) continue;
    if (q.exts.empty()) {
      q.exts = found;
    } else {
      std::vector<std::string> kept;
      for (const auto& x : q.exts) {
        if (std::find(found.begin(), found.end(), x) != found.end()) kept.push_back(x);
      }
      q.exts = kept.empty() ? std::vector<std::string>{"/"} : kept;
    }
    for (auto& a : g.alts) {
      // Two empty pieces are the compiled form of "*", which accepts every name.
      a.name->pieces = {"", ""};
    }
  }
}

uint32_t now_u32() {
  const time_t t = ::time(nullptr);
  if (t < 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(t));
}

}  // namespace

// Cuts the text into words and tries each as a known key:value pair, then as a glob, then as plain
// words. A word with an unknown key, such as "foo:bar", falls through to the later steps. The
// first malformed word ends the parse with its error text. For single-valued keys such as `in:`
// the last one wins.
std::variant<Query, std::string> Query::parse_form(std::string_view text, std::string_view home) {
  Query q;
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    // Quotes are dropped and only stop spaces from splitting, so `in:"/a b"` is one word and still
    // read as a key. An unclosed quote runs to the end.
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));

  for (const auto& word : words) {
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
      const std::string_view key = std::string_view(word).substr(0, colon);
      const std::string_view value = std::string_view(word).substr(colon + 1);
      if (key == "in") {
        q.scope = real_path(std::string(value), home);
        continue;
      }
      if (key == "limit") {
        std::string_view v = value;
        if (!v.empty() && v[0] == '+') v.remove_prefix(1);
        if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::string("bad limit");
        uint64_t n = 0;
        for (char c : v) {
          // A limit that does not fit in 64 bits is an error rather than a wrapped small number.
          if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, static_cast<uint64_t>(c - '0'), &n)) {
            return std::string("bad limit");
          }
        }
        q.limit = n;
        continue;
      }
      if (key == "mtime" || key == "modified") {
        auto r = range(value, parse_age);
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        auto [lo_age, hi_age] = std::get<std::pair<uint64_t, uint64_t>>(r);
        const uint64_t now = now_u32();
        // Ages run backwards from now, so the larger age gives the earlier time: "<7d" becomes now
        // - 604800 to now. An open age reaches back to 0, and the min keeps ages older than the
        // clock value from underflowing.
        const uint64_t lo = hi_age == UINT64_MAX ? 0 : now - std::min(now, hi_age);
        const uint64_t hi = now - std::min(now, lo_age);
        q.mtime = {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
        continue;
      }
      if (key == "size") {
        auto r = range(value, parse_size);
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        q.size = std::get<std::pair<uint64_t, uint64_t>>(r);
        continue;
      }
      if (key == "kind") {
        if (value == "d" || value == "dir" || value == "folder") q.kind = 1;
        else if (value == "f" || value == "file") q.kind = 0;
        else if (value == "l" || value == "link" || value == "symlink") q.kind = 2;
        else return "unknown kind " + std::string(value);
        continue;
      }
      if (key == "type") {
        for (auto item : split_at(value, ',')) {
          if (item == "app") {
            // An app is a folder with the extension "app", so this type also sets the kind, unlike
            // the groups in types().
            q.exts.push_back("app");
            q.kind = 1;
            q.kind_links = true;
            continue;
          }
          bool found = false;
          for (const auto& [name, list] : types()) {
            if (item == name) {
              for (auto e : list) q.exts.emplace_back(e);
              found = true;
            }
          }
          if (!found) return "unknown type " + std::string(item);
        }
        continue;
      }
      if (key == "ext") {
        for (auto item : split_at(value, ',')) {
          while (!item.empty() && item[0] == '.') item.remove_prefix(1);
          q.exts.push_back(lowered(item));
        }
        continue;
      }
      if (key == "re" || key == "path") {
        Regex r;
        // The stored source includes the flag and is what NameKey compares later.
        r.source = "(?i)" + std::string(value);
        std::string err;
        r.re = compile(r.source, &err);
        if (!r.re) return err;
        (key == "re" ? q.name_re : q.path_re) = std::move(r);
        continue;
      }
      if (key == "grep" || key == "content" || key == "regex" || key == "sym" || key == "symbol") {
        q.content = std::string(value);
        q.content_mode = (key == "regex") ? 1 : (key == "sym" || key == "symbol") ? 2 : 0;
        continue;
      }
    }
    std::string_view pattern = word;
    const bool negated = !pattern.empty() && pattern[0] == '!';
    if (negated) pattern.remove_prefix(1);
    // A trailing slash alone makes a glob, so "src/" restricts by folder. A lone "/" does not, and
    // yields no token either.
    const bool glob = pattern.find_first_of("*?[{") != std::string_view::npos ||
                      (pattern.size() > 1 && pattern.back() == '/');
    if (glob) {
      if (auto err = glob_word(q, pattern, negated)) return *err;
    } else {
      // The whole word is passed, '!' included, because plain_words reads the negation per
      // segment.
      plain_words(q, word);
    }
  }
  // Runs after all words, since an `ext:` or `type:` word may follow the glob it has to be
  // intersected with.
  ext_post_pass(q);
  return q;
}

// Adds the tokens of the other Unicode form, so accented words can be found however a name is
// encoded. Text not yet in NFC is composed, text already in NFC is decomposed. Just the tokens are
// taken over; filters and scope stay those of the first parse.
void Query::add_second_form(std::string_view text, std::string_view home) {
  bool high = false;
  // ASCII text is the same in every normalization form, so the second parse can be skipped.
  for (uint8_t c : text) high |= c >= 0x80;
  if (!high) return;
  auto cand = normalized(text, 2);
  if (cand && *cand == text) cand = normalized(text, 0);
  if (!cand || *cand == text) return;
  auto other = parse_form(*cand, home);
  auto* q = std::get_if<Query>(&other);
  if (!q || q->tokens.size() != tokens.size()) return;
  alt_tokens = std::move(q->tokens);
}

// Tests what a name alone can decide: excluded extensions and the name part of globs. Passing is
// necessary but not sufficient, as folder parts, `exts` and the regexes are not looked at.
bool Query::name_ok(std::string_view name) const {
  if (!not_exts.empty()) {
    if (auto e = extension(name)) {
      for (const auto& x : not_exts) {
        if (iequal(*e, x)) return false;
      }
    }
  }
  for (const auto& g : globs) {
    if (!g.negated) {
      bool pass = false;
      for (const auto& a : g.alts) {
        if (!a.name || a.name->matches(name)) {
          pass = true;
          break;
        }
      }
      if (!pass) return false;
    } else {
      bool plain = !g.alts.empty();
      for (const auto& a : g.alts) {
        if (a.anchor != 0 || !a.dirs.empty() || !a.name) plain = false;
      }
      if (plain) {
        for (const auto& a : g.alts) {
          if (a.name->matches(name)) return false;
        }
      }
    }
  }
  return true;
}

// Runs the positive words together without separators: "foo bar-baz" gives "foobarbaz". The result
// is empty with fewer than two positive words, or when one follows a slash, since those words
// belong to different path components.
std::string joined(const std::vector<Token>& tokens) {
  std::vector<const Token*> pos;
  for (const auto& t : tokens) {
    if (!t.negated) pos.push_back(&t);
  }
  if (pos.size() < 2) return {};
  std::string out;
  for (const auto* t : pos) {
    if (t->after_slash) return {};
    for (char c : t->text) {
      if (c != ' ' && c != '-' && c != '.' && c != '_') out.push_back(c);
    }
  }
  return out;
}

namespace {
// Compares while skipping separators in `s`. `joined` must already be lowered and free of
// separators, as joined() builds it from parsed tokens.
bool spells(std::string_view s, std::string_view joined) {
  size_t j = 0;
  for (uint8_t c : s) {
    if (c == ' ' || c == '-' || c == '.' || c == '_') continue;
    if (j >= joined.size() || lower(c) != static_cast<uint8_t>(joined[j])) return false;
    ++j;
  }
  return j == joined.size();
}
}  // namespace

// Gives 100 when the whole name or its stem spells the joined words, else 0. For ".foo-bar.txt"
// and "foobar" the leading dot is skipped, the full rest fails on "txt", and the stem "foo-bar"
// succeeds.
uint32_t spelled(std::string_view name, std::string_view joined) {
  const size_t skip = (name.size() >= 2 && name[0] == '.') ? 1 : 0;
  const std::string_view rest = name.substr(skip);
  if (spells(rest, joined)) return 100;
  const size_t d = name.rfind('.');
  const std::string_view stem = (d != std::string_view::npos && d > skip) ? name.substr(skip, d - skip) : rest;
  return spells(stem, joined) ? 100 : 0;
}

// Collects the inputs that name scoring is cached by. Size, time, kind, limit and content are left
// out, so changing them keeps the key equal. Typo counts are not stored because they follow from
// mode, text and `deep`.
NameKey NameKey::of(const Query& q, std::optional<std::pair<uint64_t, uint64_t>> scope_range) {
  NameKey k;
  k.scope_range = scope_range;
  for (const auto& t : q.tokens) k.tokens.push_back({t.text, t.mode, t.negated, t.deep, t.after_slash});
  k.exts = q.exts;
  k.not_exts = q.not_exts;
  for (const auto& g : q.globs) k.globs.emplace_back(g.text, g.negated);
  if (q.name_re) k.name_re = q.name_re->source;
  if (q.path_re) k.path_re = q.path_re->source;
  return k;
}

// True when every name that `now` can match was already matched by `before`, so the earlier table
// can serve as the candidate list. Filters must be equal, and each positive word may only grow, as
// from "mai" to "main".
bool NameKey::narrows(const NameKey& now, const NameKey& before) {
  if (now.exts != before.exts || now.not_exts != before.not_exts || now.globs != before.globs ||
      now.name_re != before.name_re || now.scope_range != before.scope_range || now.path_re != before.path_re) {
    return false;
  }
  if (now.tokens.size() != before.tokens.size()) return false;
  bool positive = false;
  for (const auto& t : now.tokens) positive |= !t.negated;
  if (!positive) return false;
  // Repeats the length steps of set_typos, capped at one typo unless deep, and must be kept in
  // step with it.
  auto allowance = [](size_t len, bool deep) {
    const uint32_t t = len <= 4 ? 0 : len <= 7 ? 1 : 2;
    return std::min<uint32_t>(1 + (deep ? 1 : 0), t);
  };
  for (size_t i = 0; i < now.tokens.size(); ++i) {
    const auto& n = now.tokens[i];
    const auto& o = before.tokens[i];
    if (n.mode != o.mode || n.negated != o.negated || n.deep != o.deep || n.after_slash != o.after_slash) return false;
    if (n.negated) {
      // A longer negated word excludes fewer names, so names missing from the earlier table could
      // come back.
      if (n.text != o.text) return false;
    } else if (n.mode == Mode::Suffix) {
      // A suffix word is anchored at its end, so it narrows by growing at the front: "t.cc"
      // narrows ".cc".
      if (n.text.size() < o.text.size() || n.text.compare(n.text.size() - o.text.size(), o.text.size(), o.text) != 0) {
        return false;
      }
    } else if (n.text.rfind(o.text, 0) != 0) {
      return false;
    }
    // Going from "main" to "maint" raises the allowance from 0 to 1, so the longer word could
    // match names the shorter one missed.
    if (n.mode == Mode::Fuzzy && allowance(n.text.size(), n.deep) != allowance(o.text.size(), o.deep)) return false;
  }
  return true;
}

// Form 2 is NFC and 0 is NFD; any other value gives nothing, as do invalid UTF-8 and text with a
// NUL byte.
std::optional<std::string> normalized(std::string_view text, int form) {
  if (text.find('\0') != std::string_view::npos || !is_utf8(text)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The instances are shared and owned by ICU, so they must not be deleted.
  const icu::Normalizer2* n = form == 2 ? icu::Normalizer2::getNFCInstance(status)
                                        : form == 0 ? icu::Normalizer2::getNFDInstance(status)
                                                    : nullptr;
  if (!n || U_FAILURE(status)) return std::nullopt;
  const auto src = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const auto out = n->normalize(src, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace trawl::query
