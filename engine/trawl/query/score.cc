/*
 * Scores one word against one name. gate() compares class masks first and yields flags that tell
 * token_score() which scorers can succeed; that function then tries the subsequence scorer, a typo
 * scorer or both, and keeps the better result. Both typo scorers find the stretch of the name that
 * the mistyped word stands for and hand it to fuzzy_score_capped() with a lower cap, minus 60
 * points per edit, so a corrected word follows the same rules as a well-typed one. No state is
 * shared between calls.
 */
#include "query/score.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawl::query {

namespace {

inline bool is_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
// The length counts up to 80 bytes, so the penalty runs from 0 to 26: 9 bytes cost 3 points, 200
// bytes cost 26.
inline int32_t penalty(size_t len) { return static_cast<int32_t>(std::min<size_t>(len, 80) / 3); }

// Position of the name's own start: 1 after a leading '.', else 0.
inline size_t name_start(std::string_view name) {
  return (name.size() >= 2 && name[0] == '.') ? 1 : 0;
}

// Exact-name, stem and prefix bonus for a gap-free window [s, e].
void exact_bonus(std::string_view name, size_t s, size_t e, int32_t* x, size_t* len) {
  *len = name.size();
  // The window reaches the end of the name. A start of 1 means a skipped leading dot, so "bashrc"
  // on ".bashrc" earns 116, the cap that token_score() passes.
  if (e + 1 == name.size()) {
    *x = 100 + 16 * static_cast<int32_t>(s);
    return;
  }
  const size_t d = name.rfind('.');
  // The window fills the stem before the last dot. The length penalty then counts the stem alone:
  // "notes" on "notes.txt" pays for 5 bytes, 1 point, not for 9.
  if (d != std::string_view::npos && d > s && e + 1 == d) {
    *x = 100;
    *len = d;
    return;
  }
  *x = 30;
}

}  // namespace

bool is_separator(uint8_t c) {
  switch (c) {
    case ' ': case '(': case ')': case '+': case ',': case '-': case '.': case '/':
    case '@': case '[': case ']': case '_':
      return true;
    default:
      return false;
  }
}

// Rates a byte by the one before it: 8 at a word start, 7 where a digit follows a letter or an
// upper-case letter follows a lower-case one, else 0. In "fooBar2" the bytes f, B and 2 get 8, 7
// and 7.
int32_t bonus(std::string_view name, size_t p) {
  const uint8_t cur = name[p];
  if (p == 0) return is_separator(cur) ? 0 : 8;
  const uint8_t prev = name[p - 1];
  if (is_lower(prev)) return (is_upper(cur) || is_digit(cur)) ? 7 : 0;
  if (is_separator(prev)) return is_separator(cur) ? 0 : 8;
  return (is_upper(prev) && is_digit(cur)) ? 7 : 0;
}

Gate gate(const Token& t, uint64_t m) {
  const uint64_t missing = t.bits & ~m;
  uint64_t e = t.bits;
  // e holds the classes that may be missing. The first byte's class is taken out unless a deep
  // token has more than one typo, so a shallow token needs that class in the name.
  if (!(t.deep && t.typos > 1) && !t.text.empty()) e &= ~class_mask(std::string_view(t.text).substr(0, 1));
  e &= ~DIGIT_CLASSES;  // no typo stands in for a digit the name lacks
  const uint32_t allowance = t.deep ? t.typos : 1;
  const bool typo_ok =
      t.typos != 0 && (((missing & ~e) == 0 && static_cast<uint32_t>(__builtin_popcountll(missing)) <= allowance &&
                        (m & t.lead) != 0) ||
                       (t.deep && (t.tail_bits & ~m) == 0));
  Gate g;
  g.passes = missing == 0 || typo_ok;
  // A name lacking one class can get the RUN_TYPO bit but not RUN_FUZZY, since a subsequence match
  // needs all of the word's bytes.
  g.flags = ((m >> 38) & 1 ? 0x10000u : 0u) | (missing == 0 ? 1u : 0u) | (typo_ok ? 0x100u : 0u);
  return g;
}

int32_t single_score(std::string_view name, size_t p, int32_t cap) {
  const int32_t points = 2 * bonus(name, p) + 16;
  const size_t start = name.size() < 2 ? 0 : name_start(name);
  if (p != start) return points - penalty(name.size());
  int32_t x;
  size_t len;
  exact_bonus(name, p, p, &x, &len);
  return points + std::min(cap, x) - penalty(len);
}

