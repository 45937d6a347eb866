// The name index: one flat, read-only byte image ("index.bin") of every
// entry a walk found, addressed in place through a memory mapping.
//
// Contract:
//  - An Index is made only by Index::from_map (header checks and section
//    placement, constant work) from either Index::build's anonymous mapping
//    or a file mapped by Index::load. Index::load additionally checks the
//    XXH3-64 checksum in "<file>.sum" and runs Index::verify over the whole
//    image, so a damaged file is refused rather than trusted; every reader
//    below then stays inside the mapping.
//  - Nothing in an Index changes after it is made, except the four
//    computed-once derived orders and the event id its owner advances;
//    any number of threads may read it.
//  - Ids and ordinals passed to the readers must come from the same Index;
//    out-of-range ids are programming errors and stop the process.
//  - Names are raw bytes. Paths are absolute, '/'-separated, no trailing '/'.
//
// The byte layout is described in docs/index-format.md.
#ifndef VESK_TRAWL_INDEX_H_
#define VESK_TRAWL_INDEX_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "walk.h"

namespace trawl::index {

constexpr char MAGIC[9] = "TWIDX014";
constexpr uint64_t HEADER_BYTES = 4096;
constexpr int SECTIONS = 24;

// Section numbers, in file order.
enum Sec : int {
  NAME_FEATS = 0,
  NAME_SAMPLES,
  NAME_DELTAS,
  NAME_BYTES,
  ENTRY_NAMES,
  ENTRY_FLAGS,
  BLOCK_STARTS,
  BLOCK_RANKS,
  BLOCK_DIRS,
  ENTRY_SIZES,
  ENTRY_MTIMES,
  DIR_ENTRIES,
  DIR_FIRSTS,
  DIR_COUNTS,
  DIR_ENDS,
  DIR_PRIORS,
  DIR_PARENTS,
  NAME_RUNS,
  NAME_ENTRIES,
  NAME_PRIORS,
  NAME_INFOS,
  NAME_SLOTS,
  SLOT_KEYS,
  ENTRY_BLOCKS,
};

constexpr int FEATURES = 148;

// The counts that fix the layout: header words 1-4, 7, 8 and 9-15.
struct Counts {
  uint64_t entry_count = 0;      // a
  uint64_t dir_count = 0;        // b
  uint64_t name_count = 0;       // c
  uint64_t name_byte_count = 0;  // d
  uint64_t block_count = 0;      // e
  uint64_t name_shift = 0;
  std::array<uint64_t, 7> words{};  // data words of the seven run-packed columns
};

using Lens = std::array<uint64_t, SECTIONS>;

// Section lengths in bytes. Nothing when a count is out of the format's range
// (ids above 32 bits, name_shift above 5) or a length would overflow, which
// only a damaged header can cause.
std::optional<Lens> section_lens(const Counts& c);

// Section starts and the end of the image for the given lengths.
struct Placement {
  std::array<uint64_t, SECTIONS> start{};
  uint64_t end = 0;
};
Placement place(const Lens& lens);

// One 64-value block of a run-packed column: smallest value and bit width of
// (largest - smallest).
struct Run {
  uint32_t base;
  uint32_t width;
};
std::vector<Run> runs_of(std::span<const uint32_t> values);
uint64_t run_words(std::span<const Run> runs);
// Writes a run-packed column into a zeroed section of exactly its length.
void put_runs(uint8_t* section, uint64_t len, std::span<const uint32_t> values,
              std::span<const Run> runs);

// Size codes: exact below 2^31 bytes, else whole 2 MiB units with bit 31 set.
uint32_t size_code(uint64_t bytes);
uint64_t size_bytes(uint32_t code);

// Character classes (0..40) and word-start buckets (0..22) of name bytes.
// The class of a byte: letters by their place in the alphabet (either
// case), digits 26-35, then '.', '-' or '_', ' ', any byte from 0x80, and
// everything else. A table, as it runs for every byte of every name a
// build stores.
inline constexpr auto CHAR_CLASSES = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int k = 40;
    if (b >= 'a' && b <= 'z') k = b - 'a';
    else if (b >= 'A' && b <= 'Z') k = b - 'A';
    else if (b >= '0' && b <= '9') k = 26 + (b - '0');
    else if (b == '.') k = 36;
    else if (b == '-' || b == '_') k = 37;
    else if (b == ' ') k = 38;
    else if (b >= 0x80) k = 39;
    t[static_cast<size_t>(b)] = static_cast<uint8_t>(k);
  }
  return t;
}();
inline int char_class(uint8_t b) { return CHAR_CLASSES[b]; }
// Bits 0-40: classes present; bits 41-63: word-start buckets.
uint64_t name_mask(std::string_view name);

