/*
 * Keeps a read-only name index current by laying edits over it: index entries that no longer hold
 * are marked dead, and entries that are new or differ go into an overlay ordered by path, each
 * with a numbered slot. A change passes through two steps. fetch() is const and gathers listings,
 * attributes and subtree walks into a Change; apply() compares that Change with the live state,
 * which may have moved on since, and edits the dead marks and the overlay. Folder paths that were
 * replaced, removed or added collect in gone_ until take_gone() empties it.
 */
#include "live.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace trawl::live {

namespace {

constexpr uint8_t KIND = walk::KIND_MASK;

// Fits a time into the 32 bits the index keeps: times before 1970 become 0 and later overflow
// sticks at the maximum, so order is preserved and nothing wraps round.
uint32_t clamp_time(int64_t s) {
  if (s < 0) return 0;
  if (s > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(s);
}

// A folder carrying the mount flag is not plain: it gets an entry of its own, but nothing beneath
// it is walked.
bool is_plain_dir(uint8_t flags) { return (flags & (KIND | walk::FLAG_MOUNT)) == walk::KIND_DIR; }

std::string_view last_name(std::string_view path) {
  const size_t s = path.rfind('/');
  return s == std::string_view::npos ? path : path.substr(s + 1);
}

// Parent folder of a path: "" for a path directly under "/".
std::string_view parent_of(std::string_view path) {
  const size_t s = path.rfind('/');
  if (s == std::string_view::npos || s == 0) return {};
  return path.substr(0, s);
}

// Bounds of the overlay keys strictly below `path`.
std::pair<std::string, std::string> below(std::string_view path) {
  std::string lo = path == "/" ? std::string("/") : std::string(path) + "/";
  std::string hi = lo;
  // The separator '/' plus one is '0', so "/a" gives the half-open range "/a/" to "/a0". That
  // holds "/a/b" but not "/a" itself, nor the siblings "/a-b", which sorts before it, and "/ab",
  // which sorts after it.
  hi.back() = static_cast<char>(hi.back() + 1);
  return {lo, hi};
}

// lstat of a path of any length: one past PATH_MAX is read from its
// parent folder, opened a component at a time.
bool lstat_any(std::string_view path, struct stat& st) {
  // An embedded NUL would end the C string early, and the call would then describe a different,
  // shorter path.
  if (path.find('\0') != std::string_view::npos) return false;
  const std::string p(path);
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno != ENAMETOOLONG) return false;
  std::string name;
  const int d = walk::open_parent(path, name);
  if (d < 0) return false;
  const bool ok = fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  close(d);
  return ok;
}

bool mount_root(std::string_view path) {
  struct statx sx{};
  const std::string p(path);
  int r = statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx);
  if (r != 0 && errno == ENAMETOOLONG) {
    std::string name;
    const int d = walk::open_parent(path, name);
    if (d < 0) return false;
    r = statx(d, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx);
    close(d);
  }
  if (r != 0) return false;
  // The mask says whether the attribute is reported at all; where it is not, the answer is false
  // rather than a guess from an unset bit.
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

std::string_view trim_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::optional<OEnt> lstat(std::string_view path) {
  struct stat st{};
  if (!lstat_any(path, st)) return std::nullopt;
  OEnt e;
  e.flags = S_ISDIR(st.st_mode) ? walk::KIND_DIR
            : S_ISREG(st.st_mode) ? walk::KIND_FILE
            : S_ISLNK(st.st_mode) ? walk::KIND_LINK
                                  : walk::KIND_OTHER;
  e.size = static_cast<uint64_t>(st.st_size);
  e.mtime = clamp_time(st.st_mtim.tv_sec);
  // The mask covers the last component only. Prior and slot are left for put() to fill in.
  e.mask = index::name_mask(last_name(path));
  return e;
}

bool changed_since(std::string_view path, uint32_t since) {
  struct stat st{};
  if (!lstat_any(path, st)) return false;
  // The comparison includes equality because times are whole seconds: an edit in the same second
  // as `since` must count. With since 100, an mtime of 50 and a ctime of 100 give true.
  return std::max(clamp_time(st.st_mtim.tv_sec), clamp_time(st.st_ctim.tv_sec)) >= since;
}

Live::Live(std::shared_ptr<const index::Index> idx, std::string root)
    : index_(std::move(idx)), root_(std::move(root)) {
  // One bit per index entry, rounded up to whole 64-bit words: 65 entries take two words. All
  // entries start out live.
  dead_.assign((index_->entry_count() + 63) / 64, 0);
  applied_id = index_->event_id();
  stamp = index_->built_at();
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  if (root_.empty()) root_.assign(1, '/');
}

bool Live::within_root(std::string_view path) const {
  if (root_ == "/") return true;
  // The byte after the prefix must be a separator, or a root of "/srv/a" would also claim
  // "/srv/ab".
  return path.size() >= root_.size() && path.compare(0, root_.size(), root_) == 0 &&
         (path.size() == root_.size() || path[root_.size()] == '/');
}

// True only for folders the index has listed, since dir_of() knows no others. `ordinal` may be
// null and is written only on success.
bool Live::index_folder(uint32_t e, uint32_t* ordinal) const {
  const auto o = index_->dir_of(e);
  if (!o) return false;
  if (ordinal) *ordinal = *o;
  return true;
}

// Answers from the index alone. An empty result can mean that the path is dead here but present in
// the overlay, so callers that need the full state must look there too.
std::optional<uint32_t> Live::lookup(std::string_view path) const {
  auto e = index_->lookup_exact(path);
  if (!e || is_dead(*e)) return std::nullopt;
  return e;
}

// Merges both sides into one map from child name to index entry id; an empty id means that the
// child lives in the overlay.
Live::Children Live::current_children(std::string_view folder) const {
  Children out;
  uint32_t o;
  if (auto e = lookup(folder); e && index_folder(*e, &o)) {
    auto [first, end] = index_->children(o);
    out.reserve(end - first + 4);
    for (uint32_t ch = first; ch < end; ++ch) {
      if (!is_dead(ch)) out.emplace(std::string(index_->uname(index_->entry_name(ch)).view()), ch);
    }
  }
  auto [lo, hi] = below(folder);
  auto it = overlay_.lower_bound(lo);
  while (it != overlay_.end() && it->first < hi) {
    const std::string_view rest = std::string_view(it->first).substr(lo.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      out.insert_or_assign(std::string(rest), std::nullopt);
      ++it;
    } else {
      // Skip the whole subtree of this grandchild's parent.
      std::string skip = lo;
      skip.append(rest.substr(0, slash));
      // For the folder "/a" and the key "/a/b/c" this makes "/a/b0", the first string past all
      // keys starting with "/a/b/". lower_bound then still stops at a real child named "b0".
      skip += '0';
      it = overlay_.lower_bound(skip);
    }
  }
  return out;
}

std::optional<uint32_t> Live::index_child(uint32_t folder, std::string_view name) const {
  uint32_t o;
  if (is_dead(folder) || !index_folder(folder, &o)) return std::nullopt;
  // Children are sorted by name bytes.
  auto [lo, hi] = index_->children(o);
  // The search moves hi, so the original end is kept for the bounds check on the result.
  const uint32_t end = hi;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (index_->uname(index_->entry_name(mid)).view() < name) lo = mid + 1; else hi = mid;
  }
  // A dead entry counts as absent even when its name matches; the caller must look in the overlay
  // for a replacement.
  if (lo < end && !is_dead(lo) && index_->uname(index_->entry_name(lo)).view() == name) return lo;
  return std::nullopt;
}