std::optional<int32_t> fuzzy_score_capped(std::string_view name, std::string_view text, int32_t cap) {
  const size_t n = text.size(), L = name.size();
  if (n == 0) return std::nullopt;
  // Forward: every byte at its first occurrence after the previous match.
  size_t p = 0, first = 0;
  for (size_t i = 0; i < n; ++i) {
    while (p < L && lower(name[p]) != static_cast<uint8_t>(text[i])) ++p;
    if (p == L) return std::nullopt;
    if (i == 0) first = p;
    if (i + 1 < n) ++p;
  }
  const size_t E = p;
  if (n == 1) return single_score(name, first, cap);
  // Backward from E: the latest start that still holds the whole text.
  size_t q = E;
  // No bounds check is needed because the forward pass proved that the text fits before E. For
  // "ab" on "a_ab" the forward pass starts at 0 and this one moves the start to 2, which closes
  // the gap.
  for (size_t i = n - 1; i-- > 0;) {
    do {
      --q;
    } while (lower(name[q]) != static_cast<uint8_t>(text[i]));
  }
  const size_t S = q;
  // Points, walking forward from S.
  int32_t points = 2 * bonus(name, S) + 16;
  int32_t run = bonus(name, S);
  size_t prev = S;
  bool gap = false;
  for (size_t i = 1; i < n; ++i) {
    size_t at = prev + 1;
    while (lower(name[at]) != static_cast<uint8_t>(text[i])) ++at;
    const int32_t b = bonus(name, at);
    if (at == prev + 1) {
      // A word start inside a run lifts the bonus for the rest of that run.
      if (b == 8) run = 8;
      points += std::max({4, b, run}) + 16;
    } else {
      gap = true;
      // One skipped byte costs 3 points, ten cost 12.
      points -= static_cast<int32_t>(at - prev - 1) + 2;
      points += b + 16;
      run = b;
    }
    prev = at;
  }
  int32_t x = 0;
  size_t len = L;
  if (S == name_start(name) && !gap && E - S + 1 == n) exact_bonus(name, S, E, &x, &len);
  return points + std::min(cap, x) - penalty(len);
}

std::optional<int32_t> token_score(std::string_view name, uint32_t flags, const Token& t) {
  const int32_t pen = -penalty(name.size());
  const std::string_view text = t.text;
  const size_t n = text.size();
  switch (t.mode) {
    case Mode::Prefix:
      if (name.size() >= n && iequal(name.substr(0, n), text)) return pen + 60;
      return std::nullopt;
    case Mode::Suffix:
      if (name.size() >= n && iequal(name.substr(name.size() - n), text)) return pen + 50;
      return std::nullopt;
    case Mode::Exact:
      for (size_t i = 0; i + n <= name.size(); ++i) {
        if (iequal(name.substr(i, n), text)) return pen + (i == 0 ? 70 : 40);
      }
      return std::nullopt;
    case Mode::Fuzzy:
      break;
  }
  if (t.typos == 0) return fuzzy_score_capped(name, text, 116);
  std::optional<int32_t> f;
  if (flags & RUN_FUZZY) f = fuzzy_score_capped(name, text, 116);
  if (!(flags & RUN_TYPO)) return f;
  // A subsequence score this high is taken as final, which saves the typo scorer's run.
  if (f && *f >= pen + 24 * static_cast<int32_t>(n) + 2) return f;
  const auto y = t.deep ? deep_typo_score(name, text, t.typos) : typo_score(name, (flags & AFTER_SPACES) != 0, text);
  if (f && (!y || *y < *f)) return f;
  return y;
}

