// Segment files of the content index: writing one ("seg-NNNNNN.twc" with
// its checksum "seg-NNNNNN.sum"), loading it read-only, and reading its
// documents' paths, its folder queries, its terms and its posting lists.
//
// Layout (all integers little-endian): a 4096-byte header page ("TWCSEG16",
// then D, K, F, G, B, C, H as u64), then twenty sections, each at the next
// multiple of 64: term block table, term stream, postings area, path block
// table, path area, size, mtime, path order, rank, rank order, key,
// rank-order keys, sorted keys, key order, slot key, slot owner, slot hash,
// hash order, filter offsets, filter words. The file ends zero-filled at a
// multiple of 64.
//
// Contract:
//  - A segment file is never changed once renamed into place; deleted
//    documents go to the companion dead marker "seg-NNNNNN.dead", written
//    (all clear) with the segment and checksummed like it: a segment whose
//    marker is missing or damaged does not load, so a lost marker never
//    reads as fewer or more deletions.
//  - `Segment::load` trusts nothing: it refuses a file whose checksum is
//    missing or wrong (checked once per file identity in a process), whose
//    layout is short, whose tables point outside their sections or whose
//    columns hold numbers beyond D or C. A loaded segment can therefore be
//    read anywhere without leaving its mapping.
//  - Files are written 0600 and opened without following links.
//  - A loaded `Segment` is read by many threads at once; its dead bitmap,
//    live count and reference counters change only under the store's write
//    lock.
#ifndef VESK_TRAWL_CONTENT_SEGMENT_H_
#define VESK_TRAWL_CONTENT_SEGMENT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/codec.h"

namespace trawl::content {

struct Dedup;

constexpr char MAGIC[9] = "TWCSEG16";
constexpr uint64_t HEADER_BYTES = 4096;

enum Section : int {
  TERM_BLOCKS,
  TERM_STREAM,
  POSTINGS,
  PATH_BLOCKS,
  PATH_AREA,
  SIZES,
  MTIMES,
  PATH_ORDER,
  RANKS,
  RANK_ORDER,
  KEYS,
  RANK_KEYS,
  SORTED_KEYS,
  KEY_ORDER,
  SLOT_KEYS,
  SLOT_OWNERS,
  SLOT_HASHES,
  HASH_ORDER,
  FILTER_OFFSETS,
  FILTER_WORDS,
  SECTIONS
};

// "seg-" + number in at least six digits + extension ("twc", "dead", ...).
std::string seg_name(uint64_t number, std::string_view ext);

// Writer inputs. The writer only borrows them.
struct DocRecord {
  std::string_view path;
  uint64_t size = 0;
  uint32_t mtime = 0;
  uint32_t key = NO_KEY;
  int8_t rank = 0;
};
struct SlotRecord {
  std::span<const uint64_t> words;  // its Bloom filter
  uint64_t hash = 0;
  uint32_t key = 0;
  uint32_t owner = NONE;  // document of the segment that owns the content
};

// A read-only file mapping shared by a segment and the views that outlive
// it in the store.
struct Mapping {
  const uint8_t* base = nullptr;
  size_t len = 0;
  int guard = -1;  // its slot in the guard table (content/guard.h)
  uint64_t dev = 0, ino = 0;
  // A read met a page the file no longer holds (it shrank while mapped).
  bool faulted() const;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();
};

struct KeyRun {
  uint32_t slot = 0;  // first slot
  uint32_t key = 0;   // its key
  uint32_t len = 0;   // slots slot .. slot + len - 1 hold keys key .. key + len - 1
};

struct TermEntry {
  uint32_t key = 0;
  uint8_t kind = 0;
  const uint8_t* bytes = nullptr;  // the list inside the postings area
  size_t len = 0;
};

class Segment;

// Decodes front-coded paths entry by entry.
class PathReader {
 public:
  PathReader() = default;
  PathReader(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}
  // Reads the next entry and keeps it pending; returns its suffix.
  std::string_view read();
  // Makes the current path the path of the last entry read.
  void build();
  const std::string& current() const { return cur_; }
  // A damaged path area was met (an entry cut short, a 17th pending entry,
  // a prefix longer than the path before it).
  bool bad() const { return bad_; }
  void restart(const uint8_t* at, const uint8_t* end) {
    at_ = at;
    end_ = end;
    count_ = 0;
  }