Live::Children Live::named_children(const Change& c) const {
  Children out;
  const auto& names = *c.names;
  out.reserve(names.size());
  std::string child;
  for (size_t i = 0; i < names.size(); ++i) {
    // named_entries runs parallel to names, so the index i serves both. The ids were found at
    // fetch time, and an entry may have died since; it is then looked for in the overlay, and a
    // name held by neither side is left out.
    std::optional<uint32_t> t = c.named_entries[i];
    if (t && !is_dead(*t)) {
      out.emplace(names[i], t);
      continue;
    }
    child = join(c.path, names[i]);
    if (overlay_.count(child)) out.emplace(names[i], std::nullopt);
  }
  return out;
}

std::vector<std::string> Live::changed_dirs(uint32_t since) const {
  const index::Index& ix = *index_;
  const uint64_t dirs = ix.dir_count();
  // Work is cut into runs of 1024 folder ordinals: 2500 folders make 3 tasks, the last covering
  // 2048 to 2499. Each task appends only to its own list in `found`, so no lock is needed.
  const uint64_t tasks = std::max<uint64_t>(1, (dirs + 1023) / 1024);
  std::vector<std::vector<std::string>> found(tasks);
  // A folder's modification time can be set back by whoever changed it
  // (tar, rsync -a, cp -a, touch -d restore it after filling the folder);
  // its change time cannot, and any such edit moves it to now.
  auto recent = [since](std::string_view p) { return changed_since(p, since); };
  tbb::task_arena pool(12);
  pool.execute([&] {
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, tasks, 1), [&](const auto& r) {
      std::string path, child;
      for (uint64_t t = r.begin(); t != r.end(); ++t) {
        const uint64_t end = std::min<uint64_t>(dirs, (t + 1) * 1024);
        for (uint64_t o = t * 1024; o < end; ++o) {
          const uint32_t e = ix.dir_entry(o);
          if (is_dead(e)) continue;
          ix.path(e, path);
          if (!within_root(path) || walk::is_gated(path)) continue;
          if (recent(path)) {
            found[t].push_back(path);
            continue;
          }
          // A file written in place changes its own time, not its folder's.
          auto [first, cend] = ix.children(o);
          for (uint32_t ch = first; ch < cend; ++ch) {
            // Subfolders are passed over because a listed one is examined under its own ordinal.
            if (is_dead(ch) || (ix.entry_flags(ch) & KIND) == walk::KIND_DIR) continue;
            child = join(path, ix.uname(ix.entry_name(ch)).view());
            if (recent(child)) {
              found[t].push_back(path);
              break;
            }
          }
        }
      }
    });
  });
  std::vector<std::string> out;
  for (auto& f : found) {
    for (auto& p : f) out.push_back(std::move(p));
  }
  // The loop above sees index entries only, so overlay entries are tested here. A changed folder
  // reports itself, while a changed file reports its parent, the folder that has to be listed
  // again.
  for (const auto& [p, ent] : overlay_) {
    if (walk::is_gated(p) || !within_root(p)) continue;
    if (is_plain_dir(ent.flags)) {
      if (recent(p)) out.push_back(p);
    } else if ((ent.flags & KIND) != walk::KIND_DIR && recent(p)) {
      std::string_view par = parent_of(p);
      out.emplace_back(par.empty() ? std::string_view("/") : par);
    }
  }
  if (within_root("/") && recent("/")) out.emplace_back("/");
  std::sort(out.begin(), out.end());
  // Several changed files can name the same parent, and that parent may itself have been reported,
  // so repeats are removed after sorting.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- edits ------------------------------------------------------------------

