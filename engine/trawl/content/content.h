// The content store: the content folder ("manifest", the segment files,
// their checksums and dead markers) and, in memory, its loaded segments and
// the link tables that resolve a content key to the segment and slot that
// hold it.
//
// Contract:
//  - Nothing here reports an error: a failed read, write, rename or delete
//    is dropped, and the next pass repairs the state (unlisted segment files
//    are deleted when the owner opens the store; documents that are missing
//    or dead are indexed again).
//  - The store has no lock of its own. The engine keeps it behind a
//    readers-writer lock: `push`, `drop_segments`, `link`, `save_manifest`
//    and `diff` need the write side, everything else the read side.
//  - Only the owner of the index folder writes the folder (`open`); every
//    other process uses `open_shared`, which creates, deletes and writes
//    nothing. The folder is 0700, its files 0600, opened without following
//    links.
#ifndef VESK_TRAWL_CONTENT_CONTENT_H_
#define VESK_TRAWL_CONTENT_CONTENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/segment.h"

namespace trawl::content {

// Keys key .. key + len - 1 are held by slots slot .. slot + len - 1 of
// segment `seg`.
struct Run {
  uint32_t key = 0;
  uint32_t len = 0;
  uint32_t seg = 0;
  uint32_t slot = 0;
  bool operator<(const Run& o) const {
    if (key != o.key) return key < o.key;
    if (len != o.len) return len < o.len;
    if (seg != o.seg) return seg < o.seg;
    return slot < o.slot;
  }
};

// Documents whose content lies in one of a segment's slots without being
// that slot's owner.
struct Aliases {
  std::vector<uint32_t> slots;   // ascending, each once
  std::vector<uint32_t> starts;  // first index in docs of each slot
  std::vector<uint32_t> docs;    // global document numbers
};

struct Ref {
  uint32_t seg = 0;
  uint32_t count = 0;
  bool operator==(const Ref&) const = default;
};

class Content {
 public:
  // The owner: prepares the folder, loads, deletes stray "seg-" files and
  // marks dead the documents whose content key resolves nowhere.
  static std::unique_ptr<Content> open(const std::string& dir);
  // Any process: loads without touching the folder.
  static std::unique_ptr<Content> open_shared(const std::string& dir);

  void save_manifest() const;
  void push(std::unique_ptr<Segment> seg);
  std::vector<const Segment*> segments(std::span<const uint64_t> numbers) const;
  void drop_segments(std::span<const uint64_t> numbers);
  // Puts a merged segment at `pos` of the store order (no relink).
  void insert(size_t pos, std::unique_ptr<Segment> seg);
  void link();
  void link_docs(size_t first);
  // The change test: marks documents of changed and vanished files dead and
  // returns the files to index (with the pass's `Dedup` when not empty).
  Docs diff(std::vector<Wanted>& wanted);

  // The owner's check before each pass: drops the segments whose file
  // shrank under its mapping (or lost pages to a read already) and writes
  // back dead markers found missing or changed. Returns the dropped
  // segments' numbers; their documents are indexed again by the pass.
  std::vector<uint64_t> repair();

  // The segments to merge next, in store order, or nothing (plan.cc).
  std::optional<std::vector<uint64_t>> merge_plan() const;
  // The folders of live documents whose file is gone, was modified at or
  // after `since` (seconds since 1970) or changed size; sorted, each once
  // (plan.cc).
  std::vector<std::string> changed_dirs(uint32_t since) const;

  // The run that holds `key`, or nullptr.
  const Run* run_of(uint32_t key) const;

  std::string dir;
  std::vector<std::unique_ptr<Segment>> segs;
  std::vector<Run> runs;
  std::vector<uint32_t> doc_base;
  std::vector<uint32_t> doc_blocks;
  std::vector<Aliases> aliases;
  std::vector<std::vector<Ref>> referenced_by;
  std::vector<std::vector<Ref>> references;
  uint64_t next_number = 1;

 private:
  void mark_dangling();
  void write_dead(Segment& seg) const;
};

// Adds one to slot `s`'s bit-sliced counter in `seg`.
void counter_add(Segment& seg, uint32_t s);
// Takes one from it (a counter at 0 stays 0).
void counter_sub(Segment& seg, uint32_t s);
// The counter's value (tests and the merge policy).
uint64_t counter_of(const Segment& seg, uint32_t s);

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_CONTENT_H_