// A folder's prior adjustment for its own name at `depth` (1 = under "/").
int32_t prior_adjust(std::string_view name, uint8_t depth);

// The packed form of a name as stored in name_bytes (the name itself when
// packing does not pay, except that a name starting with byte 255 is always
// packed so that it reads back unchanged).
std::string pack_name(std::string_view name);

// Extension slots of the distinct names (in name id order): a slot per name
// and the 256 x 16-byte slot table.
struct Slots {
  std::vector<uint8_t> slot;
  std::array<uint8_t, 4096> keys{};
};
Slots ext_slots(std::span<const std::string_view> names);

// NameInfo fields.
struct NameInfo {
  int8_t score;
  uint8_t len;
  uint8_t stem;
  uint8_t lead;
  static NameInfo unpack(uint32_t v) {
    return {static_cast<int8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  }
};
uint32_t name_info(std::string_view name, int8_t prior);

// A name read from the index: a view into the mapping for a plain name, or an
// owned copy (zero-padded to at least 64 bytes) for a packed one.
class Name {
 public:
  Name() = default;
  Name(const char* p, size_t n, size_t readable) : p_(p), n_(n), readable_(readable) {}
  explicit Name(std::string owned);
  std::string_view view() const { return {p_, n_}; }
  size_t size() const { return n_; }
  // Bytes that may be read from the start (at least size()).
  size_t readable() const { return readable_; }

 private:
  const char* p_ = "";
  size_t n_ = 0;
  size_t readable_ = 0;
  std::unique_ptr<char[]> own_;
};

// Derived orders, computed once per Index on first use.
struct ByKey {
  std::vector<std::pair<int8_t, uint32_t>> top;
  std::vector<uint32_t> score_counts;
  std::array<std::vector<uint32_t>, 256> top_by_lead;
  std::array<std::vector<uint32_t>, 256> short_by_lead;
  int32_t threshold = -128;
};
struct MemoPlan {
  std::vector<uint32_t> serial;
  struct Piece {
    uint32_t root, start, end;
  };
  std::vector<Piece> subtrees;
};
using ClassCounts = std::array<std::array<uint32_t, 41>, 2>;

class Index {
 public:
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Takes ownership of a read-only mapping of `length` bytes (from mmap).
  // Checks the magic and that the length covers every section as placed;
  // on failure releases the mapping and returns nothing.
  static std::shared_ptr<const Index> from_map(void* map, uint64_t length);

  // Maps a file read-only and returns it when from_map accepts it, its
  // checksum matches "<path>.sum" and verify() finds it consistent; nothing
  // otherwise (a missing sum included).
  static std::shared_ptr<const Index> load(const std::string& path);

  // Builds an index from a walk's listings (consumed). The listing with id 0
  // is the root "/"; without one the index holds the root alone.
  static std::shared_ptr<const Index> build(std::vector<walk::Listing> listings,
                                            uint64_t event_id, uint32_t built_at,
                                            std::string_view home);

  // Writes the image to `path` through "<path minus extension>.tmp"
  // (created 0600), synced, then its checksum to "<path>.sum" (synced), then
  // renames the image over `path`. On failure `path` keeps its old content.
  std::error_code save(const std::string& path) const;

  // Full consistency check of the sections: every id, ordinal, offset and
  // packed-column header lies in range, so that no reader can leave the
  // mapping or loop. Linear in the size of the index.
  bool verify() const;

  // Touches the entry and name pages and computes the derived orders.
  void prefault() const;

  // Header values.
  uint64_t entry_count() const { return c_.entry_count; }
  uint64_t dir_count() const { return c_.dir_count; }
  uint64_t name_count() const { return c_.name_count; }
  uint64_t name_byte_count() const { return c_.name_byte_count; }
  uint64_t block_count() const { return c_.block_count; }
  uint64_t name_shift() const { return c_.name_shift; }
  uint64_t event_id() const { return event_id_.load(std::memory_order_relaxed); }
  // The event id the index is current up to; the owner advances it as it
  // applies events, and save() writes it into the header.
  void set_event_id(uint64_t id) const { event_id_.store(id, std::memory_order_relaxed); }
  uint32_t built_at() const { return built_at_; }
  uint64_t section_start(int s) const { return start_[s]; }
  uint64_t section_len(int s) const { return lens_[s]; }
  std::span<const uint8_t> image() const { return {base_, len_}; }
  uint64_t image_end() const { return end_; }

