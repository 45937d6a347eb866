// Planner, entry scans, folder memo, scope and glob ranges, overlay search
// and the search entry.
#include "query/search.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "query/bits.h"
#include "query/score.h"

namespace trawl::query {

// A clock failure yields 0, and a late clock is held at the 32-bit limit. With 0 every entry looks
// new, since age_bonus() counts a time after now as age 0.
uint32_t now_seconds() {
  const time_t t = ::time(nullptr);
  if (t < 0) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(t), UINT32_MAX));
}

// ---- ranges ------------------------------------------------------------------

Ranges merge(Ranges list) {
  // Sorting by start means a range need be compared with the last output alone. Ranges are
  // half-open and touching ones join: {1,3} and {3,5} give {1,5}.
  std::sort(list.begin(), list.end());
  Ranges out;
  for (const auto& r : list) {
    if (!out.empty() && r.first <= out.back().second) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// b must be sorted and free of overlaps, as merge() leaves it, because the binary search looks for
// its first range ending after s. Cutting {12,14} out of {10,20} emits {10,12}, moves s to 14 and
// closes with {14,20}.
Ranges subtract(const Ranges& a, const Ranges& b) {
  Ranges out;
  for (auto [s, e] : a) {
    if (!b.empty()) {
      auto j = std::upper_bound(b.begin(), b.end(), s,
                                [](uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.second; });
      for (; j != b.end() && j->first < e; ++j) {
        if (j->first > s) out.emplace_back(s, j->first);
        s = std::max(s, j->second);
      }
    }
    if (s < e) out.emplace_back(s, e);
  }
  return out;
}

// Both lists must be sorted and free of overlaps. j skips ranges of y that no later x can reach,
// while k runs ahead separately since one range of y may meet several of x. {0,10} with {2,4} and
// {8,12} gives {2,4} and {8,10}.
Ranges intersect(const Ranges& x, const Ranges& y) {
  Ranges out;
  size_t j = 0;
  for (const auto& [xs, xe] : x) {
    while (j < y.size() && y[j].second <= xs) ++j;
    for (size_t k = j; k < y.size() && y[k].first < xe; ++k) {
      out.emplace_back(std::max(xs, y[k].first), std::min(xe, y[k].second));
    }
  }
  return out;
}

namespace {

// Folder ordinal of a scope path, when it names a listed folder.
std::optional<uint32_t> scope_folder(const index::Index& idx, std::string_view scope) {
  const auto e = idx.lookup_exact(scope);
  if (!e) return std::nullopt;
  return idx.dir_of(*e);
}

// The steps are 1, 7, 30 and 365 days with the last second included: an age of 86400 still gets
// 10, 86401 gets 7. search_overlay() repeats them with <=, and the two must agree because both
// kinds of hit are ranked together.
inline int32_t age_bonus(uint32_t now, uint32_t mtime) {
  const uint32_t age = mtime > now ? 0 : now - mtime;
  if (age < 86401) return 10;
  if (age < 604801) return 7;
  if (age < 2592001) return 4;
  if (age < 31536001) return 1;
  return 0;
}

std::string_view last_component(std::string_view p) {
  const size_t s = p.rfind('/');
  return s == std::string_view::npos ? p : p.substr(s + 1);
}

}  // namespace

// ---- folder tree ---------------------------------------------------------------

void Searcher::walk(uint32_t f, const Part* parts, size_t nparts, std::vector<uint32_t>& out) const {
  // Adds to out the folders that the parts lead to from f, f itself when none are left. An Any
  // part can reach a folder in several ways, so the caller removes duplicates.
  if (nparts == 0) {
    out.push_back(f);
    return;
  }
  const uint32_t first = idx_.dir_first(f);
  // Child entries are contiguous and folder ordinals follow entry order, so counting the folders
  // before the first child and up to the last gives the children's ordinals as one range.
  const uint64_t c0 = idx_.dirs_before(first), c1 = idx_.dirs_before(static_cast<uint64_t>(first) + idx_.dir_len(f));
  // Any stands for zero or more levels: first the rest is tried at f itself, then each child is
  // entered with Any still in front.
  if (parts[0].kind == Part::Any) {
    walk(f, parts + 1, nparts - 1, out);
    for (uint64_t c = c0; c < c1; ++c) walk(static_cast<uint32_t>(c), parts, nparts, out);
    return;
  }
  for (uint64_t c = c0; c < c1; ++c) {
    const index::Name nm = idx_.uname(idx_.entry_name(idx_.dir_entry(c)));
    if (parts[0].matches(nm.view())) walk(static_cast<uint32_t>(c), parts + 1, nparts - 1, out);
  }
}

// Turns path globs into entry ranges so that scans can leave out whole folders. Positive globs are
// intersected, negated ones collected and subtracted last. An empty optional means that no glob
// narrows the search; an empty list means that nothing can match, and search_base() stops there.
std::optional<Ranges> Searcher::glob_ranges(const Query& q, uint64_t first, uint64_t end) const {
  std::optional<Ranges> acc;
  Ranges minus;
  const uint32_t scope_dir = q.scope ? scope_folder(idx_, *q.scope).value_or(0) : 0;

  // Entry ranges of one alternative, or nothing when it does not narrow. It picks the start
  // folder, finds the folders that the directory parts lead to, and takes either their direct
  // children or their whole subtrees.
  auto alt_ranges = [&](const Alt& a) -> std::optional<Ranges> {
    const bool floating = a.anchor == 0 || (a.anchor == 1 && !q.scope);
    if (floating && a.dirs.empty() && a.name) return std::nullopt;
    const uint32_t start = (q.scope && a.anchor != 2) ? scope_dir : 0;
    std::vector<Part> parts = a.dirs;
    bool dropped = false;
    // Trailing Any parts name no folder to look for; they mean that entries at any depth below
    // count, which subtree records.
    while (!parts.empty() && parts.back().kind == Part::Any) {
      parts.pop_back();
      dropped = true;
    }
    const bool subtree = !a.name || dropped;
    std::vector<uint32_t> folders;
    bool all_any = !a.dirs.empty();
    for (const auto& p : a.dirs) all_any &= p.kind == Part::Any;
    if (parts.empty() && ((a.dirs.empty() && !a.name) || all_any)) {
      // Everything below the start folder: no narrowing when that is the
      // scope (or the whole disk).
      if (q.scope ? start == scope_dir : start == 0) return std::nullopt;
      return Ranges{{idx_.dir_first(start), idx_.dir_end(start)}};
    }
    bool children_only = false;
    if (a.dirs.empty() && a.name) {
      folders.push_back(start);
      children_only = true;
    } else if (!floating) {
      walk(start, parts.data(), parts.size(), folders);
    } else {
      bool has_lit = false;
      for (const auto& p : parts) has_lit |= p.kind == Part::Lit;
      if (!has_lit) {
        std::vector<Part> with;
        with.push_back(Part{});
        with.insert(with.end(), parts.begin(), parts.end());
        walk(start, with.data(), with.size(), folders);
      } else {
        // Literal shortcut: find the folders named like the last literal
        // component through the name planes, then check the parts above it.
        size_t p = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
          if (parts[i].kind == Part::Lit) p = i;
        }
        // The mask bits find names that may contain the literal anywhere. The iequal() below then
        // demands the full name, and the runs of that name lead to its entries.
        Token t;
        t.mode = Mode::Exact;
        t.text = parts[p].text;
        t.bits = t.tail_bits = class_mask(t.text);
        const TokenBits tb(idx_, t);
        const uint64_t W = idx_.feature_words();
        const uint32_t sfirst = idx_.dir_first(start), send = idx_.dir_end(start);
        std::vector<uint32_t> found;
        for (uint64_t w = 0; w < W; ++w) {
          for (uint64_t bits = tb.word(w).any; bits; bits &= bits - 1) {
            const uint64_t n = w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
            if (n >= idx_.name_count()) break;
            const index::Name nm = idx_.uname(n);
            if (!iequal(nm.view(), t.text)) continue;
            for (uint32_t k = idx_.name_run(n); k < idx_.name_run(n + 1); ++k) {
              const uint32_t e = idx_.name_entry(k);
              if (e < sfirst || e >= send) continue;
              if ((idx_.entry_flags(e) & 3) != 1) continue;
              if (auto o = idx_.dir_of(e)) found.push_back(*o);
            }
          }
        }
        const std::vector<Part> head(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(p) + 1);
        for (uint32_t f : found) {
          if (f == start || f == 0) continue;
          std::vector<std::string> names;
          for (uint32_t g = f; g != start && g != 0; g = idx_.dir_parent(g)) {
            names.emplace_back(idx_.uname(idx_.entry_name(idx_.dir_entry(g))).view());
          }
          std::reverse(names.begin(), names.end());
          std::vector<std::string_view> comps(names.begin(), names.end());
          bool ok = false;
          // A floating pattern may begin at any depth, so each tail of the component list is
          // tried. For x/a/b that is x/a/b, a/b, b and the empty list.
          for (size_t s = 0; s <= comps.size() && !ok; ++s) {
            ok = parts_match(head, std::vector<std::string_view>(comps.begin() + static_cast<ptrdiff_t>(s), comps.end()));
          }
          if (ok) walk(f, parts.data() + p + 1, parts.size() - p - 1, folders);
        }
      }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    Ranges r;
    for (uint32_t o : folders) {
      const uint32_t f = idx_.dir_first(o);
      // A subtree runs on to dir_end(); otherwise the range stops after the dir_len() direct
      // children.
      r.emplace_back(f, (subtree && !children_only) ? idx_.dir_end(o) : f + idx_.dir_len(o));
    }
    return r;
  };

  for (const auto& g : q.globs) {
    bool narrows = false;
    for (const auto& a : g.alts) narrows |= a.anchor != 0 || !a.dirs.empty() || !a.name;
    if (!narrows) continue;
    Ranges all;
    bool skip = false;
    for (const auto& a : g.alts) {
      auto r = alt_ranges(a);
      // Alternatives are joined by or, so one that could match anywhere makes the whole glob
      // useless for narrowing.
      if (!r) {
        skip = true;
        break;
      }
      all.insert(all.end(), r->begin(), r->end());
    }
    if (skip) continue;
    if (g.negated) {
      // A negated glob that is not split is not cut out as ranges; offer() tests it against the
      // full path.
      if (g.split()) minus.insert(minus.end(), all.begin(), all.end());
      continue;
    }
    Ranges r = merge(std::move(all));
    acc = acc ? intersect(*acc, r) : r;
  }
  if (!acc && minus.empty()) return std::nullopt;
  // With exclusions alone the start is every entry. Taking {5,8} out of a search over [1,20)
  // leaves {1,5} and {8,20}.
  if (!acc) acc = Ranges{{0u, 0xFFFFFFFFu}};
  Ranges clipped;
  for (const auto& [s, e] : *acc) {
    if (s >= end) break;
    if (e > first) {
      clipped.emplace_back(static_cast<uint32_t>(std::max<uint64_t>(s, first)),
                           static_cast<uint32_t>(std::min<uint64_t>(e, end)));
    }
  }
  return subtract(clipped, merge(std::move(minus)));
}

// Marks the names used inside the scope, one bit per name: name 130 is bit 2 of word 2. The cache
// holds a single set, so a different scope replaces it.
std::shared_ptr<const NameSet> Searcher::scope_names(uint64_t first, uint64_t end) const {
  // Held while the set is built: a second search for the same scope waits
  // and reuses it.
  std::lock_guard<std::mutex> lock(caches_.mu);
  if (auto held = std::static_pointer_cast<const ScopeNames>(caches_.names);
      held && held->first == first && held->end == end) {
    return held->set;
  }
  std::vector<uint64_t> words(idx_.feature_words(), 0);
  if (first < end) {
    for (uint64_t e = first; e < end; ++e) {
      const uint32_t n = idx_.entry_name(static_cast<uint32_t>(e));
      words[n / 64] |= 1ull << (n % 64);
    }
    // Folder names above the scope are needed too, because a word may match in a folder on the way
    // down and memo_of() climbs to the root.
    for (uint32_t o = idx_.parent_dir(static_cast<uint32_t>(first)); o != 0; o = idx_.dir_parent(o)) {
      const uint32_t n = idx_.entry_name(idx_.dir_entry(o));
      words[n / 64] |= 1ull << (n % 64);
    }
  }
  auto held = std::make_shared<ScopeNames>();
  held->first = first;
  held->end = end;
  held->set = std::make_shared<const NameSet>(std::move(words));
  caches_.names = held;
  return held->set;
}

// ---- entry pipeline and scans --------------------------------------------------

Scan Searcher::scan_of(const Query& q) const {
  // The scan keeps a pointer to q, so q must outlive it. Bit i stands for the i-th word that is
  // not negated, the numbering that the matched bits use in offer().
  Scan s;
  s.query = &q;
  unsigned i = 0;
  bool negated = false;
  for (const auto& t : q.tokens) {
    if (t.negated) {
      negated = true;
      continue;
    }
    if (t.after_slash) s.slash_mask |= 1u << i;
    ++i;
  }
  s.ntok = i;
  // Isolates the highest bit: slash words 1 and 2 give mask 6 and last_slash 4. The leading-zero
  // count is undefined for 0, hence the test.
  s.last_slash = s.slash_mask ? (1u << (31 - __builtin_clz(s.slash_mask))) : 0;
  s.now = now_seconds();
  // A lone positive word must match the name itself, so folder memos matter just with several
  // words or a negated one.
  s.path_mode = negated || i > 1;
  for (const auto& g : q.globs) s.path_globs |= !g.split();
  return s;
}

// Final check of one entry against the query, and the place where its score is completed. Cheap
// column tests come first. The path is built after the key has beaten top.floor, because it is
// costly and just path regexes and unsplit globs need it.
void Searcher::offer(const Scan& scan, uint32_t e, const Short& r, uint32_t parent, const DirMemo* m, TopK& top,
                     std::string& path) const {
  const Query& q = *scan.query;
  if (!(r.flags & NAME_CANDIDATE)) return;
  const uint8_t ef = idx_.entry_flags(e);
  const uint8_t kind = ef & 3;
  if (q.kind && !(kind == *q.kind || (kind == 2 && *q.kind == 1 && q.kind_links))) return;
  if (scan.ranges) {
    const auto& rg = *scan.ranges;
    auto it = std::upper_bound(rg.begin(), rg.end(), e,
                               [](uint32_t v, const std::pair<uint32_t, uint32_t>& x) { return v < x.second; });
    if (it == rg.end() || it->first > e) return;
  }
  if (!q.default_size()) {
    const uint64_t size = idx_.entry_size(e);
    if (size < q.size.first || size > q.size.second) return;
  }
  const uint32_t mtime = idx_.entry_mtime(e);
  if (!q.default_mtime() && (mtime < q.mtime.first || mtime > q.mtime.second)) return;
  int32_t s = r.score;
  if (scan.path_mode) {
    const DirMemo zero;
    const DirMemo& mm = m ? *m : zero;
    if (mm.bits == MEMO_EXCLUDED) return;
    // Sets the bits past the last word, so that the three or-ed together are all ones when each
    // word was found in the name or a folder. With two words cover is 0xFFFFFFFC. A shift by 32
    // would be undefined, hence the separate case.
    const uint32_t cover = scan.ntok >= 32 ? 0 : (0xFFFFFFFFu << scan.ntok);
    if ((r.matched | mm.bits | cover) != 0xFFFFFFFFu) return;
    for (unsigned i = 0; i < scan.ntok; ++i) {
      if ((r.matched >> i) & 1) continue;
      // A word found in a folder counts for less than one in the name: a folder score of 40 adds
      // 30, and from the fifth word on it is a flat 6.
      s += i < 4 ? (3 * static_cast<int32_t>(mm.scores[i])) / 4 : 6;
    }
    if (scan.slash_mask != 0) {
      // The shift by 7 lines memo bit 8 up with word 1, bit 9 with word 2 and so on. The mask 0xFE
      // leaves out word 0, which has no word before it.
      if (((mm.bits >> 7) & r.matched & 0xFE & scan.slash_mask) != 0) s += 30;
      if ((r.matched & scan.last_slash) == 0) s -= 40;
    }
  }
  if (live_.is_dead(e)) return;
  if (r.flags & NAME_DOT) s -= 8;
  if (ef & 4) s -= 8;
  if ((r.flags & NAME_APP) && (kind == 1 || kind == 2)) s += 25;
  s += age_bonus(scan.now, mtime);
  s += idx_.dir_prior(parent);
  const uint64_t key = entry_key(s, e, kind == 0);
  // Has to follow all score changes, since the bonuses above can still lift an entry over the
  // floor.
  if (key <= top.floor) return;
  if (q.path_re || scan.path_globs) {
    idx_.path(e, path);
    if (q.path_re && !q.path_re->search(path)) return;
    if (scan.path_globs) {
      for (const auto& g : q.globs) {
        if (!g.split() && !g.matches_path(path, q.scope)) return;
      }
    }
  }
  top.push(key);
}

// Memo of a folder together with those above it. It recurses to folder 0, which has an empty memo,
// and stores each folder on the way back, so siblings share the climb. The cache belongs to one
// worker call and needs no lock.
DirMemo Searcher::memo_of(uint32_t f, std::unordered_map<uint32_t, DirMemo>& cache,
                          const std::function<const NameHit*(uint64_t)>& own) const {
  if (f == 0) return DirMemo{};
  if (auto it = cache.find(f); it != cache.end()) return it->second;
  const DirMemo pm = memo_of(idx_.dir_parent(f), cache, own);
  const DirMemo m = combine(pm, own_memo(own(idx_.entry_name(idx_.dir_entry(f)))));
  cache.emplace(f, m);
  return m;
}

// Builds the memos of all folders at once, for full(). Each slot first holds the folder's own
// match and is then combined in place with its parent's, so a parent must be finished before its
// children and no folder may be combined twice.
scratch::Vec<DirMemo> Searcher::dir_tokens(const NameTable& table) const {
  const uint64_t F = idx_.dir_count();
  scratch::Vec<DirMemo> memo(F);
  const uint64_t pieces = (F + 4095) / 4096;
  par_each(pieces, [] { return 0; }, [&](int&, size_t p) {
    for (uint64_t f = p * 4096; f < std::min<uint64_t>(F, p * 4096 + 4096); ++f) {
      memo[f] = own_memo(table.find(idx_.entry_name(idx_.dir_entry(f))));
    }
    return 0;
  });
  const auto& plan = idx_.memo_plan();
  // These must be done before the parallel step, which starts from the finished memo of each
  // piece's root.
  for (uint32_t f : plan.serial) memo[f] = combine(memo[idx_.dir_parent(f)], memo[f]);
  par_each(plan.subtrees.size(), [] { return 0; }, [&](int&, size_t i) {
    const auto& piece = plan.subtrees[i];
    const DirMemo root = memo[piece.root];
    for (uint32_t f = piece.start; f < piece.end; ++f) {
      const uint32_t p = idx_.dir_parent(f);
      memo[f] = combine(p == piece.root ? root : memo[p], memo[f]);
    }
    return 0;
  });
  return memo;
}

// Scans the segments entry by entry, for queries that match too many names to follow one at a
// time. Workers get positions in the segments laid end to end, and ends holds the running totals
// that map a position back.
std::vector<Hit> Searcher::full(const Scan& scan, const Ranges& segments, const NameTable& table,
                                const scratch::Vec<DirMemo>* memo, uint64_t k) const {
  const auto& view = table.dense(idx_);
  const Query& q = *scan.query;
  const bool block_filter = q.kind || !q.default_size() || !q.default_mtime();
  std::vector<uint64_t> ends;
  uint64_t n = 0;
  for (const auto& [s, e] : segments) {
    n += e > s ? e - s : 0;
    ends.push_back(n);
  }
  auto worker = [&](uint64_t a, uint64_t b, TopK& top) {
    std::string path;
    size_t i = std::upper_bound(ends.begin(), ends.end(), a) - ends.begin();
    for (; i < segments.size(); ++i) {
      const uint64_t pos0 = i == 0 ? 0 : ends[i - 1];
      if (pos0 >= b) break;
      // With segments {10,20} and {50,60}, ends is 10 and 20. A worker for positions 12 to 15
      // starts in the second segment at 50 + (12 - 10) = 52 and stops at 55.
      const uint64_t u0 = segments[i].first + (a > pos0 ? a - pos0 : 0);
      const uint64_t v = std::min<uint64_t>(segments[i].second, segments[i].first + (b - pos0));
      for (uint64_t u = u0; u < v;) {
        const uint64_t block_end = std::min<uint64_t>(v, (u & ~uint64_t{1023}) + 1024);
        if (block_filter) {
          const auto blk = idx_.entry_block(u / 1024);
          // blk holds the largest size code, the earliest and latest time, and a bit per kind. A
          // block is skipped when none of its entries could pass; offer() still tests the entries
          // of the others.
          bool skip = index::size_bytes(blk[0]) < q.size.first || blk[2] < q.mtime.first || blk[1] > q.mtime.second;
          if (q.kind && !((blk[3] >> *q.kind) & 1) && !(((blk[3] >> 2) & 1) && q.kind_links)) skip = true;
          if (skip) {
            u = block_end;
            continue;
          }
        }
        for (; u < block_end; ++u) {
          const uint32_t e = static_cast<uint32_t>(u);
          const uint32_t name = idx_.entry_name(e);
          const Short& r = view[name];
          if (!(r.flags & NAME_CANDIDATE)) continue;
          const uint32_t parent = idx_.parent_dir(e);
          offer(scan, e, r, parent, memo ? &(*memo)[parent] : nullptr, top, path);
        }
      }
    }
  };
  return top_k(n, n, k, 0, worker);
}

// Goes from matching names to their entries through the name runs, which pays when few entries
// match. Scope and ranges are checked per entry here, while full() never visits entries outside
// its segments.
std::vector<Hit> Searcher::selective(const Scan& scan, std::pair<uint64_t, uint64_t> scope, const NameTable& table,
                                     uint64_t k) const {
  std::vector<std::pair<uint32_t, const NameHit*>> list;
  for (size_t g = 0; g < table.hits.size(); ++g) {
    size_t i = 0;
    for (uint64_t w = g * 64; w < std::min<uint64_t>(table.present.size(), g * 64 + 64); ++w) {
      for (uint64_t bits = table.present[w]; bits; bits &= bits - 1) {
        // hits[g] is packed in bit order, so i must advance for each set bit, also for a name that
        // is no candidate.
        const NameHit& h = table.hits[g][i++];
        if (h.flags & NAME_CANDIDATE) {
          list.emplace_back(static_cast<uint32_t>(w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits))), &h);
        }
      }
    }
  }
  auto own = [&](uint64_t n) { return table.find(n); };
  auto worker = [&](uint64_t a, uint64_t b, TopK& top) {
    std::string path;
    std::unordered_map<uint32_t, DirMemo> cache;
    const std::function<const NameHit*(uint64_t)> ownf = own;
    for (uint64_t i = a; i < b; ++i) {
      const auto [id, h] = list[i];
      const Short r{h->score, h->matched, h->flags};
      for (uint32_t p = idx_.name_run(id); p < idx_.name_run(id + 1); ++p) {
        const uint32_t e = idx_.name_entry(p);
        if (e < scope.first || e >= scope.second) continue;
        const uint32_t parent = idx_.parent_dir(e);
        DirMemo m;
        if (scan.path_mode) m = memo_of(parent, cache, ownf);
        offer(scan, e, r, parent, scan.path_mode ? &m : nullptr, top, path);
      }
    }
  };
  return top_k(list.size(), table.entry_count, k, 0, worker);
}

