/*
 * Turns an application name into the list of spellings to look for, working on byte views of UTF-8
 * text. A name is trimmed, one edition word may be cut off its end, and both results pass through
 * the same expansion, which variants() then flattens into one duplicate-free list. A separate path
 * starts from a bundle identifier: it must have a reverse-DNS shape before its last segment is
 * matched against the name and split at its capitals. Nothing is kept between calls, and all sizes
 * and offsets are byte counts.
 */
#include "naming.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace vesk::naming {
namespace {

// Two-word suffixes come before the one-word suffix they end with, so that
// "Safari Technology Preview" loses the whole edition, not just "Preview".
constexpr std::string_view kEditionSuffixes[] = {
    "Nightly", "Beta",    "Alpha",  "Dev",     "Canary",  "Technology Preview",
    "Preview", "Insider", "Edge",   "Stable",  "Release", "RC",
    "LTS",     "Developer Edition",
};

// Unicode White_Space; the names come from bundle metadata and may carry
// no-break or ideographic spaces at their ends.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Invalid bytes decode as U+FFFD, never a space.
std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const utf8::Decoded d = utf8::decode(s, begin);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  // Find the end of the last non-space code point.
  size_t end = begin;
  // `end` moves only past a non-space code point, so inner spaces stay and trailing ones fall
  // away. For all-space input `begin` has reached the size and the result is empty.
  for (size_t i = begin; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    i += d.length;
    if (!is_white_space(d.code_point)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

// Replaces only the ASCII space. Going byte by byte cannot split a character, because 0x20 never
// occurs inside a multi-byte UTF-8 sequence.
std::string replace_spaces(std::string_view s, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ') {
      out.append(with);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (text.empty()) return;
  if (std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(std::move(text));
}

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> expand(std::string_view name) {
  const std::string plain[4] = {
      std::string(name),
      replace_spaces(name, ""),
      replace_spaces(name, "_"),
      replace_spaces(name, "-"),
  };
  std::vector<std::string> out;
  // Plain spellings go in before lower-case ones, so the original name leads. "Slack" has no
  // spaces, so its four plain forms collapse to one and the list is "Slack", "slack".
  for (const auto& t : plain) push_unique(out, t);
  for (const auto& t : plain) push_unique(out, lower(t));
  return out;
}

NameForms forms(std::string_view name) {
  const std::string_view t = trim(name);
  std::string_view base = t;
  for (auto suffix : kEditionSuffixes) {
    // " S" at the end, with at least one character before the space.
    if (t.size() < suffix.size() + 2) continue;
    if (t.substr(t.size() - suffix.size()) != suffix) continue;
    // Without the space test "MyBeta" would lose its ending. The size check above keeps this index
    // at 1 or more: "X Beta" has 6 bytes and passes, "Beta" alone does not.
    if (t[t.size() - suffix.size() - 1] != ' ') continue;
    base = t.substr(0, t.size() - suffix.size() - 1);
    break;
  }
  NameForms f;
  f.full = expand(t);
  f.base = std::string(base);
  if (base != t) f.stripped = expand(base);
  return f;
}

std::vector<std::string> variants(std::string_view name) {
  NameForms f = forms(name);
  // `full` is moved out, so only `stripped` may be read from `f` after this.
  std::vector<std::string> out = std::move(f.full);
  for (auto& t : f.stripped) push_unique(out, std::move(t));
  return out;
}

std::string split_camel(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i > 0 && ascii_upper(c)) {
      const char prev = text[i - 1];
      const bool next_lower = i + 1 < text.size() && ascii_lower(text[i + 1]);
      // A capital opens a word after a lower-case letter or digit, or when it ends a run of
      // capitals: in "HTMLEditor" the "E" follows "L" and precedes "d". Digits never open one, so
      // "Pad2Go" becomes "Pad2 Go".
      if (ascii_digit(prev) || ascii_lower(prev) || (ascii_upper(prev) && next_lower)) {
        out.push_back(' ');
      }
    }
    out.push_back(c);
  }
  return out;
}

bool is_reverse_dns(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return false;
  size_t part = 0;
  for (char c : text) {
    if (c == '.') {
      // `part` counts the characters since the last dot, so zero here means a leading or doubled
      // dot; the final test catches a trailing one.
      if (part == 0) return false;
      part = 0;
      continue;
    }
    if (!(ascii_upper(c) || ascii_lower(c) || ascii_digit(c) || c == '-' || c == '_')) return false;
    ++part;
  }
  return part > 0;
}

std::vector<std::string> derive_from_bundle_leaf(std::string_view app,
                                                 std::string_view bundle) {
  // Passing this check guarantees that a dot exists and that the leaf is non-empty ASCII.
  if (!is_reverse_dns(bundle) || app.size() < 3) return {};
  const std::string_view leaf = bundle.substr(bundle.rfind('.') + 1);
  if (leaf.size() < 8 || leaf == app) return {};

  bool camel = false;
  for (size_t i = 0; i + 1 < leaf.size(); ++i) {
    camel = camel || (ascii_lower(leaf[i]) && ascii_upper(leaf[i + 1]));
  }
  if (!camel) return {};

  const std::string compact = replace_spaces(app, "");
  const std::string lower_leaf = lower(leaf);
  const std::string lower_compact = lower(compact);
  // The leaf must be strictly longer than the name without spaces, which keeps `rest` non-empty
  // and rest.front() valid. The prefix comparison ignores case.
  if (leaf.size() <= compact.size() || lower_leaf.size() < lower_compact.size() ||
      lower_leaf.compare(0, lower_compact.size(), lower_compact) != 0) {
    return {};
  }

  const std::string_view rest = leaf.substr(compact.size());
  // The tail must begin a new word: app "Note" with leaf "NotebookPro" leaves "bookPro" and yields
  // nothing.
  if (!(ascii_upper(rest.front()) || ascii_digit(rest.front()))) return {};

  std::vector<std::string> out{std::string(leaf)};
  // Keeps the application's own spacing and splits only the tail: "Note" with "NotePad2Go" gives
  // "Note Pad2 Go".
  std::string spaced(app);
  spaced.push_back(' ');
  spaced.append(split_camel(rest));
  if (spaced != leaf) out.push_back(std::move(spaced));
  return out;
}

}  // namespace vesk::naming
