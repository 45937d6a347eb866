// The live index: an installed name index plus an overlay of what changed on
// disk since it was built.
//
// The live picture of the disk is every index entry whose dead bit is clear,
// plus every overlay entry. A path is never both a live index entry and an
// overlay key: replacing an index entry marks it dead first.
//
// Reading (searches, listings, the query side) — all const, safe from any
// number of threads while the caller holds the engine's live slot for
// reading:
//  - index(), is_dead(e), dead_count(): the index and its removed entries.
//    Index entries are addressed by id; Index::path(e) gives their path.
//  - overlay(): ordered map path → OEnt (byte order, absolute paths without
//    a trailing '/'), for range scans below a folder (scope searches): the
//    entries below folder F are the keys in [F + "/", F + "0"), or
//    ["/", "0") for F = "/".
//  - slots() and slot_masks(): the same entries as a flat table for linear
//    scans; a free slot has an empty path and mask 0, so a mask test
//    (mask & want) == want rejects free slots whenever want is not 0.
//  - current_children(folder): the live children of one folder.
//  - lookup(path): the live index entry of a path (exact names), if any.
//  - caches: opaque per-index handles the query side may fill (see Caches).
//  - root(): the folder this index was built for; entries above it are
//    only its ancestor chain.
// Writing happens on the apply thread alone, under the slot's write lock:
// fetch() (read-only, disk access) then apply(), and the elementary edits.
#ifndef VESK_TRAWL_LIVE_H_
#define VESK_TRAWL_LIVE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index.h"
#include "walk.h"

namespace trawl::live {

// One overlay entry: the attributes of one path.
struct OEnt {
  uint64_t size = 0;   // bytes (0 for folders a walk listed; lstat's size otherwise)
  uint64_t mask = 0;   // index::name_mask of the last path component
  uint32_t mtime = 0;  // whole seconds, clamped to 0 .. 2^32-1
  uint32_t slot = 0;   // position in slots(); set by put()
  uint8_t flags = 0;   // walk::KIND_* in bits 0-1, FLAG_HIDDEN, FLAG_MOUNT
  int8_t prior = 0;    // prior of the nearest index folder above; set by put()
};

struct Slot {
  std::string_view path;  // the overlay's own key for this entry; empty: free
  OEnt ent;
};

// What fetch() read about one folder, for apply().
struct Change {
  std::string path;        // trailing '/' removed, at least one byte kept
  bool recursive = false;  // the whole subtree must be re-read
  bool gated = false;      // not to be read or changed (gated, or outside the root)
  // The folder's entries that changed, when the event source named them
  // (sorted, no duplicates): only these are read and compared. Nothing:
  // the whole folder is.
  std::optional<std::vector<std::string>> names;
  // What fetch() found in the index, so that apply() need not search it
  // again (index entries never come back to life, so an entry still alive
  // then is the same): the folder's own entry, and one per name, the child's.
  std::optional<uint32_t> folder_entry;
  std::vector<std::optional<uint32_t>> named_entries;
  std::optional<OEnt> stat;
  std::optional<walk::Listing> listing;
  std::unordered_map<std::string, std::vector<walk::Listing>> walks;
};

// Search caches, opaque to the engine: the query side stores what it likes
// behind the handles; the apply loop drops both once `scored_at` is more than
// a minute old (and never while the caller holds `mu`).
struct Caches {
  std::mutex mu;
  std::shared_ptr<void> scored;
  std::chrono::steady_clock::time_point scored_at{};
  std::shared_ptr<void> names;
};

class Live {
 public:
  // A fresh live state over `index` with an empty overlay; applied_id and
  // stamp start at the index's event id and build time. `root` is the
  // folder the index was built for ("/" for the whole disk).
  explicit Live(std::shared_ptr<const index::Index> index, std::string root = "/");
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // ---- reading ----
  const index::Index& index() const { return *index_; }
  const std::shared_ptr<const index::Index>& index_ptr() const { return index_; }
  const std::string& root() const { return root_; }
  bool is_dead(uint32_t e) const { return (dead_[e >> 6] >> (e & 63)) & 1; }
  uint64_t dead_count() const { return dead_count_; }
  // The dead bits as words (bit e % 64 of word e / 64), for counts over ranges.
  const std::vector<uint64_t>& dead_words() const { return dead_; }
  const std::map<std::string, OEnt>& overlay() const { return overlay_; }
  const std::vector<Slot>& slots() const { return slots_; }
  const std::vector<uint64_t>& slot_masks() const { return slot_masks_; }
  // Live index entry of `path`, matching names exactly; nothing when the
  // path is not in the index or its entry is dead.
  std::optional<uint32_t> lookup(std::string_view path) const;
  // Children the live state holds for `folder`: name → index entry id, or
  // nothing for an overlay child.
  // Looked up by name views, so that comparing a listing costs no copies.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Children = std::unordered_map<std::string, std::optional<uint32_t>, NameHash, std::equal_to<>>;
  Children current_children(std::string_view folder) const;
  // Folders inside the root whose modification or change time on disk is at
  // or after `since`, and the folders of files whose time is (there is no
  // event history to replay on Linux). Sorted by bytes. Runs on a 12-thread
  // pool.
  std::vector<std::string> changed_dirs(uint32_t since) const;
  // True when `path` is the root or lies below it.
  bool within_root(std::string_view path) const;

