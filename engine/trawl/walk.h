// Directory walker: turns a folder tree into raw per-folder listings.
//
// Contract:
//  - Folders are opened relative to their parent's descriptor with
//    O_NOFOLLOW, so a symbolic link is listed (kind 2) and never followed.
//  - A walk does not cross into another file system: a folder whose device
//    differs from its parent's (or that the kernel marks as a mount root or
//    an automount point) is listed with the mount bit and not entered. The
//    only exception is the file systems that hold the user's home folder,
//    because /home is often a file system of its own.
//  - A folder that cannot be opened gives an empty listing; EPERM and
//    EACCES also record its path in the refused list (see note_skipped).
//  - Names are raw bytes; nothing is decoded or normalised.
//  - Listings come back in no particular order: use `id` and `child`.
//
// Thread safety: every function may be called from any thread. The gated
// list is set at most once per process; the refused list only grows.
#ifndef VESK_TRAWL_WALK_H_
#define VESK_TRAWL_WALK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawl::walk {

// Entry flags, shared by listings, the overlay and the index's 4-bit column.
constexpr uint8_t KIND_FILE = 0;
constexpr uint8_t KIND_DIR = 1;
constexpr uint8_t KIND_LINK = 2;
constexpr uint8_t KIND_OTHER = 3;
constexpr uint8_t KIND_MASK = 3;
constexpr uint8_t FLAG_HIDDEN = 4;  // never set on Linux: there is no hidden flag
constexpr uint8_t FLAG_MOUNT = 8;

// A `child` value that names no listing.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// One entry of a listing; 24 bytes, fields in this order.
struct RawEnt {
  uint64_t size;      // data length in bytes (st_size); 0 for folders
  uint32_t name_off;  // offset of the name in the listing's `names`
  uint32_t mtime;     // whole seconds, clamped to 0 .. 2^32-1
  uint32_t child;     // id of this folder's listing in the same walk, or NONE
  uint16_t name_len;  // 1 .. 65535
  uint8_t flags;      // kind in bits 0-1, hidden bit 2, mount bit 3
  uint8_t unexamined = 0;  // 1: a known folder listed without reading its attributes
};
static_assert(sizeof(RawEnt) == 24);

// One folder's entries, in the order the system returned them.
struct Listing {
  std::string names;          // all names back to back, no separators
  std::vector<RawEnt> ents;
  uint32_t id = 0;            // 0 for the walk's root folder

  std::string_view name(const RawEnt& e) const {
    return std::string_view(names).substr(e.name_off, e.name_len);
  }
};

// Walks the tree under `root` on a pool of `threads` threads. A background
// walk counts its entries in WALKED_ENTRIES and pauses (at most about two
// seconds per folder) while a foreground walk is running. The result holds
// exactly one listing per numbered folder, the root's (id 0) included; an
// unopenable or gated root gives one empty listing.
std::vector<Listing> scan_with(std::string_view root, unsigned threads,
                               bool background);

// Tells whether a child folder's attributes are of no interest to the
// caller (it already knows the folder and ignores its size and time).
using KnownDir = std::function<bool(std::string_view name)>;

// Lists one folder without descending: id 0, every child NONE. Nothing when
// the path is gated, holds a zero byte or cannot be opened as a folder
// (a symbolic link anywhere in the path included). A folder that opens but
// cannot be read gives an empty listing. A child the system types as a
// folder and `known_dir` accepts is listed as a plain folder with size,
// time and mount bit 0 and `unexamined` set, sparing its examination.
std::optional<Listing> list_one(std::string_view path, const KnownDir& known_dir = {});

// Like list_one, but reads only the entries called `names` (each one path
// component: not empty, no '/', not "." or "..", at most 65535 bytes): the
// listing holds those of them that exist, without `unexamined`. Nothing
// when list_one would give nothing.
std::optional<Listing> list_named(std::string_view path, const std::vector<std::string>& names);

// The folder holding `path`, opened as the walk opens folders (no link
// followed on the way, any length of path), and the last component of
// `path` in `name`; -1 when it cannot be opened. For reading the attributes
// of a path too long for a single system call.
int open_parent(std::string_view path, std::string& name);

// Appends the entries of the open folder `fd` to `listing` (child NONE).
void list_fd(int fd, Listing& listing);

// Folder walks that a foreground listing runs right now; background walks
// yield while it is not zero.
extern std::atomic<uint64_t> EARLY_ACTIVE;
// Entries listed by background walks so far.
extern std::atomic<uint64_t> WALKED_ENTRIES;

// Sets the consent-gated paths (first caller wins; later calls are ignored).
// A gated path and everything below it is never entered.
void set_gated(std::vector<std::string> paths);
// The gated list, empty when unset.
std::vector<std::string> gated();
// True when `path` equals a gated path or lies below one.
bool is_gated(std::string_view path);
// Folders that walks were refused (EPERM or EACCES), in the order met.
std::vector<std::string> refused();
// Adds a folder that is still refused to the refused list.
void add_refused(const std::string& path);

// `folder` + "/" + `name`; "/" + `name` when folder is "/" or empty.
std::string join(std::string_view folder, std::string_view name);

// Opens `path` with `flags` (O_NOFOLLOW is added) so that a symbolic link
// anywhere on it makes the open fail; -1 with errno set on failure.
int open_no_links(std::string_view path, int flags);

// The non-empty components of a '/'-separated path, in order.
std::vector<std::string_view> components(std::string_view path);

}  // namespace trawl::walk

namespace trawl::engine {
// Writes the file "skipped" in `index_folder`: the gated and refused paths,
// sorted by bytes, without duplicates, one per line. A failed write is logged
// ("save failed: ...") and otherwise ignored.
void note_skipped(const std::string& index_folder);

// One log line on standard error: Unix seconds, a space, the text.
void log_line(std::string_view text);
}  // namespace trawl::engine

#endif  // VESK_TRAWL_WALK_H_
