// The search language: one line of text becomes one Query (words, globs,
// extension lists, a folder scope, size, age and kind filters, regular
// expressions on names and paths, a limit and a content request), plus the
// small name-level operations the search stages share.
//
// Contract:
//  - Query::parse_form never throws; it returns a Query or the message text
//    of the first word that failed.
//  - Names and patterns compare ASCII-case-insensitively; other bytes exactly.
//  - Regular expressions are RE2 in Latin-1 (byte) mode; a copied Query
//    shares the compiled programs of the original.
//  - Everything here is reentrant; the only shared state is the one-entry
//    cache of `in:` resolutions (behind a mutex).
#ifndef VESK_TRAWL_QUERY_QUERY_H_
#define VESK_TRAWL_QUERY_QUERY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace re2 {
class RE2;
}

namespace trawl::query {

enum class Mode : uint8_t { Fuzzy = 0, Exact = 1, Prefix = 2, Suffix = 3 };

struct Token {
  std::string text;  // ASCII letters lowered
  uint64_t bits = 0;
  uint64_t lead = 0;
  uint64_t tail_bits = 0;
  uint32_t typos = 0;
  bool negated = false;
  bool deep = false;
  bool after_slash = false;
  Mode mode = Mode::Fuzzy;
};

// Character-class mask (bits 0..40) of some bytes.
uint64_t class_mask(std::string_view text);
// The classes of the ten digits. A typo (shallow or deep) never edits,
// drops, adds or swaps a digit of the word, so a name missing one of the
// word's digits cannot hold it with a typo either.
constexpr uint64_t DIGIT_CLASSES = 0x3FFull << 26;
// Lead bit (41 + lowered byte mod 23) of one byte.
uint64_t lead_bit(uint8_t c);
void set_typos(Token& t, bool deep);

// A compiled byte regular expression with its source text.
struct Regex {
  std::string source;
  std::shared_ptr<const re2::RE2> re;
  // Unanchored match test.
  bool search(std::string_view text) const;
  // Whole-text match.
  bool full(std::string_view text) const;
};

// One path-component pattern.
struct Part {
  enum Kind : uint8_t { Any, Lit, Star, Re } kind = Any;
  std::string text;                 // Lit: lowered text; Re: the expression source
  std::vector<std::string> pieces;  // Star
  std::string lit;                  // Re: longest literal run, lowered
  std::shared_ptr<const re2::RE2> re;

  // A Part, or the regular-expression engine's error text.
  static std::variant<Part, std::string> of(std::string_view piece);
  bool matches(std::string_view name) const;
  bool same(const Part& o) const;
};

bool parts_match(const std::vector<Part>& parts, const std::vector<std::string_view>& comps);

struct Alt {
  std::vector<Part> dirs;
  std::optional<Part> name;
  uint8_t anchor = 0;  // 0 anywhere, 1 at the scope, 2 absolute
};

struct Glob {
  std::string text;
  std::vector<Alt> alts;
  bool negated = false;

  bool matches_path(std::string_view path, const std::optional<std::string>& scope) const;
  bool split() const;
};

std::vector<std::string> expand_braces(std::string_view text);

struct Query {
  std::vector<Token> tokens;
  std::vector<std::string> exts;
  std::vector<std::string> not_exts;
  std::vector<Glob> globs;
  std::optional<std::string> scope;
  std::optional<std::string> content;
  std::optional<std::vector<Token>> alt_tokens;
  std::pair<uint64_t, uint64_t> size{0, UINT64_MAX};
  std::pair<uint32_t, uint32_t> mtime{0, UINT32_MAX};
  std::optional<Regex> name_re;
  std::optional<Regex> path_re;
  uint64_t limit = 50;
  std::optional<uint8_t> kind;
  bool kind_links = false;
  uint8_t content_mode = 0;

  // Parses one normalisation form of `text`; `home` replaces a leading "~"
  // (alone or before '/') of an `in:` value.
  static std::variant<Query, std::string> parse_form(std::string_view text, std::string_view home);

  // Adds the tokens of the other Unicode normalisation form, when the text
  // has one that parses to as many tokens.
  void add_second_form(std::string_view text, std::string_view home);

  bool name_ok(std::string_view name) const;
  bool default_size() const { return size.first == 0 && size.second == UINT64_MAX; }
  bool default_mtime() const { return mtime.first == 0 && mtime.second == UINT32_MAX; }
};

std::string joined(const std::vector<Token>& tokens);
uint32_t spelled(std::string_view name, std::string_view joined);

// Text after the last '.', or nothing.
std::optional<std::string_view> extension(std::string_view name);
// `exts` test of an entry name (lowered extension equal to one item).
bool ext_ok(const std::vector<std::string>& exts, std::string_view name);

struct NameKey {
  struct Tok {
    std::string text;
    Mode mode;
    bool negated;
    bool deep;
    bool after_slash;
    bool operator==(const Tok&) const = default;
  };
  std::optional<std::pair<uint64_t, uint64_t>> scope_range;
  std::vector<Tok> tokens;
  std::vector<std::string> exts;
  std::vector<std::string> not_exts;
  std::vector<std::pair<std::string, bool>> globs;
  std::optional<std::string> name_re;
  // Not a name condition, but a cached table may only serve a query whose
  // path expression and slash words agree with the one it was scored for.
  std::optional<std::string> path_re;

  static NameKey of(const Query& q, std::optional<std::pair<uint64_t, uint64_t>> scope_range);
  bool operator==(const NameKey&) const = default;
  // True when every name `now` can match is matched by `before` too.
  static bool narrows(const NameKey& now, const NameKey& before);
};

// Unicode normalisation (form 0 NFD, 2 NFC); nothing for invalid UTF-8 or a
// NUL byte.
std::optional<std::string> normalized(std::string_view text, int form);

// Units and ranges of `size:` and `mtime:`.
std::pair<double, std::string> split_unit(std::string_view text);
std::optional<uint64_t> parse_size(std::string_view text);
std::optional<uint64_t> parse_age(std::string_view text);
std::variant<std::pair<uint64_t, uint64_t>, std::string> range(
    std::string_view text, std::optional<uint64_t> (*parse)(std::string_view));

// ASCII lowering.
inline uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
std::string lowered(std::string_view s);
bool iequal(std::string_view a, std::string_view b);

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_QUERY_H_