  // ---- the apply thread's steps ----
  // `names`: the folder's entries that changed, when known (see Change);
  // names that are not one plain path component make it read the whole
  // folder.
  Change fetch(std::string_view path, bool recursive,
               std::optional<std::vector<std::string>> names = std::nullopt) const;
  // True only for a recursive change of "/" itself, which it leaves to a
  // relist of everything.
  bool apply(Change change);
  std::vector<std::string> take_gone();

  // ---- elementary edits ----
  // `prior`: the prior of the nearest index folder above `path`, when the
  // caller knows it.
  void put(std::string path, OEnt entry, std::optional<int8_t> prior = std::nullopt);
  void add_new(const std::string& path, OEnt entry, std::optional<std::vector<walk::Listing>> listings,
               std::optional<int8_t> prior = std::nullopt);
  void remove_path(const std::string& path);
  void drop_over_subtree(const std::string& path);
  void kill_subtree(uint32_t entry);

  uint64_t applied_id = 0;
  uint32_t stamp = 0;
  mutable Caches caches;

 private:
  bool index_folder(uint32_t e, uint32_t* ordinal) const;
  // The live index child of index entry `folder` called `name`, if any.
  std::optional<uint32_t> index_child(uint32_t folder, std::string_view name) const;
  // current_children restricted to the children `c` names, over the index
  // entries fetch() found for them (see Change).
  Children named_children(const Change& c) const;
  void free_slot(uint32_t slot);
  void set_dead(uint32_t e) {
    uint64_t& w = dead_[e >> 6];
    const uint64_t bit = 1ull << (e & 63);
    if (!(w & bit)) {
      w |= bit;
      ++dead_count_;
    }
  }

  std::shared_ptr<const index::Index> index_;
  std::string root_;
  std::vector<uint64_t> dead_;
  uint64_t dead_count_ = 0;
  std::map<std::string, OEnt> overlay_;
  std::vector<Slot> slots_;
  std::vector<uint64_t> slot_masks_;
  std::vector<uint32_t> free_slots_;
  std::vector<std::string> gone_;
};

// Attributes of `path` itself (a link is not followed); nothing when the
// path holds a zero byte or lstat fails.
std::optional<OEnt> lstat(std::string_view path);

// True when the modification or the change time of `path` itself (a link
// is not followed), in whole seconds, is at or after `since`.
bool changed_since(std::string_view path, uint32_t since);

// `dir` + "/" + `name`; "/" + `name` when dir is "/" or empty.
inline std::string join(std::string_view dir, std::string_view name) { return walk::join(dir, name); }

// Removes trailing '/' but keeps at least one byte.
std::string_view trim_slashes(std::string_view path);

}  // namespace trawl::live

#endif  // VESK_TRAWL_LIVE_H_