void Live::put(std::string path, OEnt entry, std::optional<int8_t> known_prior) {
  // The prior of the nearest index folder above the path. A parent that is
  // not an index folder but sits in the overlay already carries that prior,
  // so only a parent known to neither side costs a walk up the index.
  const std::string_view parent = parent_of(path);
  // Stays 0 when no prior was passed and no index folder or overlay parent is found, as for an
  // entry directly under "/", whose parent comes back empty.
  int8_t prior = known_prior.value_or(0);
  std::string_view p = known_prior ? std::string_view() : parent;
  if (!p.empty()) {
    uint32_t o;
    if (auto e = index_->lookup_exact(p); e && index_folder(*e, &o)) {
      prior = index_->dir_prior(o);
      p = {};
    } else if (auto up = overlay_.find(std::string(p)); up != overlay_.end()) {
      prior = up->second.prior;
      p = {};
    } else {
      p = parent_of(p);
    }
  }
  while (!p.empty()) {
    uint32_t o;
    if (auto e = index_->lookup_exact(p); e && index_folder(*e, &o)) {
      prior = index_->dir_prior(o);
      break;
    }
    p = parent_of(p);
  }
  entry.prior = prior;
  uint32_t slot;
  // A path already in the overlay keeps its slot; otherwise a freed slot is reused before the
  // arrays grow. slots_ and slot_masks_ must grow together, as one slot number indexes both.
  auto it = overlay_.find(path);
  if (it != overlay_.end()) {
    slot = it->second.slot;
  } else if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{});
    slot_masks_.push_back(0);
  }
  entry.slot = slot;
  // The mask and the entry are stored both in the map and by slot, so every edit of an overlay
  // entry has to go through here to keep the copies equal.
  slot_masks_[slot] = entry.mask;
  if (it != overlay_.end()) {
    it->second = entry;
  } else {
    it = overlay_.emplace(std::move(path), entry).first;
  }
  // A map node never moves, so the slot can share its key instead of
  // holding a second copy of every path.
  slots_[slot].path = it->first;
  slots_[slot].ent = entry;
}

