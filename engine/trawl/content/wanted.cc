#include "content/wanted.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>

#include "content/lock.h"
#include "live.h"

namespace trawl::content {

// ---- FileList ---------------------------------------------------------------

FileList::FileList(uint64_t path_bytes) {
  if (path_bytes >= MAP_FROM) {
    void* m = mmap(nullptr, path_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      map_ = static_cast<char*>(m);
      map_cap_ = path_bytes;
      return;
    }
  }
  heap_.reserve(path_bytes);
}

FileList::~FileList() { release(); }

void FileList::release() {
  if (map_) munmap(map_, map_cap_);
  map_ = nullptr;
  map_cap_ = map_used_ = 0;
}

FileList::FileList(FileList&& o) noexcept
    : heap_(std::move(o.heap_)),
      map_(std::exchange(o.map_, nullptr)),
      map_cap_(std::exchange(o.map_cap_, 0)),
      map_used_(std::exchange(o.map_used_, 0)),
      entries_(std::move(o.entries_)) {}

FileList& FileList::operator=(FileList&& o) noexcept {
  if (this != &o) {
    release();
    heap_ = std::move(o.heap_);
    map_ = std::exchange(o.map_, nullptr);
    map_cap_ = std::exchange(o.map_cap_, 0);
    map_used_ = std::exchange(o.map_used_, 0);
    entries_ = std::move(o.entries_);
  }
  return *this;
}

bool FileList::push(std::string_view path, uint64_t size, uint32_t mtime) {
  const uint64_t off = used();
  if (off + path.size() > std::numeric_limits<uint32_t>::max()) return false;
  if (map_) {
    if (map_used_ + path.size() > map_cap_) return false;
    std::memcpy(map_ + map_used_, path.data(), path.size());
    map_used_ += path.size();
  } else {
    heap_.append(path);
  }
  entries_.push_back({static_cast<uint32_t>(off), static_cast<uint32_t>(path.size()), size, mtime});
  return true;
}

void FileList::sort() {
  const char* b = base();
  const auto view = [b](const Entry& e) { return std::string_view(b + e.off, e.len); };
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](const Entry& x, const Entry& y) { return view(x) < view(y); });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [&](const Entry& x, const Entry& y) { return view(x) == view(y); }),
                 entries_.end());
}

std::pair<bool, size_t> FileList::find(std::string_view p) const {
  const char* b = base();
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), p, [b](const Entry& e, std::string_view x) {
    return std::string_view(b + e.off, e.len) < x;
  });
  const size_t i = static_cast<size_t>(it - entries_.begin());
  return {it != entries_.end() && path(i) == p, i};
}

// ---- one folder -------------------------------------------------------------

namespace {

constexpr uint64_t INDEX_FILE_LIMIT = 10485760;

// The path of an index entry, reusing the last folder's path: a folder's
// files are consecutive ids.
class PathMaker {
 public:
  explicit PathMaker(const index::Index& ix) : ix_(ix) {}
  const std::string& make(uint32_t e, std::string_view name) {
    const uint32_t parent = ix_.parent_dir(e);
    if (!have_ || parent != ordinal_) {
      folder_.clear();
      ix_.path(ix_.dir_entry(parent), folder_);
      ordinal_ = parent;
      have_ = true;
    }
    path_ = live::join(folder_, name);
    return path_;
  }

 private:
  const index::Index& ix_;
  bool have_ = false;
  uint32_t ordinal_ = 0;
  std::string folder_, path_;
};

}  // namespace

