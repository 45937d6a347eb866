// Spread search of several words that may each match the entry's own name
// or a folder above it. Per word two streams, names and folders beginning
// with the word, best first; the entries they lead to are scored in waves of
// growing budget until no entry left outside what was scanned can beat the
// limit-th hit, or the work grows too large and the planner takes over.
#include <algorithm>
#include <climits>

#include "query/bits.h"
#include "query/score.h"
#include "query/search.h"

namespace trawl::query {

using index::NameInfo;

namespace {

inline int32_t three_quarters(int32_t x) { return (3 * x) / 4; }

// Longest name stream of one word.
constexpr uint64_t STREAM_NAMES = 4096;

// A folder whose own name begins with the word. The score is three quarters of what that name
// earned, and the span counts the entries below it that fall inside [lo, hi).
struct Dir {
  int32_t score;
  uint32_t ordinal;
  uint32_t span;
};

// One word's two streams, both sorted best first and read through a cursor that only moves
// forward. The floors stand for everything the streams do not hold, so a floor must rise whenever
// something is left out; otherwise the bound that ends the search would be too low and a better
// entry could be missed.
struct Word {
  std::vector<std::pair<int32_t, uint32_t>> names;
  std::vector<Dir> dirs;
  Ranges ranges;
  size_t name_at = 0, dir_at = 0;
  int32_t name_floor = 0, dir_floor = 0;