void Live::add_new(const std::string& path, OEnt entry, std::optional<std::vector<walk::Listing>> listings,
                   std::optional<int8_t> prior) {
  put(path, entry, prior);
  if (!is_plain_dir(entry.flags)) return;
  // New folders are recorded as well, so take_gone() does not report removals alone.
  gone_.push_back(path);
  // Listings passed in by the caller save a scan; without them the folder is read from disk at
  // this point.
  std::vector<walk::Listing> ls = listings ? std::move(*listings) : walk::scan_with(path, 4, false);
  // Listings refer to one another by id, which need not match their position in the vector. Id 0
  // is the walked folder itself.
  std::unordered_map<uint32_t, size_t> by_id;
  for (size_t i = 0; i < ls.size(); ++i) by_id.emplace(ls[i].id, i);
  std::vector<std::pair<uint32_t, std::string>> stack;
  stack.emplace_back(0, path);
  while (!stack.empty()) {
    auto [id, folder] = std::move(stack.back());
    stack.pop_back();
    auto f = by_id.find(id);
    // A subfolder whose listing is absent keeps its own entry and simply has nothing below it.
    if (f == by_id.end()) continue;
    const walk::Listing& l = ls[f->second];
    for (const auto& re : l.ents) {
      std::string child = join(folder, l.name(re));
      if (re.child != walk::NONE) stack.emplace_back(re.child, child);
      OEnt o;
      o.size = re.size;
      o.mask = index::name_mask(l.name(re));
      o.mtime = re.mtime;
      o.flags = re.flags;
      // No prior is passed, but the parent was put before its listing came off the stack, so put()
      // normally finds the value at the parent without climbing further.
      put(std::move(child), o);
    }
  }
}

// Blanks the slot but leaves it in the arrays, so the numbers of other slots stay valid; put()
// hands it out again.
void Live::free_slot(uint32_t slot) {
  slot_masks_[slot] = 0;
  slots_[slot].path = {};
  slots_[slot].ent = OEnt{};
  free_slots_.push_back(slot);
}

void Live::drop_over_subtree(const std::string& path) {
  if (auto it = overlay_.find(path); it != overlay_.end()) {
    // The slot number is stored in the map node, and the slot's path refers to that node's key, so
    // the slot is released before the node is erased.
    free_slot(it->second.slot);
    overlay_.erase(it);
  }
  auto [lo, hi] = below(path);
  auto it = overlay_.lower_bound(lo);
  while (it != overlay_.end() && it->first < hi) {
    free_slot(it->second.slot);
    it = overlay_.erase(it);
  }
}

void Live::kill_subtree(uint32_t e) {
  set_dead(e);
  uint32_t o;
  if (!index_folder(e, &o)) return;
  // Descendants occupy one run of entry ids from dir_first to dir_end, so the whole subtree is
  // marked without recursion. This reaches further than children(), which ends after the direct
  // children. The overlay is not touched.
  const uint32_t first = index_->dir_first(o), end = index_->dir_end(o);
  for (uint32_t x = first; x < end; ++x) set_dead(x);
}

void Live::remove_path(const std::string& path) {
  // Recorded whether or not either side holds the path, and for files as well as folders.
  gone_.push_back(path);
  if (auto e = index_->lookup_exact(path); e && !is_dead(*e)) kill_subtree(*e);
  drop_over_subtree(path);
}

std::vector<std::string> Live::take_gone() {
  std::vector<std::string> out;
  out.swap(gone_);
  return out;
}

// ---- fetch and apply ------------------------------------------------------------

