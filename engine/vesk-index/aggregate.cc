// Turning search rows into the children and largest files of one folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <iterator>
#include <optional>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include "analyze.h"
#include "json.h"
#include "utf8.h"

namespace vesk_index::analyze {

namespace {

uint64_t measured(const std::string& path, uint64_t indexed) {
  if (indexed <= (1ull << 30)) return indexed;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return indexed;
  const uint64_t blocks = static_cast<uint64_t>(st.st_blocks);
  const uint64_t bytes = blocks > UINT64_MAX / 512 ? UINT64_MAX : blocks * 512;
  return std::max<uint64_t>(bytes, 1);
}

void reprefix(std::vector<Child>& list, const Folder& f) {
  for (auto& c : list) {
    if (c.path == f.base) {
      c.path = f.trimmed;
    } else if (c.path.compare(0, f.base.size(), f.base) == 0) {
      c.path = f.trimmed + c.path.substr(f.base.size());
    }
  }
}

}  // namespace

bool is_ds_store(std::string_view name) {
  static constexpr std::string_view ds = ".ds_store";
  if (name.size() != ds.size()) return false;
  for (size_t i = 0; i < ds.size(); ++i) {
    const char c = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + 32) : name[i];
    if (c != ds[i]) return false;
  }
  return true;
}

Folder normalise(std::string_view input) {
  Folder f;
  f.trimmed = std::string(input);
  while (!f.trimmed.empty() && f.trimmed.back() == '/') f.trimmed.pop_back();
  f.base = f.trimmed;
  if (!f.trimmed.empty() && f.trimmed.find('\0') == std::string::npos) {
    if (char* r = ::realpath(f.trimmed.c_str(), nullptr)) {
      f.base = r;
      ::free(r);
      while (!f.base.empty() && f.base.back() == '/') f.base.pop_back();
    }
  }
  return f;
}

namespace {

// One child of the listed folder while entries are summed up; `name` stays
// valid until the listing is finished.
struct Kid {
  std::string_view name;
  uint64_t bytes = 0;
  bool dir = false;
  bool seen = false;  // an entry counted towards it (links and .DS_Store do not)
};

// The largest files, at most LARGEST of them: a larger candidate replaces
// the smallest one held (the first of equally small ones).
class Largest {
 public:
  // `path_of` is called only for a file that gets a place.
  template <class PathOf>
  void offer(std::string_view name, uint64_t size, PathOf&& path_of) {
    if (size == 0 || (list_.size() == LARGEST && size <= smallest_)) return;
    Child c{std::string(name), path_of(), false, size, false};
    auto by_bytes = [](const Child& a, const Child& b) { return a.bytes < b.bytes; };
    if (list_.size() < LARGEST) {
      list_.push_back(std::move(c));
    } else {
      *std::min_element(list_.begin(), list_.end(), by_bytes) = std::move(c);
    }
    if (list_.size() == LARGEST) smallest_ = std::min_element(list_.begin(), list_.end(), by_bytes)->bytes;
  }
  std::vector<Child>& list() { return list_; }

