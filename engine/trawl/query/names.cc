/*
 * Tests the distinct names of an index, not its entries, against a query and keeps the outcome per
 * name, so a name carried by many entries is scored once. Bit tests over blocks of 64 names pick
 * those worth reading, exact scoring confirms them, and name filters decide which become
 * candidates. Results go into a sparse table, which is read by rank lookup or expanded once into a
 * flat array; a second route applies the same rules to a single name. Per-name results also become
 * folder memos, which are folded together so that a folder's matches and exclusions reach what
 * lies below it.
 */
#include "query/names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "query/bits.h"
#include "query/par.h"
#include "query/score.h"

namespace trawl::query {

namespace {

inline int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
// Saturates so that large sums stay at the limit: 32000 + 1000 gives 32767, not a negative wrapped
// value.
inline int16_t add16(int16_t a, int32_t b) { return sat16(static_cast<int32_t>(a) + b); }

// The comparison is by exact bytes: "X.APP" fails, while a name that is just ".app" passes.
bool ends_app(std::string_view n) { return n.size() >= 4 && n.substr(n.size() - 4) == ".app"; }

}  // namespace

// A null result gives an empty memo, and an excluded name gives one without scores or matches.
DirMemo own_memo(const NameHit* r) {
  DirMemo m;
  if (!r) return m;
  if (r->flags & NAME_EXCLUDED) {
    m.bits = MEMO_EXCLUDED;
    return m;
  }
  // The cast loses nothing: stored word scores are clamped to 0 .. 32767 before they go into the
  // unsigned fields.
  for (int i = 0; i < 4; ++i) m.scores[i] = static_cast<int16_t>(r->scores[i]);
  // Multiplying by 257 copies the matched byte into bits 0-7 and bits 8-15: 0x05 becomes 0x0505.
  // combine() then treats the two copies differently.
  m.bits = static_cast<uint32_t>(r->matched) * 257u;
  return m;
}

// The operands are not interchangeable. The low byte gathers the matches of both, while bits 8-15
// come from `o` alone: p = 0x0202 and o = 0x0505 give 0x0507. Exclusion on either side wins and
// discards all scores.
DirMemo combine(const DirMemo& p, const DirMemo& o) {
  DirMemo m;
  if (p.bits == MEMO_EXCLUDED || o.bits == MEMO_EXCLUDED) {
    m.bits = MEMO_EXCLUDED;
    return m;
  }
  for (int i = 0; i < 4; ++i) m.scores[i] = std::max(p.scores[i], o.scores[i]);
  m.bits = o.bits | (p.bits & 0xFF);
  return m;
}

// Bit i % 64 of summary word i / 64 tells whether words[i] holds anything, so 130 words need 3
// summary words. The summary and both counts are computed only here; changing `words` afterwards
// leaves them stale.
NameSet::NameSet(std::vector<uint64_t> w) : words(std::move(w)) {
  summary.assign((words.size() + 63) / 64, 0);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i]) {
      summary[i / 64] |= 1ull << (i % 64);
      ++nonzero_words;
      names += static_cast<uint64_t>(__builtin_popcountll(words[i]));
    }
  }
}

// Such a table stores no hits, so find() returns null for every name although all of them match.
// Callers have to test `all` before taking a null as a miss.
std::shared_ptr<NameTable> NameTable::match_all(const index::Index& idx) {
  auto t = std::make_shared<NameTable>();
  t->entry_count = idx.entry_count();
  t->all = true;
  return t;
}

// The position of a hit is the block's offset in its group's list plus the number of present bits
// below its own. Name 4170 is bit 10 of block 65 in group 1; if first[65] is 7 and only bit 3 is
// set below it, the hit is hits[1][8].
const NameHit* NameTable::find(uint64_t n) const {
  if (all || n / 64 >= present.size()) return nullptr;
  const uint64_t w = present[n / 64];
  if (!((w >> (n % 64)) & 1)) return nullptr;
  const uint64_t below = w & ((1ull << (n % 64)) - 1);
  return &hits[n / 4096][first[n / 64] + static_cast<size_t>(__builtin_popcountll(below))];
}

