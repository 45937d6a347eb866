// Name-driven search of several words: every hit must satisfy each word by
// its own name or by a folder above it, so the entries reached through one
// selective word (its names, and the subtrees of folders it names) are all
// the candidates there are. Gives up when that word proves too common.
#include <algorithm>
#include <atomic>

#include "query/bits.h"
#include "query/score.h"
#include "query/search.h"

namespace trawl::query {

namespace {

constexpr uint64_t BUDGET = 60000;

struct Attempt {
  std::optional<std::vector<Hit>> hits;
  bool retry = false;
};

}  // namespace

std::optional<std::vector<Hit>> Searcher::driven(const Query& q, uint64_t first, uint64_t end,
                                                 const std::optional<Ranges>& ranges, const NameSet* scope) const {
  const Words words = Words::of(q);
  const size_t npos = words.positive.size();
  const uint64_t W = idx_.feature_words();
  const uint64_t names = idx_.name_count();
  const uint64_t* space1 = idx_.feature_row(38);
  const uint64_t* space2 = idx_.feature_row(79);

  auto drive = [&](size_t ti) -> Attempt {
    const Token& t = *words.positive[ti];
    const TokenBits tb(idx_, t);
    const uint64_t T = (W + 63) / 64;
    // The ids below folder e clipped to the scope, empty for other entries.
    // A matching folder above the scope covers the whole scope, so the
    // subtree counts whether or not the folder lies inside it.
    auto subtree = [&](uint32_t e) -> std::pair<uint32_t, uint32_t> {
      if ((idx_.entry_flags(e) & 3) != 1) return {0, 0};
      const auto o = idx_.dir_of(e);
      if (!o) return {0, 0};
      const uint64_t s = std::max<uint64_t>(idx_.dir_first(*o), first);
      const uint64_t x = std::min<uint64_t>(idx_.dir_end(*o), end);
      if (s >= x) return {0, 0};
      return {static_cast<uint32_t>(s), static_cast<uint32_t>(x)};
    };
    // Calls each(n) for the names of word w in scope that match the token,
    // in ascending order, until it returns false; false when it did.
    auto matching = [&](uint64_t w, auto&& each) {
      const WordSets ws = tb.word(w);
      uint64_t C = ws.any;
      if (scope) C &= scope->words[w];
      for (; C; C &= C - 1) {
        const uint64_t b = static_cast<uint64_t>(__builtin_ctzll(C));
        const uint64_t n = w * 64 + b;
        if (n >= names) break;
        const uint32_t flags = (((ws.exact >> b) & 1) ? RUN_FUZZY : 0u) | (((ws.typo >> b) & 1) ? RUN_TYPO : 0u) |
                               ((((space1[w] | space2[w]) >> b) & 1) ? 0x10000u : 0u);
        const index::Name nm = idx_.uname(n);
        if (token_score(nm.view(), flags, t) && !each(n)) return false;
      }
      return true;
    };
    if (strategies().gates.load(std::memory_order_relaxed)) {
      // The collection's count, taken from every 64th word of names before
      // any task runs: the entries that carry the token's names there,
      // scaled to all words, plus the subtrees of the folders among them,
      // above the budget mark the token as clearly unselective, as an early
      // overflow would, for a small part of its cost.
      const uint64_t sampled = (W + 63) / 64;
      uint64_t direct = 0, below = 0;
      for (uint64_t w = 0; w < W; w += 64) {
        const bool within = matching(w, [&](uint64_t n) {
          for (uint32_t p = idx_.name_run(n), pe = idx_.name_run(n + 1); p < pe; ++p) {
            const uint32_t e = idx_.name_entry(p);
            direct += e >= first && e < end;
            const auto [s, x] = subtree(e);
            below += x - s;
            if (direct * W / sampled + below > BUDGET) return false;
          }
          return true;
        });
        if (!within) return Attempt{std::nullopt, true};
      }
    }
    std::atomic<uint64_t> total{0};
    std::atomic<uint8_t> stop{0};
    struct Found {
      std::vector<uint32_t> direct;
      Ranges ranges;
    };
    auto found = par_each(T, [] { return 0; }, [&](int&, size_t j) {
      Found f;
      for (uint64_t w = 64 * j; w < std::min<uint64_t>(64 * j + 64, W); ++w) {
        if (stop.load(std::memory_order_relaxed)) return f;
        const bool within = matching(w, [&](uint64_t n) {
          uint64_t contribution = 0;
          for (uint32_t p = idx_.name_run(n), pe = idx_.name_run(n + 1); p < pe && contribution <= BUDGET; ++p) {
            const uint32_t e = idx_.name_entry(p);
            if (e >= first && e < end) {
              f.direct.push_back(e);
              ++contribution;
            }
            if (const auto [s, x] = subtree(e); s < x) {
              f.ranges.emplace_back(s, x);
              contribution += x - s;
            }
          }
          const uint64_t now = total.fetch_add(contribution) + contribution;
          if (now <= BUDGET) return true;
          stop.store(1, std::memory_order_relaxed);
          return false;
        });
        if (!within) return f;
      }
      if (j >= T / 16 && T * total.load() / (j + 1) > 2 * BUDGET) stop.store(1, std::memory_order_relaxed);
      return f;
    });
    if (stop.load()) {
      // Tasks run in any order and share one total, so the task that tripped
      // the budget says little about where the overflow lies. A retry is
      // allowed when the first sixteenth of the names overflows on its own;
      // that is counted here in order, and only up to the budget.
      uint64_t head = 0;
      const uint64_t head_end = std::min<uint64_t>(64 * (T / 16), W);
      for (uint64_t w = 0; w < head_end && head <= BUDGET; ++w) {
        matching(w, [&](uint64_t n) {
          for (uint32_t p = idx_.name_run(n), pe = idx_.name_run(n + 1); p < pe; ++p) {
            const uint32_t e = idx_.name_entry(p);
            head += e >= first && e < end;
            const auto [s, x] = subtree(e);
            head += x - s;
            if (head > BUDGET) return false;
          }
          return true;
        });
      }
      return Attempt{std::nullopt, head > BUDGET};
    }
    std::vector<uint32_t> cand;
    Ranges all;
    for (auto& f : found) {
      cand.insert(cand.end(), f.direct.begin(), f.direct.end());
      all.insert(all.end(), f.ranges.begin(), f.ranges.end());
    }
    all = merge(std::move(all));
    uint64_t size = cand.size();
    for (const auto& [s, e] : all) size += e - s;
    if (size > BUDGET) return Attempt{};
    const size_t boundary = cand.size();
    for (const auto& [s, e] : all) {
      for (uint32_t i = s; i < e; ++i) cand.push_back(i);
    }
    Scan scan = scan_of(q);
    scan.path_mode = true;
    if (ranges) scan.ranges = *ranges;
    const uint8_t tbit = static_cast<uint8_t>(1u << (ti % 8));
    const uint64_t n = cand.size();
    std::vector<Hit> hits;
    if (n > 4096) {
      std::vector<uint64_t> set(W, 0);
      std::vector<bool> visited(idx_.dir_count(), false);
      for (uint32_t e : cand) {
        const uint32_t nm = idx_.entry_name(e);
        set[nm / 64] |= 1ull << (nm % 64);
        for (uint32_t d = idx_.parent_dir(e); d != 0 && !visited[d]; d = idx_.dir_parent(d)) {
          visited[d] = true;
          const uint32_t fn = idx_.entry_name(idx_.dir_entry(d));
          set[fn / 64] |= 1ull << (fn % 64);
        }
      }
      NameSet ns(std::move(set));
      ns.by_names = true;
      const auto table = score_names(idx_, words, nullptr, &ns);
      const std::function<const NameHit*(uint64_t)> own = [&](uint64_t x) { return table->find(x); };
      hits = top_k(n, n, q.limit, 0, [&](uint64_t a, uint64_t b, TopK& top) {
        std::string path;
        std::unordered_map<uint32_t, DirMemo> cache;
        for (uint64_t i = a; i < b; ++i) {
          const uint32_t e = cand[i];
          const NameHit* r = table->find(idx_.entry_name(e));
          if (!r || !(r->flags & NAME_CANDIDATE)) continue;
          if (i >= boundary && (r->matched & tbit)) continue;
          const uint32_t parent = idx_.parent_dir(e);
          const DirMemo m = memo_of(parent, cache, own);
          offer(scan, e, Short{r->score, r->matched, r->flags}, parent, &m, top, path);
        }
      });
    } else {
      hits = top_k(n, n, q.limit, 0, [&](uint64_t a, uint64_t b, TopK& top) {
        std::string path;
        std::unordered_map<uint64_t, std::optional<NameHit>> memo;
        std::unordered_map<uint32_t, DirMemo> cache;
        const std::function<const NameHit*(uint64_t)> own = [&](uint64_t x) -> const NameHit* {
          auto it = memo.find(x);
          if (it == memo.end()) it = memo.emplace(x, name_hit(idx_, words, x)).first;
          return it->second ? &*it->second : nullptr;
        };
        for (uint64_t i = a; i < b; ++i) {
          const uint32_t e = cand[i];
          const NameHit* r = own(idx_.entry_name(e));
          if (!r || !(r->flags & NAME_CANDIDATE)) continue;
          if (i >= boundary && (r->matched & tbit)) continue;
          const uint32_t parent = idx_.parent_dir(e);
          const DirMemo m = memo_of(parent, cache, own);
          offer(scan, e, Short{r->score, r->matched, r->flags}, parent, &m, top, path);
        }
      });
    }
    return Attempt{std::move(hits), false};
  };

  std::vector<std::pair<double, size_t>> A, B;
  std::vector<double> est(npos);
  for (size_t i = 0; i < npos; ++i) {
    est[i] = estimate(*words.positive[i]);
    if (est[i] <= 20000) A.emplace_back(est[i], i);
  }
  std::stable_sort(A.begin(), A.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  bool built_b = false;
  size_t ai = 0, bi = 0;
  int attempts = 2;
  for (;;) {
    size_t ti;
    if (ai < A.size()) {
      ti = A[ai++].second;
    } else {
      if (!built_b) {
        built_b = true;
        for (size_t i = 0; i < npos; ++i) {
          if (est[i] <= 20000 || est[i] > 320000) continue;
          const TokenBits tb(idx_, *words.positive[i]);
          double s = 0;
          if (scope) {
            for (uint64_t w = 0; w < W; ++w) s += __builtin_popcountll(tb.word(w).any & scope->words[w]);
          } else {
            s = 64 * tb.sample(0, 64, (W + 63) / 64);
          }
          if (s <= 80000) B.emplace_back(s, i);
        }
        std::stable_sort(B.begin(), B.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      }
      if (bi >= B.size()) return std::nullopt;
      ti = B[bi++].second;
    }
    Attempt a = drive(ti);
    if (a.hits) return std::move(a.hits);
    --attempts;
    if (!a.retry || attempts == 0) return std::nullopt;
  }
}

}  // namespace trawl::query