// Tests whether the name from pos onwards begins with the text after exactly one edit. The first
// byte must agree. From the first difference i the edits are tried in turn: swap, wrong byte,
// extra byte in the text, extra byte in the name, last text byte absent. c becomes the number of
// name bytes the word covers.
std::optional<int32_t> typo_at(std::string_view name, size_t pos, std::string_view text) {
  const size_t L = name.size(), n = text.size();
  if (pos >= L || lower(name[pos]) != static_cast<uint8_t>(text[0])) return std::nullopt;
  const size_t m = L - pos;
  auto nb = [&](size_t j) { return lower(name[pos + j]); };
  auto tb = [&](size_t j) { return static_cast<uint8_t>(text[j]); };
  size_t i = 0;
  while (i < n && i < m && nb(i) == tb(i)) ++i;
  if (i == n) return std::nullopt;
  if (is_digit(tb(i)) || (i < m && is_digit(nb(i)))) return std::nullopt;
  size_t c = 0;
  bool fit = false;
  if (i + 1 < m && i + 1 < n && nb(i) == tb(i + 1) && nb(i + 1) == tb(i) && m >= n) {
    fit = true;
    for (size_t j = i + 2; j < n && fit; ++j) fit = nb(j) == tb(j);
    if (fit) c = n;
  }
  if (!fit && i < m && m >= n) {
    fit = true;
    for (size_t j = i + 1; j < n && fit; ++j) fit = nb(j) == tb(j);
    if (fit) c = n;
  }
  // The text has one byte too many: "conffig" on "config" differs at i = 4, and skipping that text
  // byte makes the rest agree, so c = 6.
  if (!fit && i < m && m - i + 1 >= n - i) {
    fit = true;
    for (size_t x = 0; x + i + 2 <= n && fit; ++x) fit = nb(i + x) == tb(i + 1 + x);
    if (fit) c = n - 1;
  }
  if (!fit && i < m && m - i >= n - i + 1) {
    fit = true;
    for (size_t x = 0; x + i + 1 <= n && fit; ++x) fit = nb(i + 1 + x) == tb(i + x);
    if (fit) c = n + 1;
  }
  if (!fit && i == m && i == n - 1) {
    fit = true;
    c = n - 1;
  }
  if (!fit || c > 128 || c == 0) return std::nullopt;
  char buf[128];
  for (size_t j = 0; j < c; ++j) buf[j] = static_cast<char>(nb(j));
  // The buffer holds the name's own bytes, not the typed ones. "cnfig" on "config" scores 152 for
  // position and run, 30 for the capped bonus, minus 2 for length and 60 for the typo: 120.
  const auto s = fuzzy_score_capped(name, std::string_view(buf, c), 30);
  if (!s) return std::nullopt;
  return *s - 60;
}

std::optional<int32_t> typo_score(std::string_view name, bool after_spaces, std::string_view text) {
  std::optional<int32_t> best = typo_at(name, name_start(name), text);
  if (after_spaces) {
    for (size_t q = 0; q < name.size(); ++q) {
      if (name[q] != ' ') continue;
      const auto r = typo_at(name, q + 1, text);
      if (!best || (r && *r >= *best)) best = r ? r : best;
    }
  }
  return best;
}

namespace {

struct Deep {
  uint32_t edits;
  size_t end;
  size_t start;
};

// Positions of byte t among the 64 bytes at nb, one bit per position.
inline uint64_t byte_positions(const uint8_t* nb, uint8_t t) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(t));
  uint64_t m = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nb + 16 * i));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))) << (16 * i);
  }
  return m;
#else
  uint64_t m = 0;
  for (size_t p = 0; p < 64; ++p) m |= static_cast<uint64_t>(nb[p] == t) << p;
  return m;
#endif
}