// ---- planner ---------------------------------------------------------------------

Strategies& strategies() {
  static Strategies s;
  return s;
}

// Expected number of names that hold all of the word's classes, as if the classes were
// independent. With 1000 names, classes found in 500 and 100 of them give 1000 * 0.5 * 0.1 = 50.
double Searcher::estimate(const Token& t) const {
  const auto& counts = idx_.counts();
  const double c = static_cast<double>(idx_.name_count());
  double e = c;
  if (c == 0) return 0;
  for (int j = 0; j <= 40; ++j) {
    if ((t.bits >> j) & 1) e = e * static_cast<double>(counts[0][j]) / c;
  }
  return e;
}

// Decides whether ranked() should take the query. Empty means no; false means yes on the estimate
// or by switch; true means yes because a sample of names showed enough matches, which ranked() is
// told.
std::optional<bool> Searcher::rankable(const Query& q, uint64_t first, uint64_t end, bool small) const {
  const Token* word = nullptr;
  for (const auto& t : q.tokens) {
    if (t.negated) continue;
    if (word) return std::nullopt;
    word = &t;
  }
  if (!word || word->mode != Mode::Fuzzy) return std::nullopt;
  if (q.kind || !q.default_size() || !q.default_mtime() || q.path_re || q.limit == 0) return std::nullopt;
  {
    // A query typed further than a cached one rescans the cached table on the
    // general path, which beats starting over.
    const auto range_key =
        small ? std::optional<std::pair<uint64_t, uint64_t>>({first, end}) : std::nullopt;
    const NameKey key = NameKey::of(q, range_key);
    std::lock_guard<std::mutex> lock(caches_.mu);
    const auto cached = std::static_pointer_cast<const Scored>(caches_.scored);
    if (cached && NameKey::narrows(key, cached->key)) return std::nullopt;
  }
  if (strategies().rank_all.load(std::memory_order_relaxed)) return false;
  const double e = estimate(*word);
  if (e >= 20000) return false;
  if (q.scope || e < 1000) return std::nullopt;
  for (uint8_t c : word->text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
  }
  const uint64_t W = idx_.feature_words();
  const TokenBits tb(idx_, *word);
  // The sampled count is scaled by 64: 313 stand for 20032, which is enough, and 312 for 19968,
  // which is too few.
  if (64 * tb.sample(0, 64, (W + 63) / 64) >= 20000) return true;
  return std::nullopt;
}

