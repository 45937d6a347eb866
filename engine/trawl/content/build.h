// Building content segments: turning a batch of changed files into one new
// segment, storing each distinct content once per index.
//
// Contract:
//  - `build_segment` runs on the work pool without the store lock; it reads
//    older segments only through the views of the pass's `Dedup`, which keep
//    their mappings alive on their own.
//  - Files are opened read-only, non-blocking, refusing a symbolic link
//    anywhere on their path; anything but a regular file, a file over
//    10 MiB, a file holding a zero byte or with overly long lines is still
//    recorded, without content (key NO_KEY, rank -128), so that it is not
//    read again until its size or time changes.
//  - Nothing here reports an error: a batch whose segment cannot be written
//    yields nothing and stays unindexed.
#ifndef VESK_TRAWL_CONTENT_BUILD_H_
#define VESK_TRAWL_CONTENT_BUILD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/pool.h"
#include "content/segment.h"

namespace trawl::content {

// Files longer than this are recorded without content.
constexpr uint64_t MAX_FILE_BYTES = 10u << 20;
// Contents shorter than this are not looked up in other segments or builds.
constexpr uint64_t SHARED_MIN_BYTES = 256;

// A 64-bit hash seeded once per process (in-memory maps only).
struct SeededHash {
  size_t operator()(uint64_t h) const;
};

// One pass's deduplication context, shared by all builds of the pass.
//
// A hash only finds candidates: two files share a content when their bytes
// are equal, which is checked against a file that holds the candidate (the
// 64-bit hash is no proof, and crafted text can collide it).
struct Dedup {
  struct View {
    std::shared_ptr<const Mapping> map;  // outlives the segment's place in the store
    uint64_t C = 0;
    uint64_t hashes = 0, order = 0, keys = 0;  // section offsets
  };
  std::vector<View> views;
  // Every segment of the store as the change test left it (its dead bitmap
  // included), to find the files that hold a candidate's content.
  std::vector<std::shared_ptr<const Segment>> holders;

  // A content built earlier in the pass: its key and the position of its
  // first file in the changed-file list.
  struct Built {
    uint32_t key = 0;
    size_t pos = 0;
  };
  std::mutex built_mu;
  std::unordered_map<uint64_t, std::vector<Built>, SeededHash> built;  // hash -> contents >= 256 bytes

  std::mutex keys_mu;
  std::vector<std::pair<uint32_t, uint32_t>> free;  // [start, end) ranges, ascending
  uint64_t fresh = 0;

  // The key of an older segment's slot, else of a content built earlier in
  // the pass, whose bytes are b[0, n) (`hash` is theirs; `files` is the
  // pass's changed-file list).
  std::optional<uint32_t> lookup(uint64_t hash, const uint8_t* b, size_t n, const Docs& files);
  // Takes n keys, in order; nothing when the key space is used up.
  std::optional<std::vector<uint32_t>> take_keys(size_t n);
};

// The 64-bit hash of a whole content (fixed: it is stored in segments).
uint64_t content_hash(const uint8_t* b, size_t n);

// The rank byte of a document with content at `path`.
int8_t rank_of(std::string_view path);

// Reads, tokenises and writes files [start, end) of the changed-file list
// as segment `number` of `dir`; nothing when the segment cannot be written.
std::unique_ptr<Segment> build_segment(const std::string& dir, uint64_t number, Docs& files, size_t start, size_t end,
                                       Pool& pool);

// The 257 key runs (trigram keys by first byte, then all symbol keys), each
// made by `body` on the pool, in run order.
constexpr size_t KEY_RUNS = 257;
std::vector<Postings> key_runs(Pool& pool, const std::function<void(size_t run, Postings& out)>& body);
// The key range [lo, hi) of run i.
std::pair<uint64_t, uint64_t> run_range(size_t i);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_BUILD_H_