  // Per-entry reads.
  uint32_t entry_name(uint32_t e) const;
  uint8_t entry_flags(uint32_t e) const;
  uint32_t entry_size_code(uint32_t e) const;
  uint64_t entry_size(uint32_t e) const { return size_bytes(entry_size_code(e)); }
  uint32_t entry_mtime(uint32_t e) const;
  // Folder ordinal of the entry's parent (0, the root, for the root).
  uint32_t parent_dir(uint32_t e) const;
  // Entry id of the entry's parent folder (0 for the root).
  uint32_t parent(uint32_t e) const { return dir_entry(parent_dir(e)); }

  // Per-folder reads (by folder ordinal).
  uint32_t dir_entry(uint64_t o) const;
  uint32_t dir_first(uint64_t o) const;
  uint32_t dir_len(uint64_t o) const;
  uint32_t dir_end(uint64_t o) const;
  int8_t dir_prior(uint64_t o) const;
  uint32_t dir_parent(uint64_t o) const;
  // Children of a listed folder: [first, end).
  std::pair<uint32_t, uint32_t> children(uint64_t o) const {
    const uint32_t f = dir_first(o);
    return {f, f + dir_len(o)};
  }
  // Number of listed folders whose entry id is below e.
  uint64_t dirs_before(uint64_t e) const;
  // Folder ordinal of a listed folder entry, or nothing.
  std::optional<uint32_t> dir_of(uint32_t e) const;

  // Per-name reads (by name id).
  Name uname(uint64_t name_id) const;
  std::pair<uint64_t, uint64_t> name_span(uint64_t name_id) const;  // [start, end) in name_bytes
  uint32_t name_run(uint64_t k) const;  // entries with name id below k
  uint32_t name_entry(uint64_t pos) const;
  int8_t name_prior(uint64_t name_id) const;
  uint32_t name_info(uint64_t name_id) const;
  uint8_t name_slot(uint64_t name_id) const;
  std::span<const uint8_t, 16> slot_key(unsigned slot) const;
  bool name_feature(uint64_t name_id, int f) const;
  const uint64_t* feature_row(int f) const;  // N words
  uint64_t feature_words() const { return (c_.name_count + 63) / 64; }

  // Entry blocks: (largest size code, smallest mtime, largest mtime, kinds).
  std::array<uint32_t, 4> entry_block(uint64_t j) const;

  // Full path of an entry ("/" for the root).
  void path(uint32_t e, std::string& out) const;
  std::string path(uint32_t e) const {
    std::string s;
    path(e, s);
    return s;
  }
  // Entry of a path: exact byte match per component first, then the first
  // child equal ignoring ASCII case.
  std::optional<uint32_t> lookup(std::string_view path) const { return find(path, true); }
  // Entry of a path, matching every component byte for byte. On a
  // case-sensitive disk this is the only lookup that may decide what an
  // event or an edit touches.
  std::optional<uint32_t> lookup_exact(std::string_view path) const { return find(path, false); }

  // Derived orders (computed once, thread-safe).
  const ClassCounts& counts() const;
  int8_t top_prior() const;
  const ByKey& by_key() const;
  const MemoPlan& memo_plan() const;

 private:
  Index() = default;
  const uint8_t* sec(int s) const { return base_ + start_[s]; }
  uint32_t runs_get(int s, uint64_t i) const;
  std::optional<uint32_t> find(std::string_view path, bool fold_case) const;
  bool runs_ok(int s, uint64_t n) const;

  const uint8_t* base_ = nullptr;
  uint64_t len_ = 0;
  Counts c_;
  Lens lens_{};
  std::array<uint64_t, SECTIONS> start_{};
  uint64_t end_ = 0;
  mutable std::atomic<uint64_t> event_id_{0};
  uint32_t built_at_ = 0;

  mutable std::once_flag counts_once_, prior_once_, key_once_, plan_once_;
  mutable ClassCounts counts_{};
  mutable int8_t top_prior_ = 0;
  mutable std::unique_ptr<ByKey> by_key_;
  mutable std::unique_ptr<MemoPlan> plan_;

  friend class Builder;
};

// Reads up to `n` bytes from the start of the file at `path` (no link
// followed), repeating interrupted reads: the count read, or nothing when the
// file cannot be opened.
std::optional<size_t> read_head(const std::string& path, void* buf, size_t n);

// The checksum file beside a file ("<16 lower-case hex digits>\n"), or
// nothing when it is missing, unreadable or malformed.
std::optional<uint64_t> read_sum(const std::string& file);

// Bit width of x: 0 for 0.
inline uint64_t width(uint64_t x) { return x == 0 ? 0 : 64 - static_cast<uint64_t>(__builtin_clzll(x)); }

}  // namespace trawl::index

#endif  // VESK_TRAWL_INDEX_H_