// Built on the first call, even when several threads ask at once, and shared afterwards. `idx` has
// to be the index the table was made from, since later calls ignore it. Slots past the last name
// keep the default Short.
const scratch::Vec<Short>& NameTable::dense(const index::Index& idx) const {
  std::call_once(dense_once_, [&] {
    const uint64_t W = idx.feature_words();
    dense_.assign(W * 64, Short{});
    const uint64_t groups = (W + 63) / 64;
    const uint64_t* dot = idx.feature_row(105);
    const uint64_t* app = idx.feature_row(106);
    // Each task writes only the 4096 slots of its own group, so the tasks need no lock between
    // them.
    par_each(
        groups, [] { return 0; },
        [&](int&, size_t g) {
          const uint64_t w0 = g * 64, w1 = std::min<uint64_t>(W, w0 + 64);
          if (all) {
            const uint64_t names = idx.name_count();
            for (uint64_t n = w0 * 64; n < std::min(w1 * 64, names); ++n) {
              Short& s = dense_[n];
              s.flags = NAME_CANDIDATE | (((dot[n / 64] >> (n % 64)) & 1) ? NAME_DOT : 0) |
                        (((app[n / 64] >> (n % 64)) & 1) ? NAME_APP : 0);
            }
            return 0;
          }
          if (g >= hits.size()) return 0;
          // Walks the list in step with the present bits. This works because hits are appended in
          // ascending name order, one per set bit; find() depends on the same order.
          size_t i = 0;
          for (uint64_t w = w0; w < w1; ++w) {
            for (uint64_t bits = present[w]; bits; bits &= bits - 1) {
              const NameHit& h = hits[g][i++];
              dense_[w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits))] = Short{h.score, h.matched, h.flags};
            }
          }
          return 0;
        });
  });
  return dense_;
}

// The result points into `q` and its tokens, so the query has to outlive it and its token list
// must not change meanwhile.
Words Words::of(const Query& q) {
  Words w;
  w.query = &q;
  for (const auto& t : q.tokens) (t.negated ? w.negated : w.positive).push_back(&t);
  w.joined = query::joined(q.tokens);
  return w;
}

namespace {

// Name-level filters after the words: extensions, then the glob and
// excluded-extension test, then the name expression.
bool name_filters(const Query& q, std::string_view name) {
  if (!q.exts.empty() && !ext_ok(q.exts, name)) return false;
  if (!q.name_ok(name)) return false;
  if (q.name_re && !q.name_re->search(name)) return false;
  return true;
}

}  // namespace

// Returns nothing for a name that contributes nothing. A hit without NAME_CANDIDATE is no result
// by itself, but its matches or its exclusion still count for entries below a folder of that name.
std::optional<NameHit> name_hit_of(std::string_view name, const Words& w) {
  const uint64_t m = index::name_mask(name);
  NameHit r;
  if (ends_app(name)) r.flags |= NAME_APP;
  if (!name.empty() && name[0] == '.') r.flags |= NAME_DOT;
  for (size_t i = 0; i < w.positive.size(); ++i) {
    const Token& t = *w.positive[i];
    const Gate g = gate(t, m);
    if (!g.passes) continue;
    const auto s = token_score(name, g.flags, t);
    if (!s) continue;
    const int16_t e = sat16(*s);
    r.score = add16(r.score, e);
    // The byte has one bit per word modulo 8, so words 0 and 8 share bit 0.
    r.matched |= static_cast<uint8_t>(1u << (i % 8));
    if (i <= 3) r.scores[i] = static_cast<uint16_t>(std::max<int16_t>(e, 0));
  }
  // The bonus for the joined spelling needs every bit set by this one name; with 3 words that is
  // 0x07, and from 8 words on it is 0xFF.
  if (w.positive.size() >= 2 && !w.joined.empty() &&
      r.matched == static_cast<uint8_t>((w.positive.size() >= 8) ? 0xFF : ((1u << w.positive.size()) - 1))) {
    r.score = add16(r.score, static_cast<int32_t>(spelled(name, w.joined)));
  }
  for (const Token* t : w.negated) {
    if (token_score(name, ALL_SCORERS, *t)) {
      r.flags |= NAME_EXCLUDED;
      break;
    }
  }
  // An excluded name is kept even if no word matched it, because own_memo() turns it into an
  // exclusion that combine() carries on.
  if (!w.positive.empty() && r.matched == 0 && !(r.flags & NAME_EXCLUDED)) return std::nullopt;
  if (r.flags & NAME_EXCLUDED) return r;
  if (name_filters(*w.query, name)) {
    r.flags |= NAME_CANDIDATE;
    return r;
  }
  if (w.positive.empty()) return std::nullopt;
  return r;
}