  bool names_left() const { return name_at < names.size(); }
  bool dirs_left() const { return dir_at < dirs.size(); }
  // The most that an entry not yet scanned can still get for this word, first from its own name,
  // then from a folder above it. A used-up stream leaves just its floor.
  std::pair<int32_t, int32_t> term() const {
    return {names_left() ? std::max(names[name_at].first, name_floor) : name_floor,
            dirs_left() ? std::max(dirs[dir_at].score, dir_floor) : dir_floor};
  }
};

// Needs r sorted and without overlaps, as merge leaves it. The ranges are half open: with {10,
// 20}, entry 19 is inside and 20 is not.
bool in_ranges(const Ranges& r, uint32_t e) {
  auto it = std::upper_bound(r.begin(), r.end(), e,
                             [](uint32_t v, const std::pair<uint32_t, uint32_t>& x) { return v < x.second; });
  return it != r.end() && it->first <= e;
}

// Per-task output of the name pass.
struct NamePass {
  std::vector<std::vector<std::pair<int32_t, uint32_t>>> lists;
  std::vector<uint32_t> direct;
  // One word of 64 bits per block: the names in scope that at least one query word may match. The
  // scan of folder ranges skips all others without scoring them.
  std::vector<uint64_t> mask;
};

}  // namespace

// Scores a name that begins with t, or returns nothing when it does not. A one-byte word is
// settled from NameInfo alone, so callers may pass an empty name for it. For a plain name of
// length 12 that gives 30 + F - 12 / 3 = F + 26.
std::optional<int32_t> prefix_score(const NameInfo& ni, bool dot_name, std::string_view name, std::string_view t) {
  const int32_t m = static_cast<int32_t>(t.size());
  if (m == 0 || ni.lead != static_cast<uint8_t>(t[0]) || ni.len < t.size()) return std::nullopt;
  const int32_t F = full_score(t);
  if (m == 1) {
    const int32_t d = dot_name ? 1 : 0;
    const int32_t base = ni.len == 1 ? 100 + 16 * d : ni.stem == 1 ? 100 : 30;
    const int32_t Lx = std::min<int32_t>((ni.stem == 1 ? 1 : ni.len) + d, 80);
    return base + F - Lx / 3;
  }
  const int32_t N = static_cast<int32_t>(name.size());
  const int32_t dot = (N > 1 && name[0] == '.') ? 1 : 0;
  const int32_t K = m + dot;
  if (N < K) return std::nullopt;
  // Starts at 1 because the first byte was compared through ni.lead. Just the name is lowered
  // here, so t must be lower case already.
  for (int32_t x = 1; x < m; ++x) {
    if (lower(static_cast<uint8_t>(name[dot + x])) != static_cast<uint8_t>(t[x])) return std::nullopt;
  }
  // For "readme", the name "readme.md" takes base 100 and pays for the word's length: F + 100 - 6
  // / 3 = F + 98. "readme.old.md" has a second dot, so it takes base 30 and pays for all 13 bytes:
  // F + 30 - 4 = F + 26. A hidden name that equals the word takes 116.
  int32_t base = 30;
  if (K == N) {
    base = dot ? 116 : 100;
  } else if (name[K] == '.') {
    // The word followed by one extension scores like the word alone.
    base = name.find('.', K + 1) == std::string_view::npos ? 100 : 30;
  }
  return base + F - std::min(base < 100 ? N : K, 80) / 3;
}

// Sums folder lengths per prior from the highest prior down and stops at the prior where the sum
// passes 4096. With 3000 entries at prior 20 and 2000 at prior 10 the threshold is 10, and only
// the folders at 20 are listed. The listed folders therefore hold at most 4096 entries together,
// and no other folder has a prior above the threshold.
std::shared_ptr<const TopFolders> Searcher::priors() const {
  // One result per installed index, kept while that index is.
  static std::mutex mu;
  // A weak pointer does not keep a replaced index alive, and once that index is gone it locks to
  // null, so a new index placed at the same address is not taken for the old one.
  static std::weak_ptr<const index::Index> which;
  static std::shared_ptr<const TopFolders> held;
  std::lock_guard<std::mutex> lock(mu);
  if (held && which.lock().get() == &idx_) return held;
  auto t = std::make_shared<TopFolders>();
  std::array<uint64_t, 256> bin{};
  const uint64_t D = idx_.dir_count();
  for (uint64_t f = 0; f < D; ++f) bin[static_cast<size_t>(idx_.dir_prior(f) + 128)] += idx_.dir_len(f);
  uint64_t sum = 0;
  for (int p = 127; p >= -127; --p) {
    sum += bin[static_cast<size_t>(p + 128)];
    if (sum > 4096) {
      t->threshold = p;
      break;
    }
  }
  for (uint64_t f = 0; f < D; ++f) {
    if (idx_.dir_prior(f) > t->threshold) t->folders.push_back(static_cast<uint32_t>(f));
  }
  which = live_.index_ptr();
  held = t;
  return held;
}

// Returns hits only when the bound proves them complete; every other way out returns nothing, even
// after several waves, and the hits found so far are dropped. It handles two or more positive
// words, all fuzzy, without kind, size, time or path pattern filters. [lo, hi) is the range of
// entries to search.
std::optional<std::vector<Hit>> Searcher::spread(const Query& q, uint64_t lo, uint64_t hi) const {
  const Words words = Words::of(q);
  const auto& P = words.positive;
  const size_t np = P.size();
  if (np < 2) return std::nullopt;
  for (const Token* t : P) {
    if (t->mode != Mode::Fuzzy) return std::nullopt;
  }
  if (q.kind || !q.default_size() || !q.default_mtime() || q.path_re || q.limit == 0) return std::nullopt;
  const uint64_t k = q.limit;
  const uint64_t W = idx_.feature_words();
  const uint64_t names = idx_.name_count();
  std::shared_ptr<const NameSet> scope_set;
  // The set of names in scope is built only for a range that is small beside the name table, at
  // most 250,000 entries for a million names. Without it every name is looked at, and entries are
  // still cut to [lo, hi) further down.
  if (q.scope && hi - lo <= names / 4) scope_set = scope_names(lo, hi);
  const NameSet* scope = scope_set.get();

  std::vector<int32_t> full(np);
  std::vector<TokenBits> bits;
  std::vector<const uint64_t*> lead_rows(np);
  for (size_t i = 0; i < np; ++i) {
    full[i] = full_score(P[i]->text);
    bits.emplace_back(idx_, *P[i]);
    // A lead row is shared by all bytes with the same remainder modulo 23, so it only narrows the
    // choice: 'a' is 97, 97 % 23 = 5, row 87. prefix_at compares the real byte.
    lead_rows[i] = idx_.feature_row(82 + lower(static_cast<uint8_t>(P[i]->text[0])) % 23);
  }
  const std::string& J = words.joined;
  std::array<uint8_t, 5> jbytes{0, '_', '-', '.', ' '};
  std::vector<const uint64_t*> jrows;
  if (!J.empty()) {
    jbytes[0] = static_cast<uint8_t>(J[0]);
    // The joined words may also follow a separator, and these four rows are the separators' lead
    // buckets: '_' is 95, 95 % 23 = 3, row 85; likewise '-' gives 104, '.' gives 82 and the space
    // 91.
    for (int r : {82 + static_cast<uint8_t>(J[0]) % 23, 85, 104, 82, 91}) jrows.push_back(idx_.feature_row(r));
  }
  const uint64_t* dot_row = idx_.feature_row(105);
  const uint64_t* app_row = idx_.feature_row(106);

  // ---- name pass ----
  auto prefix_at = [&](size_t i, uint64_t n, const NameInfo& ni) -> std::optional<int32_t> {
    const std::string& t = P[i]->text;
    // Most names of the word's lead bucket begin with another byte or are
    // too short: the NameInfo settles them without reading the name.
    if (ni.lead != static_cast<uint8_t>(t[0]) || ni.len < t.size()) return std::nullopt;
    const bool dot = (dot_row[n / 64] >> (n % 64)) & 1;
    if (t.size() == 1) return prefix_score(ni, dot, {}, t);
    const index::Name nm = idx_.uname(n);
    return prefix_score(ni, dot, nm.view(), P[i]->text);
  };
  // Admission from a sample, before the pass over every name: a word that
  // more than 4096 names begin with keeps only the best of them, and its
  // floor rises to the score of the ones dropped, which for a common word is
  // the score of any name beginning with it. When that holds for all words
  // but one, the floor bound sits at the level of ordinary matches and the
  // waves can almost never prove the limit-th hit, so the spread search
  // would only delay the planner's general path.
  if (strategies().gates.load(std::memory_order_relaxed)) {
    size_t cut = 0;
    for (size_t i = 0; i < np; ++i) {
      uint64_t seen_names = 0;
      for (uint64_t b = 0; b < W; b += 64) {
        // Clears the bits past the last name in the final block. With 130 names, block 2 keeps 130
        // - 128 = 2 bits. The shift stays below 64 because a full block takes the other branch.
        const uint64_t below = (b * 64 + 64 <= names) ? ~0ull : ((1ull << (names - b * 64)) - 1);
        uint64_t C = lead_rows[i][b] & (scope ? scope->words[b] : ~0ull) & below;
        if (C && P[i]->text.size() >= 2) C &= bits[i].word(b).exact;
        for (; C; C &= C - 1) {
          const uint64_t n = b * 64 + static_cast<uint64_t>(__builtin_ctzll(C));
          if (prefix_at(i, n, NameInfo::unpack(idx_.name_info(n)))) ++seen_names;
        }
      }
      // Scales the count from every 64th block up to all W blocks. With W = 6400, 100 blocks are
      // sampled and a word counts as cut from 65 names on, since 65 * 64 = 4160 is over 4096.
      if (seen_names * W > STREAM_NAMES * ((W + 63) / 64)) ++cut;
    }
    if (cut + 1 >= np) return std::nullopt;
  }

  // Collects, for the blocks [b0, b1), each word's prefix matches, the names to score directly and
  // the mask. It writes only to its own NamePass, so tasks can run side by side.
  auto block_pass = [&](uint64_t b0, uint64_t b1) {
    NamePass out;
    out.lists.resize(np);
    out.mask.assign(b1 - b0, 0);
    for (uint64_t b = b0; b < b1; ++b) {
      const uint64_t below = (b * 64 + 64 <= names) ? ~0ull : ((1ull << (names - b * 64)) - 1);
      const uint64_t S = (scope ? scope->words[b] : ~0ull) & below;
      if (!S) continue;
      // Names that may spell the joined words: the lead must fit one of the allowed bytes, and
      // every word must be possible in the name. Only the few that remain are read and compared.
      uint64_t Pj = 0;
      for (const uint64_t* r : jrows) Pj |= r[b];
      Pj &= S;
      uint64_t any = 0;
      for (size_t i = 0; i < np; ++i) {
        const WordSets ws = bits[i].word(b);
        const std::string& t = P[i]->text;
        uint64_t C = lead_rows[i][b] & S & (t.size() >= 2 ? ws.exact : ~0ull);
        for (; C; C &= C - 1) {
          const uint64_t n = b * 64 + static_cast<uint64_t>(__builtin_ctzll(C));
          const NameInfo ni = NameInfo::unpack(idx_.name_info(n));
          if (auto s = prefix_at(i, n, ni)) out.lists[i].emplace_back(*s, static_cast<uint32_t>(n));
        }
        Pj &= ws.any;
        any |= ws.any;
      }
      if (!J.empty()) {
        for (uint64_t C = Pj; C; C &= C - 1) {
          const uint64_t u = b * 64 + static_cast<uint64_t>(__builtin_ctzll(C));
          const uint8_t lead = NameInfo::unpack(idx_.name_info(u)).lead;
          if (std::find(jbytes.begin(), jbytes.end(), lead) == jbytes.end()) continue;
          const index::Name nm = idx_.uname(u);
          if (spelled(nm.view(), J) == 100) out.direct.push_back(static_cast<uint32_t>(u));
        }
      }
      // These names skip the streams and go into the first wave. A hit flagged NAME_APP earns 35
      // extra, while bound_of allows just 10 for whatever is still unscanned.
      for (uint64_t D = app_row[b] & S & any; D; D &= D - 1) {
        out.direct.push_back(static_cast<uint32_t>(b * 64 + static_cast<uint64_t>(__builtin_ctzll(D))));
      }
      out.mask[b - b0] = any & S;
    }
    return out;
  };
  std::vector<NamePass> passes;
  if (W > 4096) {
    const uint64_t tasks = 2 * pool_threads();
    // Rounded up, so the last tasks may be short or empty, which the clamp to W allows. W = 5000
    // and 16 tasks give 313 blocks each, and the last one covers 4695 to 5000.
    const uint64_t c = (W + tasks - 1) / tasks;
    passes = par_each(tasks, [] { return 0; }, [&](int&, size_t t) {
      return block_pass(std::min<uint64_t>(W, t * c), std::min<uint64_t>(W, t * c + c));
    });
  } else {
    passes.push_back(block_pass(0, W));
  }
  std::vector<uint64_t> word_mask;
  word_mask.reserve(W);
  std::vector<uint32_t> direct;
  // Joined in task order, because word_mask is indexed by block number.
  for (auto& p : passes) {
    word_mask.insert(word_mask.end(), p.mask.begin(), p.mask.end());
    direct.insert(direct.end(), p.direct.begin(), p.direct.end());
  }

  // ---- word streams ----
  std::vector<Word> ws(np);
  std::vector<int32_t> caps(np);
  auto entries_of = [&](uint32_t n) -> uint64_t { return idx_.name_run(n + 1) - idx_.name_run(n); };
  for (size_t i = 0; i < np; ++i) {
    Word& w = ws[i];
    const int32_t m = static_cast<int32_t>(P[i]->text.size());
    // The most a folder can give this word: three quarters of the best value prefix_score can
    // return, that of a hidden name equal to the word, whose length is m + 1. Words from the fifth
    // on have no folder stream and count 6.
    caps[i] = i < 4 ? three_quarters(std::max(0, full[i] - std::min(m + 1, 80) / 3 + 116)) : 6;
    for (auto& p : passes) w.names.insert(w.names.end(), p.lists[i].begin(), p.lists[i].end());
    w.name_floor = full[i] - std::min(m, 80) / 3;
    auto better = [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second > y.second; };
    if (w.names.size() > STREAM_NAMES) {
      std::nth_element(w.names.begin(), w.names.begin() + STREAM_NAMES, w.names.end(), better);
      // The best score among the dropped names becomes the floor, so the bound still covers them
      // although they are never queued from this stream.
      int32_t dropped = INT32_MIN;
      for (size_t x = STREAM_NAMES; x < w.names.size(); ++x) dropped = std::max(dropped, w.names[x].first);
      w.names.resize(STREAM_NAMES);
      w.name_floor = std::max(w.name_floor, dropped);
    }
    std::sort(w.names.begin(), w.names.end(), better);
    if (i >= 4) {
      w.dir_floor = 6;
      continue;
    }
    w.dir_floor = three_quarters(std::max(w.name_floor, 0));
    size_t feed = w.names.size();
    // For a one-byte word only base 100 or 116 scores above F + 30, so names that merely begin
    // with the letter do not feed folders. The first name left out raises the folder floor below.
    if (m == 1) {
      const int32_t cut = full[i] + 30;
      feed = static_cast<size_t>(std::partition_point(w.names.begin(), w.names.end(),
                                                      [&](const auto& x) { return x.first > cut; }) -
                                 w.names.begin());
    }
    std::vector<std::pair<int32_t, uint32_t>> cands;
    uint64_t c = 0;
    for (size_t x = 0; x < feed; ++x) {
      const auto [s, n] = w.names[x];
      c += entries_of(n);
      // The name that takes the count past 4096 entries is not read itself, so its score bounds
      // the folders of this name and of all later ones, which score no higher.
      if (c > 4096) {
        w.dir_floor = std::max(w.dir_floor, three_quarters(std::max(s, 0)));
        break;
      }
      for (uint32_t p = idx_.name_run(n), pe = idx_.name_run(n + 1); p < pe; ++p) {
        const uint32_t e = idx_.name_entry(p);
        if ((idx_.entry_flags(e) & 3) == 1) cands.emplace_back(three_quarters(std::max(s, 0)), e);
      }
    }
    if (feed < w.names.size()) w.dir_floor = std::max(w.dir_floor, three_quarters(std::max(w.names[feed].first, 0)));
    auto test = [&](size_t a, size_t b) {
      std::vector<Dir> out;
      for (size_t x = a; x < b; ++x) {
        const auto [s, e] = cands[x];
        const uint64_t d = idx_.dirs_before(e);
        if (d >= idx_.dir_count() || idx_.dir_entry(d) != e) continue;
        // Clipped to the searched range. A folder with nothing inside it could only cost work, so
        // it is left out.
        const uint64_t st = std::max<uint64_t>(idx_.dir_first(d), lo), en = std::min<uint64_t>(idx_.dir_end(d), hi);
        if (st >= en) continue;
        out.push_back({s, static_cast<uint32_t>(d), static_cast<uint32_t>(en - st)});
      }
      return out;
    };
    const size_t chunks = (cands.size() + 255) / 256;
    if (chunks > 1) {
      auto res = par_each(chunks, [] { return 0; },
                          [&](int&, size_t ch) { return test(ch * 256, std::min(cands.size(), ch * 256 + 256)); });
      // Appended in chunk order, which gives the stable sort the same input as the single-threaded
      // path.
      for (auto& r : res) w.dirs.insert(w.dirs.end(), r.begin(), r.end());
    } else {
      w.dirs = test(0, cands.size());
    }
    std::stable_sort(w.dirs.begin(), w.dirs.end(), [](const Dir& x, const Dir& y) {
      return x.score != y.score ? x.score > y.score : x.span > y.span;
    });
    Ranges r;
    for (const Dir& d : w.dirs) {
      r.emplace_back(static_cast<uint32_t>(std::max<uint64_t>(idx_.dir_first(d.ordinal), lo)),
                     static_cast<uint32_t>(std::min<uint64_t>(idx_.dir_end(d.ordinal), hi)));
    }
    w.ranges = merge(std::move(r));
  }

  // ---- waves ----
  const auto top = priors();
  const int32_t T = top->threshold;
  Ranges pending_ranges;
  // The folders with the highest priors are scanned in the first wave whatever their names. After
  // that, every entry left has a parent with a prior of at most T, which is what the bounds add.
  for (uint32_t d : top->folders) {
    const uint64_t f = idx_.dir_first(d);
    const uint64_t a = std::max<uint64_t>(f, lo), b = std::min<uint64_t>(f + idx_.dir_len(d), hi);
    if (a < b) pending_ranges.emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  }
  Scan scan = scan_of(q);
  scan.path_mode = true;
  int32_t slash = 0;
  for (const Token* t : P) slash = t->after_slash ? 30 : slash;

  // Names whose entries were all dealt with in earlier waves; `done` holds the entry ranges
  // scanned so far. Together they keep an entry from being offered twice when it is reached both
  // by name and by folder.
  std::vector<uint64_t> seen(W, 0);
  Ranges done;
  std::vector<uint32_t> pending_names = direct;
  std::vector<Hit> hits;
  int32_t kth_score = INT32_MIN;
  uint64_t kth_key = 0;
  uint64_t budget = 4096, total = 0;

  // Adds up the better term of each word, but at least one word has to match the entry's own name,
  // so the cheapest switch from folder to name is taken off. Terms (50, 90) and (60, 70) sum to
  // 160, the switches cost 40 and 10, and the bound starts from 150.
  auto bound_of = [&](const std::vector<std::pair<int32_t, int32_t>>& t) {
    int64_t sum = 0, least = INT64_MAX;
    for (const auto& [x, y] : t) {
      sum += std::max(x, y);
      least = std::min<int64_t>(least, std::max(y - x, 0));
    }
    return sum - least + slash + T + 10;
  };
  auto terms_now = [&] {
    std::vector<std::pair<int32_t, int32_t>> t;
    for (const Word& w : ws) t.push_back(w.term());
    return t;
  };
  auto floors = [&] {
    std::vector<std::pair<int32_t, int32_t>> t;
    for (const Word& w : ws) t.emplace_back(w.name_floor, w.dir_floor);
    return t;
  };
  auto is_seen = [&](uint32_t n) { return (seen[n / 64] >> (n % 64)) & 1; };

  for (;;) {
    // Taken before the cursors move, since entries queued in this wave are not scored yet and must
    // still count at full value in the pruning below.
    const auto terms = terms_now();
    uint64_t work = 0;
    bool first = true;
    for (;;) {
      if (work >= budget) break;
      bool progress = false;
      for (size_t i = 0; i < np; ++i) {
        Word& w = ws[i];
        bool use_dirs;
        if (w.names_left()) {
          use_dirs = w.dirs_left() && w.dirs[w.dir_at].score > w.names[w.name_at].first;
        } else if (w.dirs_left()) {
          use_dirs = true;
        } else {
          continue;
        }
        const int32_t h = use_dirs ? w.dirs[w.dir_at].score : w.names[w.name_at].first;
        // The first rounds take only heads that beat the word's floors. Heads at floor level wait
        // until no word has a better one.
        if (first && h <= std::max(w.name_floor, w.dir_floor)) continue;
        if (hits.size() == k) {
          // The best total an entry reached through this head could have. If even that does not
          // beat the limit-th hit, nothing later in the sorted stream can, and the whole rest is
          // skipped.
          int64_t bound = h + slash + T + 10;
          for (size_t j = 0; j < np; ++j) {
            if (j != i) bound += std::max(terms[j].first, terms[j].second);
          }
          if (bound_key(bound) <= kth_key) {
            if (use_dirs) w.dir_at = w.dirs.size(); else w.name_at = w.names.size();
            progress = true;
            continue;
          }
        }
        // Items of equal score are taken together, since the word's term falls only when the
        // head's score does. A group may overrun the budget, but stops at eight times it.
        const uint64_t limit = std::max(8 * budget, work);
        if (use_dirs) {
          bool take = true;
          while (take && w.dirs_left() && w.dirs[w.dir_at].score == h) {
            const Dir d = w.dirs[w.dir_at++];
            // A folder this large is not scanned. Its score moves into the floor instead, so the
            // entries below it still count in the bound.
            if (d.span > 65536) {
              w.dir_floor = std::max(w.dir_floor, h);
              take = !first && work < limit;
              continue;
            }
            pending_ranges.emplace_back(static_cast<uint32_t>(std::max<uint64_t>(idx_.dir_first(d.ordinal), lo)),
                                        static_cast<uint32_t>(std::min<uint64_t>(idx_.dir_end(d.ordinal), hi)));
            work += d.span;
            take = work < limit;
          }
        } else {
          bool take = true;
          while (take && w.names_left() && w.names[w.name_at].first == h) {
            const uint32_t n = w.names[w.name_at++].second;
            if (!is_seen(n)) {
              pending_names.push_back(n);
              work += entries_of(n);
            }
            take = work < limit;
          }
        }
        progress = true;
      }
      if (!progress) {
        if (!first) break;
        first = false;
      }
    }
    // Nothing is left to scan, so another wave could not change the outcome: either the bound
    // already proves the hits or the planner has to run.
    if (pending_names.empty() && pending_ranges.empty()) {
      if (hits.size() == k && bound_of(terms_now()) < kth_score) return hits;
      return std::nullopt;
    }
    // Three waves that just fill their budgets cost 4096 + 8192 + 16384 = 28672; a fourth of 32768
    // would make 61440 and is refused.
    if (work + total > 49152) return std::nullopt;

    std::sort(pending_names.begin(), pending_names.end());
    pending_names.erase(std::unique(pending_names.begin(), pending_names.end()), pending_names.end());
    pending_names.erase(std::remove_if(pending_names.begin(), pending_names.end(), is_seen), pending_names.end());
    const Ranges fresh = subtract(merge(std::move(pending_ranges)), done);
    pending_ranges.clear();
    {
      // `done` must include this wave's ranges before the workers start: a name item skips entries
      // inside them and leaves those to the range items.
      Ranges both = done;
      both.insert(both.end(), fresh.begin(), fresh.end());
      done = merge(std::move(both));
    }
    // An item is either a slice of at most 1024 entries or a name, marked by 0xFFFFFFFF as its
    // second value. The range 100 to 2500 becomes 100-1124, 1124-2148 and 2148-2500.
    std::vector<std::pair<uint32_t, uint32_t>> items;
    uint64_t weight = 0;
    for (const auto& [a, b] : fresh) {
      for (uint64_t s = a; s < b; s += 1024) {
        const uint64_t e = std::min<uint64_t>(b, s + 1024);
        items.emplace_back(static_cast<uint32_t>(s), static_cast<uint32_t>(e));
        weight += e - s;
      }
    }
    for (uint32_t n : pending_names) {
      items.emplace_back(n, 0xFFFFFFFFu);
      weight += entries_of(n);
    }

    auto worker = [&](uint64_t a, uint64_t b, TopK& tk) {
      std::unordered_map<uint64_t, std::optional<NameHit>> cache;
      std::unordered_map<uint32_t, DirMemo> memos;
      std::string path;
      // Misses are cached too. The returned pointer stays valid while memo_of adds more names,
      // because an unordered_map does not move its elements when it grows.
      const std::function<const NameHit*(uint64_t)> own = [&](uint64_t x) -> const NameHit* {
        auto it = cache.find(x);
        if (it == cache.end()) it = cache.emplace(x, name_hit(idx_, words, x)).first;
        return it->second ? &*it->second : nullptr;
      };
      for (uint64_t it = a; it < b; ++it) {
        const auto [x, y] = items[it];
        if (y == 0xFFFFFFFFu) {
          const NameHit* r = own(x);
          if (!r || !(r->flags & NAME_CANDIDATE)) continue;
          const int32_t extra = (r->flags & NAME_APP) ? 35 : 10;
          int64_t capsum = 0;
          for (size_t j = 0; j < np; ++j) {
            if (!((r->matched >> (j % 8)) & 1)) capsum += caps[j];
          }
          const Short sr{r->score, r->matched, r->flags};
          for (uint32_t p = idx_.name_run(x), pe = idx_.name_run(x + 1); p < pe; ++p) {
            const uint32_t e = idx_.name_entry(p);
            if (e < lo || e >= hi || in_ranges(done, e)) continue;
            const uint32_t parent = idx_.parent_dir(e);
            const int64_t base = static_cast<int64_t>(idx_.dir_prior(parent)) + r->score + extra + slash;
            // This leaves the whole run, so it relies on a name's entries being ordered by falling
            // prior of their parent folder.
            if (tk.floor >= bound_key(base + capsum)) break;
            int64_t sum = 0;
            // A tighter bound before the costly folder lookup: a word missing from the name gets
            // its full cap only if the entry lies below one of that word's folders, and otherwise
            // just the folder floor.
            for (size_t j = 0; j < np; ++j) {
              if ((r->matched >> (j % 8)) & 1) continue;
              sum += in_ranges(ws[j].ranges, e) ? caps[j] : ws[j].dir_floor;
            }
            if (tk.floor >= bound_key(base + sum)) continue;
            const DirMemo m = memo_of(parent, memos, own);
            offer(scan, e, sr, parent, &m, tk, path);
          }
        } else {
          for (uint32_t e = x; e < y; ++e) {
            const uint32_t n = idx_.entry_name(e);
            if (!((word_mask[n / 64] >> (n % 64)) & 1) || is_seen(n)) continue;
            const NameHit* r = own(n);
            if (!r || !(r->flags & NAME_CANDIDATE)) continue;
            const uint32_t parent = idx_.parent_dir(e);
            const DirMemo m = memo_of(parent, memos, own);
            offer(scan, e, Short{r->score, r->matched, r->flags}, parent, &m, tk, path);
          }
        }
      }
    };
    std::vector<Hit> found = top_k(items.size(), weight, k, kth_key, worker);
    total += weight;
    // Marked only after the scan. Marked earlier, an entry inside a fresh range would be skipped
    // by the range item as seen and by the name item as done, and so be lost.
    for (uint32_t n : pending_names) seen[n / 64] |= 1ull << (n % 64);
    pending_names.clear();

    for (auto& h : found) hits.push_back(std::move(h));
    kth_key = keep_best(hits, k);
    kth_score = kth_key != 0 ? hits.back().score : INT32_MIN;
    if (hits.size() == k && bound_of(terms_now()) < kth_score) return hits;
    // The floors are as low as the bound can get once the streams run dry. If even they reach the
    // limit-th score, more waves cannot prove the result.
    if (hits.size() < k || bound_of(floors()) >= kth_score) return std::nullopt;
    budget *= 2;
  }
}

}  // namespace trawl::query