// Searches the index without the overlay. The special strategies come first, and each may decline
// with an empty optional. What is left goes through a name table, reused from the cache, narrowed
// from it or scored afresh, and then to selective() or full().
std::vector<Hit> Searcher::search_base(const Query& q) const {
  uint64_t first = 1, end = idx_.entry_count();
  if (q.scope) {
    const auto d = scope_folder(idx_, *q.scope);
    if (!d) return {};
    first = idx_.dir_first(*d);
    end = idx_.dir_end(*d);
  }
  // With a million names, a scope of up to 250000 entries is small. Scoring just the names in it
  // saves work, but such a table is valid for that scope alone, so the range becomes part of the
  // cache key.
  const bool small = q.scope && end - first <= idx_.name_count() / 4;
  const auto ranges = glob_ranges(q, first, end);
  if (ranges && ranges->empty()) return {};
  const Words words = Words::of(q);
  Strategies& on = strategies();
  if (!ranges && on.ranked.load(std::memory_order_relaxed)) {
    if (const auto sampled = rankable(q, first, end, small)) {
      std::shared_ptr<const NameSet> set = small ? scope_names(first, end) : nullptr;
      if (auto hits = ranked(*words.positive[0], words.negated, first, end, set.get(), q, *sampled)) return *hits;
    }
  }
  if (words.positive.size() >= 2 && on.driven.load(std::memory_order_relaxed)) {
    std::shared_ptr<const NameSet> set = small ? scope_names(first, end) : nullptr;
    if (auto hits = driven(q, first, end, ranges, set.get())) return *hits;
  }
  if (!ranges && on.spread.load(std::memory_order_relaxed)) {
    if (auto hits = spread(q, first, end)) return *hits;
  }
  const std::optional<std::pair<uint64_t, uint64_t>> range_key =
      small ? std::optional<std::pair<uint64_t, uint64_t>>({first, end}) : std::nullopt;
  NameKey key = NameKey::of(q, range_key);
  std::shared_ptr<const Scored> cached;
  {
    // The pointer is copied under the lock and used outside it; shared ownership keeps the table
    // alive if another search replaces it.
    std::lock_guard<std::mutex> lock(caches_.mu);
    cached = std::static_pointer_cast<const Scored>(caches_.scored);
  }
  std::shared_ptr<const Scored> use;
  if (cached && cached->key == key) {
    use = cached;
  } else {
    const NameTable* narrow = nullptr;
    std::shared_ptr<const NameSet> scope_set;
    // A query that narrows the cached one can match just names in that table, so no others are
    // scored and no scope set is needed.
    if (cached && NameKey::narrows(key, cached->key)) {
      narrow = cached->table.get();
    } else if (small) {
      scope_set = scope_names(first, end);
    }
    auto table = score_names(idx_, words, narrow, scope_set.get());
    auto s = std::make_shared<Scored>();
    s->key = std::move(key);
    s->table = std::move(table);
    s->made = std::chrono::steady_clock::now();
    use = s;
    std::lock_guard<std::mutex> lock(caches_.mu);
    caches_.scored = std::const_pointer_cast<Scored>(use);
    caches_.scored_at = use->made;
  }
  Scan scan = scan_of(q);
  const NameTable& table = *use->table;
  // Following name runs is limited to 60000 entries in total; beyond that, or when the table takes
  // in all names, a straight scan is used.
  if (!table.all && table.entry_count <= 60000) {
    if (ranges) scan.ranges = *ranges;
    return selective(scan, {first, end}, table, q.limit);
  }
  const scratch::Vec<DirMemo>* memo = nullptr;
  if (scan.path_mode) {
    // The memo lives with the table, so repeated searches on a cached table build it once, and a
    // search arriving meanwhile waits for it.
    std::call_once(use->memo_once, [&] { use->memo = dir_tokens(table); });
    memo = &use->memo;
  }
  const Ranges segments = ranges ? *ranges : Ranges{{static_cast<uint32_t>(first), static_cast<uint32_t>(end)}};
  return full(scan, segments, table, memo, q.limit);
}