FileList Scope::wanted(const live::Live& live, std::string_view folder, bool deep) {
  if (!place(folder)) return FileList();
  const index::Index& ix = live.index();
  const std::string own(folder);

  // Index entries, filtered on the columns before any path is built.
  std::vector<uint32_t> kept;
  uint64_t total = 0;
  std::pair<uint32_t, uint32_t> range{0, 0};
  if (auto fe = live.lookup(folder); fe && (ix.entry_flags(*fe) & 3) == walk::KIND_DIR) {
    if (auto o = ix.dir_of(*fe)) range = deep ? std::pair{ix.dir_first(*o), ix.dir_end(*o)} : ix.children(*o);
  }
  const auto name_of = [&](uint32_t e) { return ix.uname(ix.entry_name(e)); };
  {
    PathMaker paths(ix);
    // Subtrees of excluded folders met on the way, skipped whole: a folder's
    // subtree lies after it, as one id range.
    using Skip = std::pair<uint32_t, uint32_t>;
    std::priority_queue<Skip, std::vector<Skip>, std::greater<>> skips;
    uint32_t e = range.first;
    while (e < range.second) {
      if (!skips.empty() && skips.top().first <= e) {
        e = std::max(e, skips.top().second);
        skips.pop();
        continue;
      }
      const uint8_t kind = ix.entry_flags(e) & 3;
      if (deep && kind == walk::KIND_DIR) {
        if (auto o = ix.dir_of(e)) {
          const auto name = name_of(e);
          if (!place(paths.make(e, name.view()))) skips.push({ix.dir_first(*o), ix.dir_end(*o)});
        }
      } else if (kind == walk::KIND_FILE && !live.is_dead(e)) {
        const uint64_t size = ix.entry_size(e);
        const auto name = name_of(e);
        if (size <= INDEX_FILE_LIMIT && !binary_ext(name.view())) {
          const std::string& path = deep ? paths.make(e, name.view()) : live::join(own, name.view());
          if (file(path, size)) {
            kept.push_back(e);
            total += path.size();
          }
        }
      }
      ++e;
    }
  }

  // Overlay entries below the folder, in path order.
  std::vector<const std::pair<const std::string, live::OEnt>*> extra;
  const std::string lo = own == "/" ? own : own + "/";
  const auto& ov = live.overlay();
  for (auto it = ov.lower_bound(lo); it != ov.end() && it->first.compare(0, lo.size(), lo) == 0; ++it) {
    if ((it->second.flags & 3) != walk::KIND_FILE) continue;
    if (!deep && it->first.find('/', lo.size()) != std::string::npos) continue;
    if (file(it->first, it->second.size)) {
      extra.push_back(&*it);
      total += it->first.size();
    }
  }

  FileList out(total);
  PathMaker paths(ix);
  for (uint32_t e : kept) {
    const auto name = name_of(e);
    out.push(deep ? paths.make(e, name.view()) : live::join(own, name.view()), ix.entry_size(e), ix.entry_mtime(e));
  }
  for (const auto* p : extra) out.push(p->first, p->second.size, p->second.mtime);
  return out;
}

// ---- a batch of folders -----------------------------------------------------

namespace {

// Whether a previous call stored a skip list (an empty one counts); guarded
// by the content lock with the list itself.
bool skip_stored = false;

// Whether a candidate's repository marker or ignore files changed since the
// cache last saw them; forgets the entries of those that are gone.
bool rules_changed(const StatFn& stat, const std::string& folder) {
  bool changed = false;
  IgnoreCache& cache = ignore_cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  for (const char* name : {".git", ".gitignore", ".ignore"}) {
    const std::string path = live::join(folder, name);
    const auto st = stat(path);
    const auto it = cache.map.find(path);
    if (!st) {
      if (it != cache.map.end()) {
        cache.map.erase(it);
        changed = true;
      }
    } else if (std::string_view(name) == ".git") {
      changed |= it == cache.map.end();
    } else {
      changed |= it == cache.map.end() || it->second.size != st->size || it->second.mtime != st->mtime;
    }
  }
  return changed;
}

}  // namespace

std::vector<Wanted> wants(const live::Live& live, const std::string& root, const std::vector<std::string>& candidates,
                          const std::vector<std::string>& forced) {
  Scope scope(root, wanted_now(live));
  std::vector<std::pair<std::string, bool>> list;
  {
    ContentLock& cl = content_lock();
    std::lock_guard<std::mutex> lock(cl.mu);
    if (skip_stored && cl.last_skip != scope.skip()) list.emplace_back(root, true);
    cl.last_skip = scope.skip();
    skip_stored = true;
  }
  for (const auto& c : candidates) {
    if (!in_scope(c, root)) continue;
    list.emplace_back(c, rules_changed(scope.stat(), c));
  }
  for (const auto& f : forced) {
    if (in_scope(f, root)) {
      list.emplace_back(f, true);
    } else if (!f.empty() && root.size() > f.size() && root.compare(0, f.size(), f) == 0 &&
               (f.back() == '/' || root[f.size()] == '/')) {
      list.emplace_back(root, true);
    }
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());

  std::vector<Wanted> out;
  out.reserve(list.size());
  for (auto& [folder, deep] : list) {
    FileList docs = scope.wanted(live, folder, deep);
    docs.sort();
    out.push_back(Wanted{std::move(folder), deep, std::move(docs)});
  }
  return out;
}

}  // namespace trawl::content
