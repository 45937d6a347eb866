#include "content/wanted.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>

#include "content/lock.h"
#include "live.h"

namespace trawl::content {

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

Docs Scope::wanted(const live::Live& live, std::string_view folder, bool deep) {
  if (!place(folder)) return Docs();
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

  Docs out;
  out.reserve_paths(total);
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
    Docs docs = scope.wanted(live, folder, deep);
    docs.sort();
    out.push_back(Wanted{std::move(folder), deep, std::move(docs)});
  }
  return out;
}

}  // namespace trawl::content