// ---- overlay ---------------------------------------------------------------------

std::vector<Hit> Searcher::search_overlay(const Query& q, uint32_t now) const {
  // Overlay entries are scored straight from their paths, along the lines of offer(), without name
  // table or folder memos. When there are positive words, the slot masks first cut the list down
  // to slots where at least one of them could match.
  const auto& slots = live_.slots();
  const auto& masks = live_.slot_masks();
  std::vector<const Token*> P, N;
  for (const auto& t : q.tokens) (t.negated ? N : P).push_back(&t);
  std::vector<size_t> cand;
  const size_t count = std::min(masks.size(), slots.size());
  for (size_t i = 0; i < count; ++i) {
    const uint64_t m = masks[i];
    if (m == 0) continue;
    bool ok = P.empty();
    for (size_t j = 0; j < P.size() && !ok; ++j) ok = gate(*P[j], m).passes;
    if (ok) cand.push_back(i);
  }
  const std::string joined_text = joined(q.tokens);
  struct FolderRec {
    bool excluded = false;
    bool matched[8] = {};
    int32_t best[8] = {};
  };
  auto chunk = [&](size_t c) {
    std::vector<Hit> out;
    // Entries of one folder share the scoring of its path. The keys are views into the slots, so
    // the slots must not change during the search.
    std::unordered_map<std::string_view, FolderRec> folders;
    for (size_t ci = c * 256; ci < std::min(cand.size(), c * 256 + 256); ++ci) {
      const auto& [path, e] = slots[cand[ci]];
      if (path.empty()) continue;
      const size_t cut = path.rfind('/');
      const std::string_view parent = cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
      const std::string_view name = cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
      if (q.scope) {
        const std::string& S = *q.scope;
        // The slash test keeps neighbours out: scope /a/b takes /a/b/c but neither /a/bc nor /a/b
        // itself.
        if (!(path.size() > S.size() && path.compare(0, S.size(), S) == 0 && path[S.size()] == '/')) continue;
      }
      if (name.empty()) continue;
      const uint8_t kind = e.flags & 3;
      if (q.kind && !(kind == *q.kind || (*q.kind == 1 && q.kind_links && kind == 2))) continue;
      if (!q.exts.empty() && !ext_ok(q.exts, name)) continue;
      if (e.size < q.size.first || e.size > q.size.second || e.mtime < q.mtime.first || e.mtime > q.mtime.second) {
        continue;
      }
      int32_t total = 0;
      if (!q.tokens.empty()) {
        const uint64_t m = index::name_mask(name);
        std::vector<std::optional<int32_t>> own(P.size());
        bool any = P.empty();
        for (size_t j = 0; j < P.size(); ++j) {
          const Gate g = gate(*P[j], m);
          if (g.passes) own[j] = token_score(name, g.flags, *P[j]);
          any |= own[j].has_value();
        }
        // A match in the folders alone is not enough; the name itself must hold at least one word.
        if (!any) continue;
        bool excluded = false;
        for (const Token* t : N) excluded |= token_score(name, ALL_SCORERS, *t).has_value();
        if (excluded) continue;
        auto it = folders.find(parent);
        if (it == folders.end()) {
          FolderRec rec;
          for (const std::string_view comp : walk::components(parent)) {
            for (const Token* t : N) rec.excluded |= token_score(comp, ALL_SCORERS, *t).has_value();
            for (size_t k = 0; k < P.size() && k < 8; ++k) {
              if (auto s = token_score(comp, ALL_SCORERS, *P[k])) {
                // The best component counts for each word. matched tells a real score from the
                // initial 0, as scores may be negative.
                rec.best[k] = rec.matched[k] ? std::max(rec.best[k], *s) : *s;
                rec.matched[k] = true;
              }
            }
          }
          it = folders.emplace(parent, rec).first;
        }
        if (it->second.excluded) continue;
        if (!P.empty()) {
          uint32_t in_name = 0, in_folder = 0;
          for (size_t j = 0; j < P.size(); ++j) {
            if (own[j]) {
              in_name |= 1u << j;
              total += *own[j];
            } else if (j < 8 && it->second.matched[j]) {
              in_folder |= 1u << j;
              total += (3 * it->second.best[j]) / 4;
            }
          }
          const uint32_t all = (P.size() >= 32) ? ~0u : ((1u << P.size()) - 1);
          if (in_name == 0 || (in_name | in_folder) != all) continue;
          if (P.size() >= 2 && in_name == all && !joined_text.empty()) total += static_cast<int32_t>(spelled(name, joined_text));
          uint32_t A = 0;
          for (size_t j = 0; j < P.size(); ++j) {
            if (P[j]->after_slash) A |= 1u << j;
          }
          if (A) {
            const unsigned a = 31 - static_cast<unsigned>(__builtin_clz(A));
            if (!((in_name >> a) & 1)) total -= 40;
            const std::string_view fname = last_component(parent);
            bool bonus = false;
            for (size_t j = 0; j + 1 < P.size() && !bonus; ++j) {
              // Same +30 as in offer(): the name matches a word typed after a slash, and the last
              // folder matches the word before it.
              if (((A >> (j + 1)) & 1) && ((in_name >> (j + 1)) & 1) && token_score(fname, ALL_SCORERS, *P[j])) {
                bonus = true;
              }
            }
            if (bonus) total += 30;
          }
        }
      }
      if (q.name_re && !q.name_re->search(name)) continue;
      if (q.path_re && !q.path_re->search(path)) continue;
      if (!q.name_ok(name)) continue;
      bool globs_ok = true;
      for (const auto& g : q.globs) globs_ok = globs_ok && g.matches_path(path, q.scope);
      if (!globs_ok) continue;
      const uint32_t age = e.mtime > now ? 0 : now - e.mtime;
      const int32_t recency = age <= 86400 ? 10 : age <= 604800 ? 7 : age <= 2592000 ? 4 : age <= 31536000 ? 1 : 0;
      int32_t adj = 0;
      if (!name.empty() && name[0] == '.') adj -= 8;
      if (e.flags & 4) adj -= 8;
      if (name.size() >= 4 && name.substr(name.size() - 4) == ".app" && (kind == 1 || kind == 2)) adj += 25;
      // The id 0xFFFFFFFF marks an overlay hit, which is identified by its path.
      out.push_back(Hit{std::string(path), e.prior + total + recency + adj, 0xFFFFFFFFu});
    }
    return out;
  };
  std::vector<Hit> hits;
  if (cand.size() > 256) {
    auto parts = par_each((cand.size() + 255) / 256, [] { return 0; }, [&](int&, size_t c) { return chunk(c); });
    for (auto& p : parts) {
      for (auto& h : p) hits.push_back(std::move(h));
    }
  } else if (!cand.empty()) {
    hits = chunk(0);
  }
  // The path breaks ties, so the order does not depend on how the work was split into chunks.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.path < *b.path;
  });
  if (hits.size() > q.limit) hits.resize(q.limit);
  return hits;
}