std::optional<NameHit> name_hit(const index::Index& idx, const Words& w, uint64_t name_id) {
  const index::Name n = idx.uname(name_id);
  return name_hit_of(n.view(), w);
}

// `narrow` limits the work to names an earlier table recorded, so that table must hold every name
// that could match now. It must not come from match_all(): its empty lists would make every group
// be skipped. `scope` limits the names by a bit set.
std::shared_ptr<NameTable> score_names(const index::Index& idx, const Words& w, const NameTable* narrow,
                                       const NameSet* scope) {
  const Query& q = *w.query;
  // RE2 offers no literal-set extraction, so a path expression gives no
  // required suffixes and a name expression no prefilter: the same hits,
  // found by testing more names.
  bool glob_flag = !q.not_exts.empty();
  // glob_flag says that name_ok() has to run. A negated glob counts only when each alternative is
  // a bare name: if one also asks for folders, the name alone cannot justify a rejection.
  for (const auto& g : q.globs) {
    bool every_name = !g.alts.empty(), plain = !g.alts.empty();
    for (const auto& a : g.alts) {
      every_name &= a.name.has_value();
      plain &= a.name.has_value() && a.dirs.empty() && a.anchor == 0;
    }
    if ((!g.negated && every_name) || (g.negated && plain)) glob_flag = true;
  }
  // Nothing restricts names here, so no table is built; the result covers all names even when
  // `narrow` or `scope` is given.
  if (w.positive.empty() && w.negated.empty() && q.exts.empty() && !q.name_re && !glob_flag) {
    return NameTable::match_all(idx);
  }
  // Positive words come first: row i below npos belongs to positive[i], and later rows to
  // negated[i - npos].
  std::vector<TokenBits> rows;
  for (const Token* t : w.positive) rows.emplace_back(idx, *t);
  for (const Token* t : w.negated) rows.emplace_back(idx, *t);
  const size_t npos = w.positive.size();

  // Glob prefilter: per glob whose alternatives all name the entry, the bits
  // of each alternative's longest literal.
  std::vector<Token> lit_tokens;
  std::vector<std::vector<size_t>> glob_alts;
  if (npos == 0) {
    for (const auto& g : q.globs) {
      if (g.negated || g.alts.empty()) continue;
      // An alternative without a name part can accept names of any form, so filtering by the
      // others would lose hits.
      bool every = true;
      for (const auto& a : g.alts) every &= a.name.has_value();
      if (!every) continue;
      std::vector<std::string> lits;
      bool usable = true;
      for (const auto& a : g.alts) {
        std::string lit;
        switch (a.name->kind) {
          case Part::Any:
            usable = false;
            break;
          case Part::Lit:
            lit = a.name->text;
            break;
          case Part::Star:
            for (const auto& p : a.name->pieces) {
              // The longest piece is kept, and the later one on a tie: "ab", "cde", "xyz" gives
              // "xyz".
              if (p.size() >= lit.size()) lit = p;
            }
            break;
          case Part::Re:
            lit = a.name->lit;
            break;
        }
        // One alternative without a literal spoils the whole glob, since the names it accepts need
        // no particular bytes.
        if (lit.empty()) usable = false;
        lits.push_back(lit);
      }
      if (!usable) continue;
      std::vector<size_t> ids;
      for (auto& l : lits) {
        // This token serves only to select bit rows; it is never scored.
        Token t;
        t.mode = Mode::Exact;
        t.text = l;
        t.bits = t.tail_bits = class_mask(l);
        ids.push_back(lit_tokens.size());
        lit_tokens.push_back(std::move(t));
      }
      glob_alts.push_back(std::move(ids));
    }
  }
  std::vector<TokenBits> lit_rows;
  for (const auto& t : lit_tokens) lit_rows.emplace_back(idx, t);

  // Wanted extension slots; 255 always, since its names are compared by text.
  std::array<bool, 256> wanted{};
  if (!q.exts.empty()) {
    wanted[255] = true;
    for (const auto& e : q.exts) {
      unsigned slot = 255;
      for (unsigned s = 1; s <= 254; ++s) {
        const auto key = idx.slot_key(s);
        // A slot key holds the length in byte 0 and the text after it. Extensions over 15 bytes,
        // or without a slot of their own, stay at 255 and are settled by text.
        if (e.size() <= 15 && key[0] == e.size() && std::memcmp(key.data() + 1, e.data(), e.size()) == 0) {
          slot = s;
          break;
        }
      }
      wanted[slot] = true;
    }
  }
  const uint8_t full_mask = static_cast<uint8_t>(npos >= 8 ? 0xFF : ((1u << npos) - 1));
  const uint64_t W = idx.feature_words();
  const uint64_t groups = (W + 63) / 64;
  const uint64_t names = idx.name_count();
  const uint64_t* space1 = idx.feature_row(38);
  const uint64_t* space2 = idx.feature_row(79);
  const uint64_t* dot = idx.feature_row(105);
  const uint64_t* app = idx.feature_row(106);

  auto table = std::make_shared<NameTable>();
  table->present.assign(W, 0);
  table->first.assign(W, 0);
  table->hits.resize(groups);

  auto ext_pass = [&](uint64_t n, std::string_view name) {
    const uint8_t slot = idx.name_slot(n);
    if (!wanted[slot]) return false;
    if (slot == 255) return ext_ok(q.exts, name);
    return true;
  };

  // Handles 64 blocks, or 4096 names, and writes only their list, present words and offsets, which
  // lets groups run in parallel. Returns how many entries carry the candidate names found.
  auto group = [&](size_t g) -> uint64_t {
    auto& list = table->hits[g];
    const uint64_t b0 = g * 64, b1 = std::min<uint64_t>(W, b0 + 64);
    if (narrow && (g >= narrow->hits.size() || narrow->hits[g].empty())) return 0;
    uint64_t total = 0;
    std::vector<WordSets> sets(rows.size());  // one scratch row per word, reused by every block
    std::array<index::Name, 64> block_names;
    for (uint64_t b = b0; b < b1; ++b) {
      if (narrow && narrow->present[b] == 0) continue;
      if (scope && scope->words[b] == 0) continue;
      // Has to be taken before the block adds hits. A group has at most 4096 hits, so the offset
      // fits 16 bits; skipped blocks keep present at 0, so find() never uses their offset.
      table->first[b] = static_cast<uint16_t>(list.size());
      uint64_t C = 0;
      for (size_t r = 0; r < rows.size(); ++r) {
        sets[r] = rows[r].word(b);
        C |= sets[r].any;
      }
      uint64_t wanted_bits = ~0ull;
      if (!q.exts.empty()) {
        wanted_bits = 0;
        for (uint64_t j = 0; j < 64 && b * 64 + j < names; ++j) {
          if (wanted[idx.name_slot(b * 64 + j)]) wanted_bits |= 1ull << j;
        }
      }
      if (npos == 0) {
        // Alternatives of one glob are ORed and the globs ANDed. The outcome is added to C, which
        // already holds names a negated word may exclude; those must stay whatever their
        // extension.
        uint64_t globs_ok = ~0ull;
        size_t li = 0;
        for (const auto& ids : glob_alts) {
          uint64_t any = 0;
          for (size_t k = 0; k < ids.size(); ++k) any |= lit_rows[li + k].word(b).any;
          li += ids.size();
          globs_ok &= any;
        }
        // Cuts off bits past the last name: with 130 names, block 2 keeps 130 - 128 = 2 bits, mask
        // 0b11.
        const uint64_t below = (b * 64 + 64 <= names) ? ~0ull : ((1ull << (names - b * 64)) - 1);
        C |= globs_ok & wanted_bits & below;
      } else if (npos == 1 && w.negated.empty() && !q.exts.empty()) {
        // Only for a single word without negation. Otherwise a name with the wrong extension is
        // still scored, because its match or exclusion is recorded for the folder memos.
        C &= wanted_bits;
      }
      if (narrow) C &= narrow->present[b];
      if (scope) C &= scope->words[b];
      // The names of a block's candidates lie far apart in the name bytes
      // when the words are rare: reading them all first lets their cache
      // misses overlap instead of stalling the scoring one by one.
      size_t count = 0;
      for (uint64_t c = C; c; c &= c - 1) {
        block_names[count++] = idx.uname(b * 64 + static_cast<uint64_t>(__builtin_ctzll(c)));
      }
      // Visits the bits in the same ascending order as the loop that filled block_names, so `at`
      // and `j` refer to the same name.
      for (size_t at = 0; C; C &= C - 1, ++at) {
        const uint64_t j = static_cast<uint64_t>(__builtin_ctzll(C));
        const uint64_t n = b * 64 + j;
        const std::string_view name = block_names[at].view();
        NameHit r;
        if (npos > 0) {
          if (!name.empty() && name[0] == '.') r.flags |= NAME_DOT;
          if (ends_app(name)) r.flags |= NAME_APP;
          const uint32_t space = (((space1[b] | space2[b]) >> j) & 1) ? 0x10000u : 0u;
          for (size_t i = 0; i < npos; ++i) {
            // A set bit only means the word may be there; token_score() decides, and the exact and
            // typo bits tell it which scorers to run.
            if (!((sets[i].any >> j) & 1)) continue;
            const uint32_t f = (((sets[i].exact >> j) & 1) ? RUN_FUZZY : 0u) |
                               (((sets[i].typo >> j) & 1) ? RUN_TYPO : 0u) | space;
            const auto s = token_score(name, f, *w.positive[i]);
            if (!s) continue;
            const int16_t e = sat16(*s);
            r.score = add16(r.score, e);
            r.matched |= static_cast<uint8_t>(1u << (i % 8));
            if (i < 4) r.scores[i] = static_cast<uint16_t>(std::max<int16_t>(e, 0));
          }
        } else {
          if ((dot[b] >> j) & 1) r.flags |= NAME_DOT;
          if ((app[b] >> j) & 1) r.flags |= NAME_APP;
        }
        // The npos test matters because full_mask is 0 without positive words and would equal an
        // empty match.
        if (npos >= 1 && r.matched == full_mask && !w.joined.empty()) {
          r.score = add16(r.score, static_cast<int32_t>(spelled(name, w.joined)));
        }
        for (size_t i = npos; i < rows.size(); ++i) {
          if (!((sets[i].any >> j) & 1)) continue;
          if (token_score(name, ALL_SCORERS, *w.negated[i - npos])) {
            r.flags |= NAME_EXCLUDED;
            break;
          }
        }
        bool record;
        if (npos > 0 && r.matched == 0) {
          record = (r.flags & NAME_EXCLUDED) != 0;
        } else if (r.flags & NAME_EXCLUDED) {
          record = true;
        } else {
          bool pass = q.exts.empty() || ext_pass(n, name);
          if (pass && glob_flag) pass = q.name_ok(name);
          if (pass && q.name_re) pass = q.name_re->search(name);
          if (pass) {
            r.flags |= NAME_CANDIDATE;
            // The entries with name n occupy run positions name_run(n) up to name_run(n + 1): 10
            // and 14 mean 4 entries.
            const uint32_t a = idx.name_run(n), e = idx.name_run(n + 1);
            total += e > a ? e - a : 0;
          }
          // A name that matched a word but failed a filter is recorded without NAME_CANDIDATE.
          record = pass || r.matched != 0;
        }
        if (record) {
          list.push_back(r);
          table->present[b] |= 1ull << j;
        }
      }
    }
    return total;
  };

  // Without `narrow` or `scope` the figure counts blocks, not names, so the parallel path starts
  // above 4096 * 64 = 262144 name slots.
  uint64_t estimate = narrow ? narrow->hit_count : scope ? scope->size_figure() : W;
  std::vector<uint64_t> totals;
  if (estimate > 4096) {
    totals = par_each(groups, [] { return 0; }, [&](int&, size_t g) { return group(g); });
  } else {
    for (size_t g = 0; g < groups; ++g) totals.push_back(group(g));
  }
  // The shared counters are summed after all groups finish, so the tasks never update them
  // concurrently.
  for (size_t g = 0; g < groups; ++g) {
    table->entry_count += totals[g];
    table->hit_count += table->hits[g].size();
  }
  return table;
}

}  // namespace trawl::query