Change Live::fetch(std::string_view path_in, bool recursive, std::optional<std::vector<std::string>> names) const {
  Change c;
  c.path = std::string(trim_slashes(path_in));
  c.recursive = recursive;
  if (names && !recursive) {
    auto plain = [](const std::string& n) {
      return !n.empty() && n.size() <= 65535 && n != "." && n != ".." && n.find('/') == std::string::npos &&
             n.find('\0') == std::string::npos;
    };
    // A single unusable name discards the whole list, and the folder is then read in full, so no
    // requested change is silently skipped.
    if (std::all_of(names->begin(), names->end(), plain)) {
      std::sort(names->begin(), names->end());
      names->erase(std::unique(names->begin(), names->end()), names->end());
      c.names = std::move(names);
    }
  }
  const std::string& path = c.path;
  if (walk::is_gated(path)) {
    c.gated = true;
    return c;
  }
  // Returns without reading anything; apply() recognises this case and reports it by returning
  // true.
  if (recursive && path == "/") return c;
  // Above or beside the indexed root there is nothing to read.
  if (!within_root(path)) {
    c.gated = true;
    return c;
  }
  if (recursive) {
    c.stat = live::lstat(path);
    // lstat() does not set the mount flag. Without it here, a mounted folder would look plain and
    // be walked.
    if (c.stat && (c.stat->flags & KIND) == walk::KIND_DIR && mount_root(path)) {
      c.stat->flags |= walk::FLAG_MOUNT;
    }
    if (c.stat && is_plain_dir(c.stat->flags)) c.walks.emplace(path, walk::scan_with(path, 4, false));
    return c;
  }
  c.folder_entry = lookup(path);
  Children cur;
  if (c.names) {
    c.named_entries.reserve(c.names->size());
    for (const auto& n : *c.names) {
      // An empty id is stored for names not found, which keeps the positions in step with the
      // sorted names.
      c.named_entries.push_back(c.folder_entry ? index_child(*c.folder_entry, n) : std::nullopt);
    }
    cur = named_children(c);
  } else {
    cur = current_children(path);
  }
  // apply() leaves a folder that the index holds and that is still a folder
  // as it is, so its attributes need not be read again.
  auto index_dir = [&](std::string_view name) {
    auto k = cur.find(name);
    return k != cur.end() && k->second && (index_->entry_flags(*k->second) & KIND) == walk::KIND_DIR;
  };
  c.listing = c.names ? walk::list_named(path, *c.names) : walk::list_one(path, index_dir);
  if (!c.listing) {
    // With no listing, this separates two cases for apply(): no attributes means the path is gone
    // and is removed, while existing attributes leave the live state as it was.
    c.stat = live::lstat(path);
    return c;
  }
  for (const auto& re : c.listing->ents) {
    if (!is_plain_dir(re.flags)) continue;
    const std::string_view name = c.listing->name(re);
    std::string child = join(path, name);
    // A folder already held as a folder is not walked again, as only its own entry is in question
    // here. A new one, or one that replaced a file, is walked now so that apply() need not scan
    // it.
    bool known = false;
    if (auto k = cur.find(name); k != cur.end()) {
      if (k->second) {
        known = (index_->entry_flags(*k->second) & KIND) == walk::KIND_DIR;
      } else if (auto o = overlay_.find(child); o != overlay_.end()) {
        known = (o->second.flags & KIND) == walk::KIND_DIR;
      }
    }
    if (!known) {
      auto walked = walk::scan_with(child, 4, false);
      c.walks.emplace(std::move(child), std::move(walked));
    }
  }
  return c;
}