// Bit-parallel approximate match of `text` from start `a` over a name of
// `lc` bytes, with at most k edits at positions of `edit`. `masks[j]` holds
// the name positions of text byte j.
std::optional<Deep> automaton(const uint64_t* masks, size_t lc, std::string_view text, uint32_t k, size_t a,
                              uint64_t edit) {
  // Bit p of a set means that the text read so far can end just before name byte p; R0, R1 and R2
  // allow up to 0, 1 and 2 edits. Ends 0 to lc need lc + 1 bits, and the branch avoids a shift by
  // 64.
  const uint64_t M = lc >= 63 ? ~0ull : ((1ull << (lc + 1)) - 1);
  uint64_t R0 = (1ull << a) & M, R1 = 0, R2 = 0;
  if (k >= 1) R1 = (R0 | ((R0 & edit) << 1)) & M;
  if (k >= 2) R2 = (R1 | ((R1 & edit) << 1)) & M;
  uint64_t P0 = R0, P1 = R1;  // the sets before the previous byte was read
  for (size_t j = 0; j < text.size(); ++j) {
    const uint8_t t = text[j];
    const uint64_t K = masks[j];
    uint64_t T = 0;
    if (j > 0 && !is_digit(static_cast<uint8_t>(text[j - 1])) && static_cast<uint8_t>(text[j - 1]) != t) {
      T = masks[j - 1] << 1;
    }
    const uint64_t n0 = ((R0 & K) << 1) & M;
    uint64_t n1, n2 = 0;
    if (!is_digit(t)) {
      // The terms skip the text byte, match it, replace a name byte or pass over one, and take two
      // swapped bytes. A digit in the text gets just the match and the pass-over, so it is never
      // dropped or replaced.
      n1 = (R0 | (((R1 & K) | ((R0 | n0) & edit)) << 1) | (T & ((P0 & K) << 2))) & M;
      if (k >= 2) n2 = (R1 | (((R2 & K) | ((R1 | n1) & edit)) << 1) | (T & ((P1 & K) << 2))) & M;
    } else {
      n1 = (((R1 & K) | (n0 & edit)) << 1) & M;
      if (k >= 2) n2 = (((R2 & K) | (n1 & edit)) << 1) & M;
    }
    if (k < 2) n2 = 0;
    P0 = R0;
    P1 = R1;
    R0 = n0;
    R1 = n1;
    R2 = n2;
    // Each set contains the smaller ones, so once the largest is empty no further byte can bring a
    // match back.
    if ((k == 1 ? R1 : R2) == 0) return std::nullopt;
  }
  // A match without edits is left to the subsequence scorer.
  if (R0 != 0) return std::nullopt;
  if (R1 != 0) return Deep{1, static_cast<size_t>(__builtin_ctzll(R1)), a};
  if (k >= 2 && R2 != 0) return Deep{2, static_cast<size_t>(__builtin_ctzll(R2)), a};
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> deep_typo_score(std::string_view name, std::string_view text, uint32_t k) {
  if (text.size() > 64 || k == 0) return std::nullopt;
  k = std::min<uint32_t>(k, 2);
  // Ends 0 to lc must fit in 64 bits, so bytes past the 63rd are not searched for a typo; the
  // final score still looks at the full name.
  const size_t lc = std::min<size_t>(name.size(), 63);
  uint8_t nb[64] = {};
  uint64_t digit_at = 0, space_at = 0;
  for (size_t p = 0; p < lc; ++p) {
    const uint8_t c = lower(name[p]);
    nb[p] = c;
    digit_at |= static_cast<uint64_t>(is_digit(c)) << p;
    space_at |= static_cast<uint64_t>(c == ' ') << p;
  }
  const uint64_t V = (1ull << lc) - 1;  // lc is at most 63
  // Name positions of every text byte, found once for all starts.
  uint64_t masks[64];
  for (size_t j = 0; j < text.size(); ++j) masks[j] = byte_positions(nb, static_cast<uint8_t>(text[j])) & V;
  // Starts in increasing order: the name's own start (1 only after a
  // leading '.', so never after a space), then the byte after each space.
  size_t starts[65];
  size_t ns = 0;
  starts[ns++] = name_start(name);
  for (uint64_t sp = space_at; sp; sp &= sp - 1) starts[ns++] = static_cast<size_t>(__builtin_ctzll(sp)) + 1;
  auto best_over = [&](uint64_t edit) {
    std::optional<Deep> best;
    for (size_t i = 0; i < ns; ++i) {
      const size_t a = starts[i];
      if (a > lc) continue;
      auto r = automaton(masks, lc, text, k, a, edit);
      if (r && (!best || r->edits < best->edits)) best = r;
      if (best && best->edits == 1) break;  // no later start can do better
    }
    return best;
  };
  // With a digit in the name only the run that never edits a digit counts.
  const std::optional<Deep> best = best_over(digit_at ? (V & ~digit_at) : V);
  // Edits that use up the word without covering a name byte leave no stretch to score.
  if (!best || best->end <= best->start) return std::nullopt;
  const auto s = fuzzy_score_capped(name, std::string_view(reinterpret_cast<const char*>(nb) + best->start,
                                                           best->end - best->start),
                                    30);
  if (!s) return std::nullopt;
  return *s - 60 * static_cast<int32_t>(best->edits);
}

}  // namespace trawl::query
