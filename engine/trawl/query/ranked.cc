// Ranked search of one common word: names are scored precisely in falling
// order of an optimistic bound taken from their NameInfo alone, until the
// limit-th hit is proven at least as good as every name not yet scored.
#include <algorithm>
#include <array>
#include <cstring>

#include "query/bits.h"
#include "query/score.h"
#include "query/search.h"

namespace trawl::query {

using index::NameInfo;

namespace {

constexpr int BUCKETS = 1024;
// Scores from -255 to 766 get a bucket each, while the two end buckets collect everything beyond.
// Score 100 falls in bucket 356; -256 and anything lower share bucket 0.
inline int bucket(int32_t s) { return std::clamp(s + 256, 0, BUCKETS - 1); }

// Candidates of one source ordered by bucket, best first, stable within one.
struct Bucketed {
  std::vector<std::pair<int32_t, uint32_t>> pairs;
  std::array<uint32_t, BUCKETS> hist{};
};

// Counting sort from the highest bucket down. `hist` must count exactly the pairs of `in`, because
// the start offsets come from it: with 2 pairs in bucket 900 and 3 in bucket 500, bucket 900 fills
// slots 0-1 and bucket 500 slots 2-4. Order inside a bucket stays that of `in`.
Bucketed order_part(const std::vector<std::pair<int32_t, uint32_t>>& in, const std::array<uint32_t, BUCKETS>& hist) {
  Bucketed out;
  out.hist = hist;
  std::array<uint32_t, BUCKETS> start{};
  uint32_t run = 0;
  for (int k = BUCKETS - 1; k >= 0; --k) {
    start[k] = run;
    run += hist[k];
  }
  out.pairs.resize(in.size());
  for (const auto& p : in) out.pairs[start[bucket(p.first)]++] = p;
  return out;
}

// `rank` compares whole names using the name's own prior; `score` is the bare word score, to which
// each entry's folder prior is added later.
struct Cand {
  int32_t rank;
  uint32_t id;
  int16_t score;
  uint8_t flags;
};

// A name for the entry pass: scored already, or known by its quick score
// alone and scored only when one of its entries could still enter.
struct Item {
  Cand c;
  int32_t quick;
  bool lazy;
};

bool ends_app(std::string_view n) { return n.size() >= 4 && n.substr(n.size() - 4) == ".app"; }

}  // namespace

// The part of the bound that depends on the word alone: "cat" gives 24*3+8 = 80, and a word
// opening with listed punctuation, such as "-ab", gives 64.
int32_t full_score(std::string_view text) {
  int32_t f = 24 * static_cast<int32_t>(text.size()) + 8;
  static constexpr std::string_view punct = " ()+,-./@[]_";
  if (!text.empty() && punct.find(text[0]) != std::string_view::npos) f -= 16;
  return f;
}

// Adds to `full` the name's packed score and a bonus for how well its length fits, given only when
// the lead bytes agree. For a 3-byte word, ni.len 3 earns 116; ni.len 7 with ni.stem 3 earns
// (688>>8) - (258>>8) + 100 = 101; other lengths earn 30. Pruning below treats the result as an
// upper limit on the name's rank.
int32_t quick_score(uint32_t info, uint8_t lead, size_t len, int32_t full) {
  const NameInfo ni = NameInfo::unpack(info);
  int32_t b = 0;
  if (ni.lead == lead) {
    const int32_t L = static_cast<int32_t>(std::min<size_t>(len, 255));
    if (ni.len == L) {
      b = 116;
    } else if (ni.stem == L) {
      b = (((std::min<int32_t>(ni.len, 79) + 1) * 86) >> 8) - ((std::min<int32_t>(L, 80) * 86) >> 8) + 100;
    } else {
      b = 30;
    }
  }
  return full + ni.score + b;
}

// Needs a non-empty word. Returns hits once the rest is proven unable to displace them, or nothing
// when the ordered batches are a poor fit, never a partial list. Names whose lead byte is F come
// from bucketed lists; names with another lead come from `bk.top`, which is relied on to hold
// those scoring at least T.
std::optional<std::vector<Hit>> Searcher::ranked(const Token& word, const std::vector<const Token*>& negated,
                                                 uint64_t first, uint64_t end, const NameSet* scope, const Query& q,
                                                 bool sampled) const {
  const uint8_t F = static_cast<uint8_t>(word.text[0]);
  const size_t L = word.text.size();
  const int32_t full = full_score(word.text);
  const TokenBits tb(idx_, word);
  const index::ByKey& bk = idx_.by_key();
  const int32_t T = bk.threshold;
  const uint64_t W = idx_.feature_words();
  const uint64_t names = idx_.name_count();
  const uint64_t limit = q.limit;
  const uint64_t* space1 = idx_.feature_row(38);
  const uint64_t* space2 = idx_.feature_row(79);
  const uint64_t* lead_row = idx_.feature_row(82 + lower(F) % 23);
  const Regex* expr = q.name_re ? &*q.name_re : nullptr;

  auto quick = [&](uint64_t n) { return quick_score(idx_.name_info(n), F, L, full); };

  // The block's exact and typo bits choose which scorers run on the name, and the word score is
  // taken first, so the filters, the expression and the negated words are tried only on names that
  // hold the word.
  auto score_candidate = [&](uint32_t n, uint64_t exact, uint64_t typo) -> std::optional<Cand> {
    const index::Name nm = idx_.uname(n);
    const std::string_view name = nm.view();
    const uint64_t j = n % 64;
    const uint32_t sflags = (((exact >> j) & 1) ? RUN_FUZZY : 0u) | (((typo >> j) & 1) ? RUN_TYPO : 0u) |
                            ((((space1[n / 64] | space2[n / 64]) >> j) & 1) ? 0x10000u : 0u);
    const auto s = token_score(name, sflags, word);
    if (!s) return std::nullopt;
    if (!q.exts.empty() && !ext_ok(q.exts, name)) return std::nullopt;
    if (!q.name_ok(name)) return std::nullopt;
    if (expr && !expr->search(name)) return std::nullopt;
    for (const Token* t : negated) {
      if (token_score(name, ALL_SCORERS, *t)) return std::nullopt;
    }
    Cand c;
    c.id = n;
    c.score = static_cast<int16_t>(std::clamp(*s, -32768, 32767));
    c.flags = NAME_CANDIDATE | ((!name.empty() && name[0] == '.') ? NAME_DOT : 0) | (ends_app(name) ? NAME_APP : 0);
    // A plain name scoring 180 with prior 5 ranks 195; ending in ".app" it ranks 220, and starting
    // with a dot 187.
    c.rank = ((c.flags & NAME_APP) ? 35 : 10) - ((c.flags & NAME_DOT) ? 8 : 0) + c.score + idx_.name_prior(n);
    return c;
  };

  // Entry pass: the entries of the collected names inside the scope, best
  // folder prior first, abandoned once no entry left can beat the floor.
  Scan scan = scan_of(q);
  scan.path_mode = false;
  auto entry_pass = [&](const std::vector<Item>& cands, uint64_t floor0, std::optional<int32_t> kth) {
    uint64_t weight = 0;
    // One name can fill at most `limit` hits, so longer runs count no more than that: at limit 50,
    // runs of 3 and 9000 entries weigh 3 and 50.
    for (const Item& c : cands) weight += std::min<uint64_t>(limit, idx_.name_run(c.c.id + 1) - idx_.name_run(c.c.id));
    auto worker = [&](uint64_t a, uint64_t b, TopK& top) {
      std::string path;
      // Verdict per folder ordinal: 1 excluded by a negated word, 2 clear.
      std::unordered_map<uint32_t, uint8_t> verdict;
      std::vector<uint32_t> chain;
      // Climbs from the folder until it meets a known verdict or ordinal 0, which ends the walk
      // without being tested itself.
      auto excluded = [&](uint32_t p) {
        chain.clear();
        uint8_t v = 2;
        for (uint32_t d = p; d != 0; d = idx_.dir_parent(d)) {
          if (auto it = verdict.find(d); it != verdict.end()) {
            v = it->second;
            break;
          }
          chain.push_back(d);
        }
        // Verdicts are filled in from the topmost folder down, so an excluded folder passes its 1
        // to everything beneath it without scoring those names, and siblings visited later stop at
        // the shared ancestor.
        for (size_t i = chain.size(); i-- > 0;) {
          if (v != 1) {
            const index::Name nm = idx_.uname(idx_.entry_name(idx_.dir_entry(chain[i])));
            for (const Token* t : negated) {
              if (token_score(nm.view(), ALL_SCORERS, *t)) {
                v = 1;
                break;
              }
            }
          }
          verdict.emplace(chain[i], v);
        }
        return v == 1;
      };
      // Candidates of one 64-name block often follow each other, so the last block's word sets are
      // kept.
      uint64_t at = UINT64_MAX;
      WordSets ws{};
      for (uint64_t i = a; i < b; ++i) {
        Cand c = cands[i].c;
        if (cands[i].lazy) {
          // Names of one bucket share one bound, and a common word can give
          // thousands of them: once the best keys are held, most of these
          // names can only tie below them, which their entries' ids and
          // folder priors show before any name is read.
          const int32_t up = cands[i].quick - idx_.name_prior(c.id);
          bool open = false;
          for (uint32_t p = idx_.name_run(c.id), pe = idx_.name_run(c.id + 1); p < pe && !open; ++p) {
            const uint32_t e = idx_.name_entry(p);
            if (e < first || e >= end) continue;
            open = entry_key(up + idx_.dir_prior(idx_.parent_dir(e)), e, (idx_.entry_flags(e) & 3) == 0) > top.floor;
          }
          if (!open) continue;
          if (c.id / 64 != at) {
            at = c.id / 64;
            ws = tb.word(at);
          }
          const auto sc = score_candidate(c.id, ws.exact, ws.typo);
          // A rank equal to the limit-th score is kept, since the full entry key may still decide
          // the tie.
          if (!sc || (kth && sc->rank < *kth)) continue;
          c = *sc;
        }
        const Short r{c.score, 1, c.flags};
        // This is `rank` without the name's prior, so the folder's prior can take its place.
        const int32_t best = c.score - ((c.flags & NAME_DOT) ? 8 : 0) + ((c.flags & NAME_APP) ? 25 : 0) + 10;
        for (uint32_t p = idx_.name_run(c.id), pe = idx_.name_run(c.id + 1); p < pe; ++p) {
          const uint32_t e = idx_.name_entry(p);
          if (e < first || e >= end) continue;
          const uint32_t parent = idx_.parent_dir(e);
          // Entries of a name run from best folder prior to worst, so once this bound fails, the
          // later ones fail too. Reordering the run would make this break lose hits.
          if (top.floor >= bound_key(best + idx_.dir_prior(parent))) break;
          if (!negated.empty() && excluded(parent)) continue;
          offer(scan, e, r, parent, nullptr, top, path);
        }
      }
    };
    return top_k(cands.size(), weight, limit, floor0, worker);
  };

  // Carried from the short-word pass into the final one. Buckets at or above `gate` have been
  // taken, `top_pos` is the matching position in `bk.top`, and `kth` is the score of the limit-th
  // hit, unset while fewer are held.
  struct State {
    std::vector<Hit> hits;
    uint64_t kth_key = 0;
    int gate = BUCKETS;
    uint64_t target = 64;
    size_t top_pos = 0;
    std::optional<int32_t> kth;
  };
  enum class Outcome { Hits, None, Continue };

  auto merge_in = [&](State& st, std::vector<Hit> fresh) {
    for (auto& h : fresh) st.hits.push_back(std::move(h));
    st.kth_key = keep_best(st.hits, limit);
    if (st.kth_key != 0) {
      st.kth = st.hits.back().score;
    } else {
      st.kth.reset();
    }
  };

  // Lowers the gate batch by batch, then decides whether the hits stand. With `final` false,
  // `parts` may lack names of this lead, so the verdict is stricter and can be Continue.
  auto pass = [&](const std::vector<Bucketed>& parts, bool final, State& st) -> Outcome {
    std::array<uint64_t, BUCKETS> H{};
    for (const auto& p : parts) {
      for (int k = 0; k < BUCKETS; ++k) H[k] += p.hist[k];
    }
    // H only sizes the batches; which names are read comes from `parts` and `bk.top`.
    for (int32_t s = T; s <= 127; ++s) H[bucket(full + s)] += bk.score_counts[static_cast<size_t>(s - T)];
    std::vector<size_t> pos(parts.size(), 0);
    // Names in buckets an earlier pass has taken are skipped, or their entries would be offered
    // twice.
    for (size_t i = 0; i < parts.size(); ++i) {
      while (pos[i] < parts[i].pairs.size() && bucket(parts[i].pairs[pos[i]].first) >= st.gate) ++pos[i];
    }
    // A name missing from the short-word lists scores at most T-1 and earns at most the bonus of
    // 30, so its bound is at most full+T+29. Stopping the first pass at full+T+30 keeps such names
    // below the gate for the final pass.
    const int O0 = final ? 0 : bucket(full + T + 30);
    bool early = false, settled = false;
    while (st.target <= 4096) {
      int O;
      if (!st.kth) {
        if (st.gate <= O0) break;
        O = O0;
      } else {
        if (st.gate == 0) {
          settled = true;
          break;
        }
        // Unread buckets hold bounds of at most gate-257. With the gate at 500 that is 243, so a
        // limit-th score of 244 beats them all, while 243 could still be tied.
        if (*st.kth > st.gate - 257 || st.gate <= O0) break;
        O = std::max(O0, bucket(*st.kth));
      }
      // The gate drops until about `target` names are covered, but not past the limit-th hit's own
      // bucket, as lower ones cannot reach it.
      if (st.target > 0 && st.gate > O) {
        uint64_t sum = 0;
        do {
          --st.gate;
          sum += H[st.gate];
        } while (sum < st.target && st.gate > O);
      }
      const std::optional<int32_t> kth = st.kth;
      const int gate = st.gate;
      // The batch's names are scored in the entry pass, where the keys
      // already held can spare most of a crowded bucket.
      std::vector<Item> got;
      for (size_t i = 0; i < parts.size(); ++i) {
        const auto& pr = parts[i].pairs;
        for (size_t& p = pos[i]; p < pr.size() && bucket(pr[p].first) >= gate; ++p) {
          got.push_back({Cand{0, pr[p].second, 0, 0}, pr[p].first, true});
        }
      }
      for (; st.top_pos < bk.top.size() && bucket(full + bk.top[st.top_pos].first) >= gate; ++st.top_pos) {
        const uint32_t n = bk.top[st.top_pos].second;
        // Names with lead F arrive through `parts`; taking them here too would duplicate them.
        if (NameInfo::unpack(idx_.name_info(n)).lead == F) continue;
        if (scope && !((scope->words[n / 64] >> (n % 64)) & 1)) continue;
        const WordSets ws = tb.word(n / 64);
        if (!(((ws.exact | ws.typo) >> (n % 64)) & 1)) continue;
        if (auto c = score_candidate(n, ws.exact, ws.typo); c && (!kth || c->rank >= *kth)) {
          got.push_back({*c, 0, false});
        }
      }
      merge_in(st, entry_pass(got, st.kth_key, kth));
      // A sampled search gets a single batch per pass: unless that batch already proves the
      // result, it stops.
      if (sampled && (!st.kth || (st.gate != 0 && *st.kth <= st.gate - 257) || *st.kth < full + T)) {
        early = true;
        break;
      }
      // From the second batch on, holding under a quarter of the limit (fewer than 12 at limit 50)
      // means matches are too sparse for this order to pay off.
      if (st.target > 64 && st.hits.size() < limit / 4) {
        early = true;
        break;
      }
      const uint64_t old = st.target;
      // Batches aim at 64, 256, 1024 and 4096 names; the growth carries over to the final pass.
      st.target *= 4;
      if (old >= 1025) break;
    }
    if (early && final) return Outcome::None;
    bool exhaust = false;
    if (!settled) {
      if (!st.kth) return final ? Outcome::None : Outcome::Continue;
      exhaust = st.gate != 0 && *st.kth <= st.gate - 257;
    }
    if (!exhaust) {
      // A name of another lead scoring below T is in no list, but its bound stays under full+T, so
      // a limit-th score of M or more rules it out. Before the final pass, names of lead F may be
      // unlisted too, with bounds up to M+29.
      const int32_t M = full + T;
      if (*st.kth >= M) {
        if (final) return Outcome::Hits;
        return *st.kth > M + 29 ? Outcome::Hits : Outcome::Continue;
      }
    }
    if (!final) return Outcome::Continue;
    // Nothing cheaper bounds the rest: score every admissible name not yet
    // considered whose bound can still reach the limit-th hit.
    const int32_t kth = *st.kth;
    const int gate = st.gate;
    const uint64_t groups = (W + 63) / 64;
    auto res = par_each(groups, [] { return 0; }, [&](int&, size_t g) {
      std::vector<Cand> out;
      for (uint64_t b = g * 64; b < std::min<uint64_t>(W, g * 64 + 64); ++b) {
        const WordSets ws = tb.word(b);
        uint64_t C = (scope ? scope->words[b] : ~0ull) & (ws.exact | ws.typo);
        for (; C; C &= C - 1) {
          const uint64_t n = b * 64 + static_cast<uint64_t>(__builtin_ctzll(C));
          if (n >= names) break;
          const uint32_t info = idx_.name_info(n);
          const NameInfo ni = NameInfo::unpack(info);
          const int32_t qs = quick_score(info, F, L, full);
          if (qs < kth) continue;
          // Skips names already taken: those at or above the gate, except names of another lead
          // scoring below T, which neither list supplied.
          if (!(bucket(qs) < gate || (ni.lead != F && ni.score < T))) continue;
          if (auto c = score_candidate(static_cast<uint32_t>(n), ws.exact, ws.typo); c && c->rank >= kth) {
            out.push_back(*c);
          }
        }
      }
      return out;
    });
    std::vector<Item> got;
    for (auto& r : res) {
      for (const Cand& c : r) got.push_back({c, 0, false});
    }
    merge_in(st, entry_pass(got, st.kth_key, kth));
    return Outcome::Hits;
  };

  State st;
  if (L <= 3 && !scope) {
    // Short words: the best-scored names and the short names of the word's
    // first letter can settle the query before any block is read.
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    std::array<uint32_t, BUCKETS> hist{};
    auto add = [&](uint32_t n) {
      if (!((tb.word(n / 64).any >> (n % 64)) & 1)) return;
      const int32_t s = quick(n);
      ++hist[bucket(s)];
      pairs.emplace_back(s, n);
    };
    for (uint32_t n : bk.top_by_lead[F]) add(n);
    for (uint32_t n : bk.short_by_lead[F]) {
      const NameInfo ni = NameInfo::unpack(idx_.name_info(n));
      // Names scoring T or more are left to `top_by_lead`, so that none is added twice.
      if ((ni.len == L || ni.stem == L) && ni.score < T) add(n);
    }
    switch (pass({order_part(pairs, hist)}, false, st)) {
      case Outcome::Hits:
        return std::move(st.hits);
      case Outcome::None:
        return std::nullopt;
      case Outcome::Continue:
        break;
    }
  }
  // Up to 4096 words, that is 262,144 names, one task does the scan.
  const uint64_t tasks = W <= 4096 ? 1 : 2 * pool_threads();
  const uint64_t per = (W + tasks - 1) / tasks;
  std::vector<Bucketed> parts = par_each(tasks, [] { return 0; }, [&](int&, size_t t) {
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    std::array<uint32_t, BUCKETS> hist{};
    for (uint64_t b = t * per; b < std::min<uint64_t>(W, t * per + per); ++b) {
      // The lead row is tested first, so blocks without a possible lead never have their word sets
      // computed.
      uint64_t C = lead_row[b];
      if (scope) C &= scope->words[b];
      if (!C) continue;
      C &= tb.word(b).any;
      for (; C; C &= C - 1) {
        const uint64_t n = b * 64 + static_cast<uint64_t>(__builtin_ctzll(C));
        if (n >= names) break;
        const uint32_t info = idx_.name_info(n);
        // Lead rows are shared by bytes equal modulo 23 ('a' is 97 and 'x' is 120, both giving 5),
        // so the exact byte must be checked.
        if (NameInfo::unpack(info).lead != F) continue;
        const int32_t s = quick_score(info, F, L, full);
        ++hist[bucket(s)];
        pairs.emplace_back(s, static_cast<uint32_t>(n));
      }
    }
    return order_part(pairs, hist);
  });
  // `st` still holds the short-word pass's hits and gate, so this pass goes on from there.
  if (pass(parts, true, st) == Outcome::Hits) return std::move(st.hits);
  return std::nullopt;
}

}  // namespace trawl::query