 private:
  struct Pending {
    uint32_t prefix;
    std::string_view suffix;
  };
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  std::string cur_;
  std::array<Pending, 16> pending_{};
  unsigned count_ = 0;
  bool bad_ = false;
};

// Sequential or random path access on one segment at a time.
class PathCursor {
 public:
  // The path of document `doc` (below D) of `seg`.
  const std::string& read_to(const Segment& seg, uint32_t doc);
  bool bad() const { return reader_.bad(); }

 private:
  PathReader reader_;
  const Segment* seg_ = nullptr;
  uint64_t read_ = 0;
};

// Iterates terms from a term number (0 or a multiple of 32).
class TermIter {
 public:
  TermIter(const Segment& seg, uint64_t term);
  // The next term, or false after the last (or on a damaged stream).
  bool next(TermEntry& e);
  uint64_t term() const { return term_; }

 private:
  const Segment* seg_;
  uint64_t term_;
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t post_ = 0;
  uint32_t prev_ = 0;
};

class Segment {
 public:
  // Loads "seg-NNNNNN.twc" of `dir` and its dead marker; nothing when the
  // file is missing, not regular, damaged or its checksum does not match.
  static std::unique_ptr<Segment> load(const std::string& dir, uint64_t number);
  // The checks under the checksum, on a mapping: layout, tables, columns,
  // and with `deep` every path and posting list. No dead marker is read.
  static std::unique_ptr<Segment> from_map(std::shared_ptr<const Mapping> map, uint64_t number, bool deep);

  uint64_t number = 0;
  uint64_t D = 0, K = 0, F = 0, G = 0, B = 0, C = 0, H = 0;
  std::array<uint64_t, SECTIONS> off{};
  std::shared_ptr<const Mapping> map;

  std::vector<uint64_t> dead;  // ceil(D/64) words, a set bit is a deleted document
  uint64_t live = 0;
  std::vector<std::vector<uint64_t>> planes;  // reference counters, bit-sliced
  uint64_t counter_width = 0;
  std::vector<KeyRun> runs;
  std::string first_path, last_path;

  // Columns.
  const uint8_t* at(Section s) const { return map->base + off[s]; }
  uint32_t u32(Section s, uint64_t i) const { return load32(at(s) + 4 * i); }
  uint32_t size_of(uint32_t d) const { return u32(SIZES, d); }
  uint32_t mtime_of(uint32_t d) const { return u32(MTIMES, d); }
  int8_t rank_of(uint32_t d) const { return static_cast<int8_t>(at(RANKS)[d]); }
  uint32_t key_of(uint32_t d) const { return u32(KEYS, d); }
  uint32_t path_order(uint64_t i) const { return u32(PATH_ORDER, i); }
  uint32_t rank_order(uint64_t i) const { return u32(RANK_ORDER, i); }
  uint32_t key_order(uint64_t i) const { return u32(KEY_ORDER, i); }
  uint32_t slot_key(uint32_t s) const { return u32(SLOT_KEYS, s); }
  uint32_t slot_owner(uint32_t s) const { return u32(SLOT_OWNERS, s); }
  uint64_t slot_hash(uint32_t s) const { return load64(at(SLOT_HASHES) + 8 * static_cast<uint64_t>(s)); }
  uint32_t hash_order(uint64_t i) const { return u32(HASH_ORDER, i); }
  uint32_t filter_offset(uint64_t i) const { return u32(FILTER_OFFSETS, i); }
  std::span<const uint64_t> filter(uint32_t s) const {
    const uint32_t a = filter_offset(s), b = filter_offset(s + 1);
    return {reinterpret_cast<const uint64_t*>(at(FILTER_WORDS)) + a, static_cast<size_t>(b - a)};
  }
  bool is_dead(uint64_t d) const { return (dead[d / 64] >> (d % 64)) & 1; }
  uint64_t file_bytes() const { return map->len; }
  // The slot's reference counter is not 0.
  bool referenced(uint32_t s) const;