// ---- search entry ----------------------------------------------------------------

uint64_t Searcher::sort_key(const Hit& h) const {
  bool file = false;
  if (!h.path) {
    file = (idx_.entry_flags(h.id) & 3) == 0;
  } else {
    const auto& overlay = live_.overlay();
    if (auto it = overlay.find(*h.path); it != overlay.end()) file = (it->second.flags & 3) == 0;
  }
  // Lower ids win ties: id 5 gives 0x7FFFFFFA. Overlay hits have the largest id and get 0, which
  // puts them last among equals.
  const uint64_t low = h.id < 0x7FFFFFFFu ? 0x7FFFFFFFu - h.id : 0;
  // Flipping the sign bit makes unsigned comparison follow the signed score: -1 becomes
  // 0x7FFFFFFF, 0 becomes 0x80000000. The file bit sits below the score and so decides just
  // between equal scores.
  return (static_cast<uint64_t>(static_cast<uint32_t>(h.score) ^ 0x80000000u) << 32) | (file ? 0x80000000u : 0u) |
         low;
}

// Cuts hits to the best k and returns the key of the last one kept, or 0 when there are fewer than
// k and so no bound yet.
uint64_t Searcher::keep_best(std::vector<Hit>& hits, uint64_t k) const {
  std::vector<std::pair<uint64_t, size_t>> keys;
  keys.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) keys.emplace_back(sort_key(hits[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Hit> out;
  for (size_t i = 0; i < keys.size() && i < k; ++i) out.push_back(std::move(hits[keys[i].second]));
  hits = std::move(out);
  return k > 0 && hits.size() == k ? keys[k - 1].first : 0;
}

namespace {
// The old index as second key keeps equal hits in their incoming order, so overlay hits with equal
// keys stay sorted by path.
void order(const Searcher& s, std::vector<Hit>& hits) {
  if (hits.size() < 2) return;
  std::vector<std::pair<uint64_t, size_t>> keys;
  keys.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) keys.emplace_back(s.sort_key(hits[i]), i);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<Hit> out;
  out.reserve(hits.size());
  for (const auto& [k, i] : keys) out.push_back(std::move(hits[i]));
  hits = std::move(out);
}

// Word-prefix test: the token as the beginnings of two or more words of the
// component, each piece at least two characters long.
bool word_prefix(std::string_view comp, std::string_view tok) {
  // p is the place in the component, k the number of pieces begun and m the length of the current
  // one. "dopr" fits "docs project": d and o form the first piece, p does not match the c and
  // jumps to the next word, and r ends the token with k = 2.
  size_t p = 0, k = 0, m = 0;
  for (size_t i = 0; i < tok.size(); ++i) {
    const uint8_t c = tok[i];
    const bool last = i + 1 == tok.size();
    if (m >= 1 && p < comp.size() && lower(comp[p]) == c) {
      ++p;
      ++m;
      if (last) return k >= 2;
      continue;
    }
    if (p >= comp.size()) return false;
    size_t q = p;
    while (q < comp.size() && !((q == 0 || bonus(comp, q) != 0) && lower(comp[q]) == c)) ++q;
    if (q >= comp.size()) return false;
    // Leaving a piece of one byte, or starting a new one with the last byte, would break the
    // two-byte minimum.
    if (m == 1 || last) return false;
    ++k;
    m = 1;
    p = q + 1;
  }
  return false;
}

// Judges whether a component answers the word well enough to make a deeper typo search needless:
// by a strong subsequence score, one typo at a word, word beginnings, or the text itself at a word
// start.
bool satisfies(std::string_view comp, const Token& t) {
  const std::string_view text = t.text;
  if (auto s = fuzzy_score_capped(comp, text, 116)) {
    // The length penalty is added back before the test. For four bytes the bar is 99: a run from a
    // word start gives 32 + 3 * 24 = 104 and passes, one from inside a word gives 16 + 3 * 20 = 76
    // and fails.
    if (*s + static_cast<int32_t>(std::min<size_t>(comp.size(), 80) / 3) >= 23 * static_cast<int32_t>(text.size()) + 7) {
      return true;
    }
  }
  const size_t start = (comp.size() > 1 && comp[0] == '.') ? 1 : 0;
  if (typo_at(comp, start, text)) return true;
  for (size_t q = 0; q < comp.size(); ++q) {
    if (comp[q] == ' ' && typo_at(comp, q + 1, text)) return true;
  }
  if (text.find_first_of(" -._") == std::string_view::npos && word_prefix(comp, text)) return true;
  const std::string low = lowered(comp);
  for (size_t f = low.find(text); f != std::string::npos; f = low.find(text, f + 1)) {
    if (f == 0 || std::strchr(" -._", low[f - 1]) != nullptr) return true;
  }
  return false;
}
}  // namespace

std::vector<Hit> Searcher::search_once(const Query& q) const {
  std::vector<Hit> hits = search_base(q);
  auto over = search_overlay(q, now_seconds());
  for (auto& h : over) hits.push_back(std::move(h));
  order(*this, hits);
  if (hits.size() > q.limit) hits.resize(q.limit);
  return hits;
}

// Searches with the typos the query allows and, if some word is then answered by no hit, once more
// with deeper typos. The second result replaces the first.
std::vector<Hit> Searcher::search_form(const Query& q) const {
  std::vector<Hit> hits = search_once(q);
  std::vector<size_t> eligible;
  bool shallow = false;
  for (size_t i = 0; i < q.tokens.size(); ++i) {
    const Token& t = q.tokens[i];
    if (!t.negated && t.typos != 0) {
      eligible.push_back(i);
      shallow |= !t.deep;
    }
  }
  if (!shallow) return hits;
  std::vector<bool> done(eligible.size(), false);
  size_t left = eligible.size();
  std::string path;
  for (const auto& h : hits) {
    if (left == 0) break;
    if (h.path) path = *h.path; else idx_.path(h.id, path);
    // Different hits may answer different words; each word is ticked off once, and left reaching 0
    // ends the loop early.
    for (size_t k = 0; k < eligible.size(); ++k) {
      if (done[k]) continue;
      const Token& t = q.tokens[eligible[k]];
      std::string_view rest = path;
      while (!rest.empty()) {
        const size_t cut = rest.rfind('/');
        const std::string_view comp = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        if (comp.empty()) continue;
        if (satisfies(comp, t)) {
          done[k] = true;
          --left;
          break;
        }
      }
    }
  }
  if (left == 0) return hits;
  Query deeper = q;
  for (size_t i : eligible) set_typos(deeper.tokens[i], true);
  return search_once(deeper);
}

// alt_tokens is a second reading of the words. Just the first reading gets the deeper typo pass;
// the second is searched once and its hits are merged in.
std::vector<Hit> Searcher::search(const Query& q) const {
  if (!q.alt_tokens) return search_form(q);
  Query second = q;
  second.tokens = *q.alt_tokens;
  second.alt_tokens.reset();
  std::vector<Hit> hits = search_form(q);
  auto more = search_once(second);
  for (auto& h : more) hits.push_back(std::move(h));
  order(*this, hits);
  // Index hits differ by id and have an empty path here, overlay hits share one id and differ by
  // path, so the pair identifies both.
  struct KeyHash {
    size_t operator()(const std::pair<uint32_t, std::string_view>& k) const {
      return std::hash<std::string_view>()(k.second) * 31 + k.first;
    }
  };
  // Earlier positions hold the better key of two duplicates and win.
  std::vector<bool> keep(hits.size(), false);
  {
    // The set holds views into the paths in hits, so it has to be gone before the hits are moved.
    std::unordered_set<std::pair<uint32_t, std::string_view>, KeyHash> seen;
    for (size_t i = 0; i < hits.size(); ++i) {
      const auto& h = hits[i];
      keep[i] = seen.insert({h.id, h.path ? std::string_view(*h.path) : std::string_view()}).second;
    }
  }
  std::vector<Hit> out;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (keep[i]) out.push_back(std::move(hits[i]));
  }
  if (out.size() > q.limit) out.resize(q.limit);
  return out;
}

}  // namespace trawl::query
