// The search side over one installed live state: the saved index plus the
// overlay of entries changed since it was saved. Searcher::search answers a
// parsed Query with at most `limit` hits, best first.
//
// Contract:
//  - A Searcher borrows the live state; the caller holds read access to it
//    for the whole search (and while it turns hits into rows).
//  - Searches only read; the two caches beside the live state (the scored
//    names of the last query and the names of the last small scope) are
//    swapped under their own mutexes and shared by reference counting.
//  - Run searches on a thread of the search pool: the fan-outs use the pool
//    of the calling thread.
#ifndef VESK_TRAWL_QUERY_SEARCH_H_
#define VESK_TRAWL_QUERY_SEARCH_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index.h"
#include "live.h"
#include "query/names.h"
#include "query/par.h"
#include "query/query.h"

namespace trawl::query {

using OEnt = live::OEnt;
// The caches kept beside one live state: behind `scored` the Scored of the
// last query, behind `names` the ScopeNames of the last small scope. The
// apply loop drops both once `scored_at` is a minute old.
using Caches = live::Caches;

struct ScopeNames {
  uint64_t first = 0, end = 0;
  std::shared_ptr<const NameSet> set;
};

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
Ranges merge(Ranges list);
Ranges subtract(const Ranges& a, const Ranges& b);
Ranges intersect(const Ranges& x, const Ranges& y);

// Scan record: how the entry pipeline judges one index entry.
struct Scan {
  std::optional<Ranges> ranges;
  unsigned ntok = 0;
  uint32_t slash_mask = 0;
  uint32_t last_slash = 0;
  const Query* query = nullptr;
  uint32_t now = 0;
  bool path_mode = false;
  bool path_globs = false;
};

// The planner's shortcut strategies, each of which may be switched off so
// that tests and benchmarks can compare its answer with the general path's in
// one run. `rank_all` admits every single fuzzy word to the ranked search
// whatever its estimate, so that small test indexes exercise it too.
struct Strategies {
  std::atomic<bool> ranked{true};
  std::atomic<bool> driven{true};
  std::atomic<bool> spread{true};
  std::atomic<bool> rank_all{false};
  // The sampled admission of the spread and name-driven searches; tests
  // switch it off to reach the work caps behind it on purpose.
  std::atomic<bool> gates{true};
};
Strategies& strategies();

// Full score of a word (its best possible match score) and the optimistic
// score bound of a name from its packed NameInfo alone.
int32_t full_score(std::string_view text);
int32_t quick_score(uint32_t name_info, uint8_t lead, size_t len, int32_t full);
// Score of a name that begins with a word (after a leading '.'), or nothing;
// `name` may be empty for a one-byte word, which needs the NameInfo alone.
std::optional<int32_t> prefix_score(const index::NameInfo& info, bool dot_name, std::string_view name,
                                    std::string_view word);

// Folders of the highest priors whose children number at most 4096 together,
// with the prior at or below which every other folder lies.
struct TopFolders {
  int32_t threshold = -128;
  std::vector<uint32_t> folders;
};

class Searcher {
 public:
  explicit Searcher(const live::Live& live) : idx_(live.index()), live_(live), caches_(live.caches) {}

  std::vector<Hit> search(const Query& q) const;
  std::vector<Hit> search_form(const Query& q) const;
  std::vector<Hit> search_once(const Query& q) const;
  std::vector<Hit> search_base(const Query& q) const;
  std::vector<Hit> search_overlay(const Query& q, uint32_t now) const;
  uint64_t sort_key(const Hit& h) const;
  // Orders hits by sort key, best first (equal keys keep their order), cuts
  // them to k and returns the k-th key, or 0 when fewer than k are left.
  uint64_t keep_best(std::vector<Hit>& hits, uint64_t k) const;

  std::optional<Ranges> glob_ranges(const Query& q, uint64_t first, uint64_t end) const;
  std::shared_ptr<const NameSet> scope_names(uint64_t first, uint64_t end) const;
  void walk(uint32_t folder, const Part* parts, size_t nparts, std::vector<uint32_t>& out) const;

  // The two entry scans, for tests and the planner.
  std::vector<Hit> full(const Scan& scan, const Ranges& segments, const NameTable& table,
                        const scratch::Vec<DirMemo>* memo, uint64_t k) const;
  std::vector<Hit> selective(const Scan& scan, std::pair<uint64_t, uint64_t> scope, const NameTable& table,
                             uint64_t k) const;
  scratch::Vec<DirMemo> dir_tokens(const NameTable& table) const;

  // Scan record of a query form (planner step 8).
  Scan scan_of(const Query& q) const;
  // The folder memo of ordinal f, lazily through `cache`.
  DirMemo memo_of(uint32_t f, std::unordered_map<uint32_t, DirMemo>& cache,
                  const std::function<const NameHit*(uint64_t)>& own) const;
  // Runs the entry pipeline for entry e; pushes its key into `top`.
  void offer(const Scan& scan, uint32_t e, const Short& r, uint32_t parent, const DirMemo* m, TopK& top,
             std::string& path) const;

  // The planner's shortcut strategies; each may decline (nothing).
  // rankable: admitted or not, and whether on the sampled estimate.
  std::optional<bool> rankable(const Query& q, uint64_t first, uint64_t end, bool small) const;
  std::optional<std::vector<Hit>> ranked(const Token& word, const std::vector<const Token*>& negated,
                                         uint64_t first, uint64_t end, const NameSet* scope, const Query& q,
                                         bool sampled) const;
  std::optional<std::vector<Hit>> driven(const Query& q, uint64_t first, uint64_t end,
                                         const std::optional<Ranges>& ranges, const NameSet* scope) const;
  std::optional<std::vector<Hit>> spread(const Query& q, uint64_t lo, uint64_t hi) const;
  // Estimated number of names a word can match, from per-class frequencies.
  double estimate(const Token& t) const;
  std::shared_ptr<const TopFolders> priors() const;

  const index::Index& index() const { return idx_; }

 private:
  const index::Index& idx_;
  const live::Live& live_;
  Caches& caches_;
};

uint32_t now_seconds();

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_SEARCH_H_