  std::string path(uint32_t doc) const;
  // Live documents whose path is `prefix` + a name without '/', in path order.
  std::vector<uint32_t> direct_children(std::string_view prefix) const;
  // Positions [start, end) of the path order whose paths start with prefix.
  std::pair<uint64_t, uint64_t> prefix_run(std::string_view prefix) const;
  TermIter entries_from(uint64_t term) const { return TermIter(*this, term); }
  // The first term number whose key is at least `key` (K when none).
  uint64_t seek(uint32_t key) const;
  // The entry of `key`, when the segment holds it.
  std::optional<TermEntry> find_term(uint32_t key) const;
  ListView list_of(const TermEntry& e) const {
    return content::list_of(static_cast<uint32_t>(C), e.kind, e.bytes, e.len);
  }

 private:
  friend class PathCursor;
  friend class TermIter;
  bool check(bool deep);
  uint64_t lower_bound(std::string_view key, uint64_t from, PathCursor& cur) const;
};

// Writes the segment, its checksum, renames it into place and loads it.
// Nothing when both lists are empty or any step fails.
std::unique_ptr<Segment> write_segment(const std::string& dir, uint64_t number, std::span<const DocRecord> docs,
                                       std::span<const SlotRecord> slots, std::vector<Postings> chunks);

// Forgets which segment files this process has verified (tests).
void forget_verified();

// The bytes of a dead marker: the bitmap's words, then their XXH3-64 seeded
// with the segment's number (so that one segment's marker does not pass for
// another's).
std::string dead_marker(uint64_t number, std::span<const uint64_t> words);

// Files wanted in a folder, or the changed-file list: paths back to back in
// one buffer (heap, or an anonymous mapping fixed in advance) and entries.
struct DocEntry {
  uint32_t off = 0;
  uint32_t len = 0;
  uint64_t size = 0;
  uint32_t mtime = 0;
};
class Docs {
 public:
  Docs() = default;
  ~Docs();
  Docs(Docs&& o) noexcept;
  Docs& operator=(Docs&& o) noexcept;
  Docs(const Docs&) = delete;
  Docs& operator=(const Docs&) = delete;

  // Fixes the path storage at `bytes`: an anonymous mapping from 1 MiB on
  // (the heap when mapping fails), the heap below.
  void reserve_paths(size_t bytes);
  void push(std::string_view path, uint64_t size, uint32_t mtime);
  // Sorts by path bytes; of entries with one path the one pushed first stays.
  void sort();
  // (found, index of the first entry not below path), on a sorted list.
  std::pair<bool, size_t> find(std::string_view path) const;
  std::string_view path(size_t i) const { return {data() + entries_[i].off, entries_[i].len}; }
  const DocEntry& operator[](size_t i) const { return entries_[i]; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<DocEntry>& entries() const { return entries_; }

  // The pass's deduplication context, set once by the change test.
  std::shared_ptr<Dedup> dedup;

 private:
  const char* data() const { return mapped_ ? mapped_ : heap_.data(); }
  void release();
  std::string heap_;
  char* mapped_ = nullptr;
  size_t mapped_cap_ = 0;
  size_t mapped_len_ = 0;
  std::vector<DocEntry> entries_;
};

// One wanted folder: its files now, its whole subtree (`deep`) or only its
// direct children.
struct Wanted {
  std::string folder;
  bool deep = false;
  Docs docs;  // sorted
};

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_SEGMENT_H_