 private:
  std::vector<Child> list_;
  uint64_t smallest_ = 0;
};

// Adds one entry below the folder to its child: `deeper` when it lies below
// the child rather than being the child itself.
void count(Kid& k, bool deeper, uint8_t kind, uint64_t size) {
  k.seen = true;
  if (deeper || kind == 1) k.dir = true;
  if (kind == 0) k.bytes += size;
}

// The size a file counts with: its indexed size, or for a file over 1 GiB
// what it occupies.
template <class PathOf>
uint64_t file_size(uint64_t indexed, PathOf&& path_of, std::string* path) {
  if (indexed <= (1ull << 30)) return indexed;
  *path = path_of();
  return measured(*path, indexed);
}

// Folders with this many children are sorted and built on the pool.
constexpr size_t kParallelFrom = 8192;

// `by_name`: `kids` are in ascending order of their names already (a
// folder's children as the index keeps them), so equal sizes keep that order.
DirListing finish(const std::vector<Kid>& kids, Largest& largest, uint64_t entries, bool capped,
                  const Folder& folder, bool by_name = false) {
  DirListing out;
  out.entries = entries;
  out.partial = capped;
  const std::string& base = folder.base;
  // Sorted as keys first, so that each child is built once, in place. Most
  // of a large folder's children tie on size (empty files): when the kids
  // come in name order their position breaks the tie, without comparing
  // names.
  std::vector<std::pair<uint64_t, uint32_t>> order;
  order.reserve(kids.size());
  for (uint32_t i = 0; i < kids.size(); ++i) {
    if (kids[i].seen) order.emplace_back(kids[i].bytes, i);
  }
  // Both orders are total (names are unique within a folder), so the
  // parallel sort of a large folder gives the sequential result.
  auto sort = [&](auto&& before) {
    if (order.size() >= kParallelFrom) {
      tbb::parallel_sort(order.begin(), order.end(), before);
    } else {
      std::sort(order.begin(), order.end(), before);
    }
  };
  if (by_name) {
    sort([](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  } else {
    sort([&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : kids[a.second].name < kids[b.second].name;
    });
  }
  // Paths that are not UTF-8 cannot be sent: the item is left out and the
  // listing says it is not complete. UTF-8 texts joined by '/' are UTF-8
  // exactly when each of them is.
  const bool base_valid = vesk::utf8::is_valid(base);
  // Each child is built in its sorted place; a large folder's children are
  // built side by side (two strings each, most of a listing's time). The
  // sorted order visits the kids and their names all over memory: each is
  // fetched a few steps ahead of its use.
  std::vector<Child> built(order.size());
  std::vector<uint8_t> sendable(order.size(), 0);
  auto build = [&](size_t from, size_t to) {
    constexpr size_t AHEAD = 8;
    for (size_t j = from; j < to && j < from + AHEAD; ++j) __builtin_prefetch(&kids[order[j].second]);
    for (size_t j = from; j < to; ++j) {
      if (j + 2 * AHEAD < to) __builtin_prefetch(&kids[order[j + 2 * AHEAD].second]);
      if (j + AHEAD < to) __builtin_prefetch(kids[order[j + AHEAD].second].name.data());
      const Kid& k = kids[order[j].second];
      if (!base_valid || !vesk::utf8::is_valid(k.name)) continue;
      Child& c = built[j];
      c.name.assign(k.name);
      c.path.reserve(base.size() + 1 + k.name.size());
      c.path.append(base).append(1, '/').append(k.name);
      c.dir = k.dir;
      c.bytes = k.bytes;
      c.partial = capped && k.dir;
      sendable[j] = 1;
    }
  };
  if (order.size() >= kParallelFrom) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, order.size(), 2048),
                      [&](const tbb::blocked_range<size_t>& r) { build(r.begin(), r.end()); });
  } else {
    build(0, order.size());
  }
  size_t kept = 0;
  for (size_t j = 0; j < built.size(); ++j) {
    if (!sendable[j]) continue;
    if (kept != j) built[kept] = std::move(built[j]);
    ++kept;
  }
  if (kept != built.size()) out.partial = true;
  built.resize(kept);
  out.children = std::move(built);
  for (auto& c : largest.list()) {
    if (!vesk::utf8::is_valid(c.path)) {
      out.partial = true;
      continue;
    }
    out.largest.push_back(std::move(c));
  }
  std::stable_sort(out.largest.begin(), out.largest.end(), [](const Child& a, const Child& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
  if (folder.base != folder.trimmed) {
    reprefix(out.children, folder);
    reprefix(out.largest, folder);
  }
  return out;
}

struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

DirListing aggregate(std::vector<trawl::query::Row> rows, const Folder& folder) {
  if (rows.size() > ROW_CAP) rows.resize(ROW_CAP);
  const std::string& base = folder.base;
  std::vector<Kid> kids;
  std::unordered_map<std::string_view, uint32_t, ViewHash, std::equal_to<>> by_name;
  Largest largest;
  for (const auto& r : rows) {
    const uint8_t kind = r.flags & 3;
    if (kind == 2) continue;
    const std::string& p = r.path;
    if (!(p.size() > base.size() + 1 && p.compare(0, base.size(), base) == 0 && p[base.size()] == '/')) continue;
    const std::string_view rest = std::string_view(p).substr(base.size() + 1);
    const size_t cut = rest.find('/');
    const bool deeper = cut != std::string_view::npos;
    const std::string_view child = deeper ? rest.substr(0, cut) : rest;
    const std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    if (is_ds_store(child) || is_ds_store(last)) continue;
    // The rows outlive the pass, so their bytes can name the children.
    auto [it, fresh] = by_name.try_emplace(child, static_cast<uint32_t>(kids.size()));
    if (fresh) kids.push_back(Kid{child});
    std::string path;
    const uint64_t size = kind == 0 ? file_size(r.size, [&p] { return p; }, &path) : 0;
    count(kids[it->second], deeper, kind, size);
    if (kind == 0) largest.offer(last, size, [&] { return path.empty() ? p : path; });
  }
  return finish(kids, largest, rows.size(), rows.size() == ROW_CAP, folder);
}

namespace {

// What one index holds below each of its folders, summed once per index so
// that a listing costs what the folder's children cost, whatever lies below
// them. Counted entries are those a listing counts: not links, not
// ".DS_Store"; sizes as indexed (files over 1 GiB are measured again at
// listing time, from `big`).
struct Summary {
  std::vector<uint64_t> bytes;    // per folder ordinal: counted file bytes below it
  std::vector<uint32_t> counted;  // per folder ordinal: counted entries below it
  std::vector<uint32_t> big;      // counted files over 1 GiB, ascending ids
  std::vector<uint32_t> top;      // the largest counted files, by size (largest first), then id
  bool top_all = false;           // `top` holds every counted file of some size
};

constexpr size_t TOP_FILES = 1u << 16;

bool counted_entry(const trawl::index::Index& idx, uint32_t x) {
  if ((idx.entry_flags(x) & 3) == 2) return false;
  const uint32_t name = idx.entry_name(x);
  const auto [a, b] = idx.name_span(name);
  return b - a != 9 || !is_ds_store(idx.uname(name).view());
}

std::shared_ptr<const Summary> summarise(const trawl::index::Index& idx) {
  auto s = std::make_shared<Summary>();
  const uint32_t n = static_cast<uint32_t>(idx.entry_count());
  std::vector<uint64_t> pb(static_cast<size_t>(n) + 1, 0);
  std::vector<uint32_t> pc(static_cast<size_t>(n) + 1, 0);
  std::vector<std::pair<uint64_t, uint32_t>> files;
  for (uint32_t x = 0; x < n; ++x) {
    uint64_t size = 0;
    bool c = counted_entry(idx, x);
    if (c && (idx.entry_flags(x) & 3) == 0) {
      size = trawl::index::size_bytes(idx.entry_size_code(x));
      if (size > (1ull << 30)) s->big.push_back(x);
      if (size > 0) files.emplace_back(size, x);
    }
    pb[x + 1] = pb[x] + size;
    pc[x + 1] = pc[x] + (c ? 1 : 0);
  }
  const uint64_t dirs = idx.dir_count();
  s->bytes.resize(dirs);
  s->counted.resize(dirs);
  for (uint64_t o = 0; o < dirs; ++o) {
    const uint32_t a = std::min(idx.dir_first(o), n), b = std::min(std::max(idx.dir_end(o), a), n);
    s->bytes[o] = pb[b] - pb[a];
    s->counted[o] = pc[b] - pc[a];
  }
  auto before = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  if (files.size() > TOP_FILES) {
    std::nth_element(files.begin(), files.begin() + TOP_FILES, files.end(), before);
    files.resize(TOP_FILES);
  } else {
    s->top_all = true;
  }
  tbb::parallel_sort(files.begin(), files.end(), before);
  s->top.reserve(files.size());
  for (const auto& f : files) s->top.push_back(f.second);
  return s;
}

// The summary of the index `live` holds, made on its first listing.
std::shared_ptr<const Summary> summary_of(const trawl::live::Live& live) {
  static std::mutex mu;
  static std::weak_ptr<const trawl::index::Index> key;
  static std::shared_ptr<const Summary> held;
  std::lock_guard<std::mutex> g(mu);
  if (held && key.lock() == live.index_ptr()) return held;
  held = summarise(live.index());
  key = live.index_ptr();
  return held;
}

// Calls f(i, w) for each word i of the dead bits that covers [a, b), with
// only the bits of [a, b) left in w.
template <class F>
void dead_words_in(const trawl::live::Live& live, uint32_t a, uint32_t b, F&& f) {
  if (live.dead_count() == 0) return;
  const auto& w = live.dead_words();
  for (uint32_t x = a; x < b;) {
    const size_t i = x / 64;
    uint64_t word = i < w.size() ? w[i] : 0;
    word &= ~0ull << (x % 64);
    const uint32_t next = static_cast<uint32_t>(std::min<uint64_t>((i + 1) * 64, b));
    if (next % 64 != 0) word &= (1ull << (next % 64)) - 1;
    f(i, word);
    x = next;
  }
}

// Dead entries in [a, b).
uint64_t dead_in(const trawl::live::Live& live, uint32_t a, uint32_t b) {
  uint64_t n = 0;
  dead_words_in(live, a, b, [&](size_t, uint64_t word) { n += static_cast<uint64_t>(__builtin_popcountll(word)); });
  return n;
}

// Calls f(x) for each dead entry in [a, b).
template <class F>
void each_dead(const trawl::live::Live& live, uint32_t a, uint32_t b, F&& f) {
  dead_words_in(live, a, b, [&](size_t i, uint64_t word) {
    while (word) {
      f(static_cast<uint32_t>(i * 64 + static_cast<unsigned>(__builtin_ctzll(word))));
      word &= word - 1;
    }
  });
}

}  // namespace

std::optional<DirListing> aggregate_live(const trawl::live::Live& live, const Folder& folder) {
  const trawl::index::Index& idx = live.index();
  const std::string& base = folder.base;
  const auto sum = summary_of(live);
  // The index side: the folder's child block, and each child folder's
  // subtree, which the depth-first layout keeps in one range of ids.
  uint32_t cf = 0, cend = 0, first = 0, end = 0;
  uint64_t rows = 0;
  // Each child's folder ordinal, looked up once (kNoDir for other entries).
  constexpr uint32_t kNoDir = UINT32_MAX;
  std::vector<uint32_t> child_dirs;
  if (auto e = idx.lookup_exact(base)) {
    if (auto o = idx.dir_of(*e)) {
      std::tie(cf, cend) = idx.children(*o);
      first = idx.dir_first(*o);
      end = idx.dir_end(*o);
      uint64_t covered = cend - cf;
      child_dirs.assign(cend - cf, kNoDir);
      for (uint32_t c = cf; c < cend; ++c) {
        if (auto oc = idx.dir_of(c)) {
          child_dirs[c - cf] = *oc;
          covered += idx.dir_end(*oc) - idx.dir_first(*oc);
        }
      }
      // Anything but an exact tiling means the layout is not what this pass
      // relies on: let the search answer instead.
      if (covered != static_cast<uint64_t>(end) - first) return std::nullopt;
      rows = (end - first) - dead_in(live, first, end);
    }
  }
  const std::string lo = base + "/";
  std::string hi = lo;
  hi.back() = static_cast<char>(hi.back() + 1);
  const auto& overlay = live.overlay();
  const auto from = overlay.lower_bound(lo), to = overlay.lower_bound(hi);
  rows += static_cast<uint64_t>(std::distance(from, to));

  std::vector<Kid> kids;
  Largest largest;
  // Children the overlay holds entries of come first, named by the overlay's
  // own keys; an index child of the same name joins them.
  std::unordered_map<std::string_view, uint32_t, ViewHash, std::equal_to<>> overlay_kids;
  for (auto it = from; it != to; ++it) {
    const std::string_view rest = std::string_view(it->first).substr(lo.size());
    const std::string_view child = rest.substr(0, rest.find('/'));
    if (overlay_kids.try_emplace(child, static_cast<uint32_t>(kids.size())).second) kids.push_back(Kid{child});
  }
  std::vector<trawl::index::Name> names;  // the index children's names, held for their views
  names.reserve(cend - cf);
  std::string scratch;
  auto index_path = [&](uint32_t x) {
    idx.path(x, scratch);
    return std::string(scratch.data(), scratch.size());
  };
  auto live_big = [&](uint32_t a, uint32_t b, auto&& f) {
    for (auto it = std::lower_bound(sum->big.begin(), sum->big.end(), a); it != sum->big.end() && *it < b; ++it) {
      if (!live.is_dead(*it)) f(*it);
    }
  };
  // Child folders named ".DS_Store" are left out whole, as the search rows
  // leave them out.
  std::vector<std::pair<uint32_t, uint32_t>> skipped;
  for (uint32_t c = cf; c < cend; ++c) {
    names.push_back(idx.uname(idx.entry_name(c)));
    const std::string_view name = names.back().view();
    if (is_ds_store(name)) {
      if (child_dirs[c - cf] != kNoDir) skipped.emplace_back(idx.dir_first(child_dirs[c - cf]), idx.dir_end(child_dirs[c - cf]));
      continue;
    }
    uint32_t k;
    if (auto f = overlay_kids.empty() ? overlay_kids.end() : overlay_kids.find(name); f != overlay_kids.end()) {
      k = f->second;
    } else {
      k = static_cast<uint32_t>(kids.size());
      kids.push_back(Kid{name});
    }
    if (!live.is_dead(c)) {
      const uint8_t kind = idx.entry_flags(c) & 3;
      if (kind != 2) {
        std::string path;
        const uint64_t size =
            kind == 0 ? file_size(trawl::index::size_bytes(idx.entry_size_code(c)), [&] { return index_path(c); }, &path)
                      : 0;
        count(kids[k], false, kind, size);
      }
    }
    const uint32_t oc = child_dirs[c - cf];
    if (oc == kNoDir) continue;
    // Everything below the child folder, from the summary: less what has
    // died since, with files over 1 GiB measured again.
    const uint32_t a = idx.dir_first(oc), b = idx.dir_end(oc);
    uint64_t bytes = sum->bytes[oc];
    uint64_t n = sum->counted[oc];
    each_dead(live, a, b, [&](uint32_t x) {
      if (!counted_entry(idx, x)) return;
      --n;
      if ((idx.entry_flags(x) & 3) == 0) bytes -= trawl::index::size_bytes(idx.entry_size_code(x));
    });
    live_big(a, b, [&](uint32_t x) {
      const uint64_t indexed = trawl::index::size_bytes(idx.entry_size_code(x));
      bytes = bytes - indexed + measured(index_path(x), indexed);
    });
    if (n > 0) {
      Kid& kid = kids[k];
      kid.seen = true;
      kid.dir = true;
      kid.bytes += bytes;
    }
  }
  // The largest files below the folder: the index's largest files that lie
  // in its range, when enough of them do that no other file can be larger;
  // otherwise a walk of the range.
  if (end > first) {
    std::vector<uint32_t> picked;
    uint64_t last = 0;
    auto left_out = [&](uint32_t x) {
      for (const auto& [a, b] : skipped) {
        if (x >= a && x < b) return true;
      }
      return false;
    };
    for (uint32_t x : sum->top) {
      if (picked.size() == LARGEST) break;
      if (x < first || x >= end || live.is_dead(x) || left_out(x)) continue;
      const uint64_t size = trawl::index::size_bytes(idx.entry_size_code(x));
      if (size > (1ull << 30)) continue;  // measured below
      picked.push_back(x);
      last = size;
    }
    const uint64_t floor = sum->top.empty() || sum->top_all
                               ? 0
                               : trawl::index::size_bytes(idx.entry_size_code(sum->top.back()));
    const bool enough = sum->top_all || (picked.size() == LARGEST && last > floor);
    auto offer = [&](uint32_t x) {
      const auto own = idx.uname(idx.entry_name(x));
      std::string path;
      const uint64_t size = file_size(trawl::index::size_bytes(idx.entry_size_code(x)), [&] { return index_path(x); }, &path);
      largest.offer(own.view(), size, [&] { return path.empty() ? index_path(x) : path; });
    };
    if (enough) {
      live_big(first, end, [&](uint32_t x) {
        if (!left_out(x)) picked.push_back(x);
      });
      std::sort(picked.begin(), picked.end());
      for (uint32_t x : picked) offer(x);
    } else {
      for (uint32_t x = first; x < end; ++x) {
        if (live.is_dead(x) || (idx.entry_flags(x) & 3) != 0 || !counted_entry(idx, x) || left_out(x)) continue;
        offer(x);
      }
    }
  }
  for (auto it = from; it != to; ++it) {
    const std::string& p = it->first;
    const uint8_t kind = it->second.flags & 3;
    if (kind == 2) continue;
    const std::string_view rest = std::string_view(p).substr(lo.size());
    const size_t cut = rest.find('/');
    const bool deeper = cut != std::string_view::npos;
    const std::string_view child = deeper ? rest.substr(0, cut) : rest;
    const std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    if (is_ds_store(child) || is_ds_store(last)) continue;
    std::string path;
    const uint64_t size = kind == 0 ? file_size(it->second.size, [&p] { return p; }, &path) : 0;
    count(kids[overlay_kids.find(child)->second], deeper, kind, size);
    if (kind == 0) largest.offer(last, size, [&] { return path.empty() ? p : path; });
  }
  // Index children come sorted by name; overlay children come first, in
  // no such order.
  return finish(kids, largest, rows, false, folder, overlay_kids.empty());
}

namespace {
void write_list(vesk::json::Writer& w, const std::vector<Child>& list) {
  w.begin_array();
  for (const auto& c : list) {
    w.begin_object();
    w.key("name").path(c.name).key("path").path(c.path).key("dir").boolean(c.dir);
    w.key("bytes").u64(c.bytes).key("partial").boolean(c.partial);
    w.end_object();
  }
  w.end_array();
}
}  // namespace

std::string children_json(const std::vector<Child>& list) {
  vesk::json::Writer w;
  write_list(w, list);
  return w.finish();
}

std::string listing_json(const DirListing& l) {
  vesk::json::Writer w;
  w.begin_object().key("partial").boolean(l.partial).key("entries").u64(l.entries).key("children");
  write_list(w, l.children);
  w.key("largest");
  write_list(w, l.largest);
  w.end_object();
  return w.finish();
}

}  // namespace vesk_index::analyze