bool Live::apply(Change c) {
  if (c.gated) return false;
  // Moves the walk out of the Change, so each can be used once. An empty result makes add_new()
  // scan the folder itself.
  auto take_walk = [&c](const std::string& p) -> std::optional<std::vector<walk::Listing>> {
    auto it = c.walks.find(p);
    if (it == c.walks.end()) return std::nullopt;
    return std::move(it->second);
  };
  const std::string& path = c.path;
  if (c.recursive) {
    if (path == "/") return true;
    // The old subtree is removed from both sides before the new one goes in, so nothing that
    // vanished from disk survives below the path.
    remove_path(path);
    if (c.stat) add_new(path, *c.stat, take_walk(path));
    return false;
  }
  if (!c.listing) {
    if (!c.stat) remove_path(path);
    return false;
  }
  // Partial: the named entries missing from the listing are the ones gone.
  auto cur = c.names ? named_children(c) : current_children(path);
  // Every new entry here has this folder as its parent: its prior is the
  // folder's own, when known without a search.
  std::optional<int8_t> prior;
  // Checked again because an earlier change may have killed the entry after the fetch; the folder
  // may now live in the overlay instead.
  if (c.folder_entry && !is_dead(*c.folder_entry)) {
    uint32_t o;
    if (index_folder(*c.folder_entry, &o)) prior = index_->dir_prior(o);
  } else if (auto f = overlay_.find(path); f != overlay_.end()) {
    prior = f->second.prior;
  }
  const walk::Listing& l = *c.listing;
  std::string child;
  for (const auto& re : l.ents) {
    const std::string_view name = l.name(re);
    auto k = cur.find(name);
    // Most entries of a listing are unchanged index files: they are settled
    // by two reads of the index, without building their path.
    if (k != cur.end() && k->second) {
      const uint32_t t = *k->second;
      const uint8_t kind = index_->entry_flags(t) & KIND;
      // A folder matches by kind alone, since changes inside it arrive as changes of their own. A
      // file must match in size code and mtime, the precision the index stores, and must have been
      // examined.
      if (kind == (re.flags & KIND) &&
          (kind == walk::KIND_DIR || (!re.unexamined && index_->entry_size_code(t) == index::size_code(re.size) &&
                                      index_->entry_mtime(t) == re.mtime))) {
        // Settled names leave `cur`, so whatever remains after the loop was not in the listing.
        cur.erase(k);
        continue;
      }
    }
    child = join(path, name);
    OEnt nw;
    nw.size = re.size;
    nw.mtime = re.mtime;
    nw.mask = index::name_mask(name);
    nw.flags = re.flags;
    // The listing skipped a folder the index held when it was fetched; an
    // earlier change may have replaced that since, and then the folder's
    // own attributes count after all.
    if (re.unexamined &&
        (k == cur.end() || !k->second || (index_->entry_flags(*k->second) & KIND) != walk::KIND_DIR)) {
      auto st = live::lstat(child);
      if (!st) continue;  // gone meanwhile: removed below if the live state holds it
      if ((st->flags & KIND) == walk::KIND_DIR && mount_root(child)) st->flags |= walk::FLAG_MOUNT;
      nw = *st;
    }
    if (k == cur.end()) {
      add_new(child, nw, take_walk(child), prior);
      continue;
    }
    const std::optional<uint32_t> t = k->second;
    cur.erase(k);
    if (t) {
      const uint8_t old_kind = index_->entry_flags(*t) & KIND;
      if (old_kind != (nw.flags & KIND)) {
        if (old_kind == walk::KIND_DIR) {
          // The folder's path is recorded and overlay entries beneath it are dropped before the
          // new entry takes the same path; otherwise children of the old folder would outlive it.
          gone_.push_back(child);
          drop_over_subtree(child);
        }
        kill_subtree(*t);
        add_new(child, nw, take_walk(child), prior);
      } else if (old_kind != walk::KIND_DIR) {
        // Repeated because nw may now come from the fresh lstat above, which the earlier test
        // could not use.
        if (index_->entry_size_code(*t) == index::size_code(nw.size) && index_->entry_mtime(*t) == nw.mtime) continue;
        // The index entry must die when its replacement enters the overlay, or the same path would
        // be present twice.
        set_dead(*t);
        put(child, nw, prior);
      }
      continue;
    }
    auto o = overlay_.find(child);
    if (o == overlay_.end()) {
      add_new(child, nw, take_walk(child), prior);
      continue;
    }
    const OEnt old = o->second;
    if ((old.flags & KIND) != (nw.flags & KIND)) {
      if ((old.flags & KIND) == walk::KIND_DIR) gone_.push_back(child);
      drop_over_subtree(child);
      add_new(child, nw, take_walk(child), prior);
    } else if (old.size != nw.size || old.mtime != nw.mtime || old.flags != nw.flags) {
      put(std::move(child), nw, prior);
    }
  }
  for (const auto& [name, t] : cur) {
    const std::string child = join(path, name);
    if (t) {
      // An index folder may have gained overlay entries after the index was built, and these have
      // to go along with its index subtree. A file has none, so only its dead mark is set.
      if (index_folder(*t, nullptr)) {
        gone_.push_back(child);
        drop_over_subtree(child);
      }
      kill_subtree(*t);
    } else {
      auto o = overlay_.find(child);
      // The kind is read before the drop, which erases the entry; only folders are recorded in
      // gone_ here.
      if (o != overlay_.end() && (o->second.flags & KIND) == walk::KIND_DIR) gone_.push_back(child);
      drop_over_subtree(child);
    }
  }
  return false;
}

}  // namespace trawl::live
