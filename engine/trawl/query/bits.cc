#include "query/bits.h"

#include <algorithm>

namespace trawl::query {

TokenBits::TokenBits(const index::Index& idx, const Token& t) {
  const auto& counts = idx.counts();
  auto row = [&](int f) { return idx.feature_row(f); };
  const std::string& s = t.text;
  uint64_t seen = 0, repeated = 0;
  for (uint8_t c : s) {
    const uint64_t bit = 1ull << index::char_class(c);
    if (seen & bit) repeated |= bit;
    seen |= bit;
  }
  uint64_t countable = t.bits;
  if (!(t.deep && t.typos > 1) && !s.empty()) countable &= ~(1ull << index::char_class(s[0]));
  // A typo edits letters and marks only: every digit of the word is in the
  // name, as often and in the same order, with or without typos.
  countable &= ~DIGIT_CLASSES;
  struct Item {
    Class c;
    uint32_t count;
  };
  std::vector<Item> items;
  for (int k = 0; k <= 40; ++k) {
    if (!((t.bits >> k) & 1)) continue;
    items.push_back({{row(k), row(41 + k), ((countable >> k) & 1) != 0, ((t.tail_bits >> k) & 1) != 0},
                     counts[0][k]});
  }
  for (int k = 0; k <= 40; ++k) {
    if (!((repeated >> k) & 1)) continue;
    items.push_back({{row(107 + k), row(107 + k), !((DIGIT_CLASSES >> k) & 1), false},
                     counts[1][k]});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.count < b.count; });
  for (const auto& i : items) classes_.push_back(i.c);
  for (uint8_t c : s) {
    const int k = index::char_class(c);
    chars_.push_back({row(k), row(41 + k), ((DIGIT_CLASSES >> k) & 1) ? 0ull : ~0ull});
  }
  const uint8_t c0 = s.empty() ? 0 : s[0];
  const uint8_t c1 = s.size() > 1 ? s[1] : c0;
  if (t.typos > 0) {
    auto lead = [&](uint8_t c) { return row(82 + lower(c) % 23); };
    const uint8_t l2 = (t.deep && t.typos == 2) ? c1 : c0;
    leads_ = std::array<const uint64_t*, 2>{lead(c0), lead(l2)};
  }
  allowance_ = t.deep ? t.typos : 1;
  second_lead_ = t.deep && t.typos >= 2;
  deep_ = t.deep;
  words_ = idx.feature_words();
}

WordSets TokenBits::word(uint64_t w) const {
  const uint64_t ALL = ~0ull;
  if (!deep_) {
    const uint64_t lead = leads_ ? (*leads_)[0][w] : 0;
    uint64_t exact = ALL, one = 0;
    for (const auto& c : classes_) {
      if ((exact | one) == 0) break;
      const uint64_t h = c.a[w] | c.b[w];
      const uint64_t n1 = (one & h) | (c.countable ? (exact & lead & ~h) : 0);
      exact &= h;
      one = n1;
    }
    uint64_t typo = lead & (exact | one);
    uint64_t P, Q = 0;
    if (chars_.empty()) {
      P = exact | typo;
    } else if ((exact | typo) == 0) {
      P = 0;
    } else {
      uint64_t G = (exact | typo) & chars_[0].first[w];
      uint64_t H = (exact | typo) & chars_[0].second[w];
      uint64_t F = typo & (second_lead_ ? ALL : 0);
      uint64_t S = 0;
      for (size_t j = 1; j < chars_.size(); ++j) {
        if ((G | H | F | S) == 0) break;
        const uint64_t X = chars_[j].first[w], Y = chars_[j].second[w];
        // The typo may be this byte only when a typo may edit it.
        const uint64_t E = typo & chars_[j].editable;
        const uint64_t S2 = (Y & (F | S)) | (E & H);
        const uint64_t F2 = (X & F) | (E & G);
        const uint64_t H2 = Y & (H | G);
        const uint64_t G2 = X & G;
        G = G2, H = H2, F = F2, S = S2;
      }
      P = G | H;
      Q = F | S;
    }
    exact &= P;
    typo &= (P | Q);
    return {exact | typo, exact, typo};
  }
  // A word that starts like the token anywhere in the name, as the live
  // names' mask test asks: the byte that starts it may itself be an edit
  // (another byte of the same bucket), so its class need not be in the name.
  uint64_t lead = 0;
  if (leads_) {
    for (const uint64_t* l : *leads_) lead |= l[w];
  }
  uint64_t exact = ALL, one = 0, two = 0, tailset = ALL;
  for (const auto& c : classes_) {
    if ((exact | one | two | tailset) == 0) break;
    const uint64_t h = c.a[w] | c.b[w];
    const uint64_t t2 = c.tail ? (tailset & h) : tailset;
    const uint64_t w2 = allowance_ >= 2 ? ((two & h) | (c.countable ? (one & ~h) : 0)) : 0;
    const uint64_t o2 = (one & h) | (c.countable ? (exact & lead & ~h) : 0);
    exact &= h;
    tailset = t2;
    two = w2;
    one = o2;
  }
  uint64_t typo = lead & (exact | one | two);
  uint64_t P, Q, R;
  if (chars_.empty()) {
    P = exact | typo;
    Q = 0;
    R = 0;
  } else {
    uint64_t G = (exact | typo) & chars_[0].first[w];
    uint64_t H = (exact | typo) & chars_[0].second[w];
    uint64_t F = second_lead_ ? typo : 0;
    // O and T follow the bytes after the first in half order, for names
    // whose first byte is an edit; when two edits are allowed the other one
    // may leave one of those bytes out of order (O1, T1).
    uint64_t S = 0, U = 0, L = 0, O = tailset, T = 0, O1 = 0, T1 = 0;
    for (size_t j = 1; j < chars_.size(); ++j) {
      // Every set below grows only from the others: once all are empty they
      // stay empty.
      if ((G | H | F | S | U | L | O | T | O1 | T1) == 0) break;
      const uint64_t X = chars_[j].first[w], Y = chars_[j].second[w];
      const uint64_t E = typo & chars_[j].editable;
      const uint64_t S2 = (Y & (F | S)) | (E & H);
      const uint64_t F2 = (X & F) | (E & G);
      const uint64_t H2 = Y & (H | G);
      const uint64_t G2 = X & G;
      const uint64_t U2 = (X & U) | (allowance_ >= 2 ? (E & F) : 0);
      const uint64_t L2 = (Y & (L | U)) | (allowance_ >= 2 ? (E & S) : 0);
      const uint64_t O2 = X & O;
      const uint64_t T2 = Y & (T | O);
      const uint64_t K = allowance_ >= 2 ? chars_[j].editable : 0;
      const uint64_t O12 = (X & O1) | (K & O);
      const uint64_t T12 = (Y & (T1 | O1)) | (K & T);
      G = G2, H = H2, F = F2, S = S2, U = U2, L = L2, O = O2, T = T2, O1 = O12, T1 = T12;
    }
    P = G | H;
    Q = F | S | U | L;
    R = O | T | O1 | T1;
    if (chars_.size() < 2) {
      Q = F;
      R = tailset;
    }
  }
  exact &= P;
  typo = (typo & (P | Q)) | R;
  return {exact | typo, exact, typo};
}

double TokenBits::sample(uint64_t start, uint64_t step, uint64_t count) const {
  double sum = 0;
  for (uint64_t i = 0, w = start; i < count && w < words_; ++i, w += step) {
    sum += __builtin_popcountll(word(w).any);
  }
  return sum;
}

}  // namespace trawl::query
