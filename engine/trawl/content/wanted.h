// The wanted-file listing: for the folders the content thread was asked
// about, the files the scope wants indexed now, each with its size and
// modification time, read from the live name index (never the disk).
//
// Contract:
//  - wants() runs on the calling thread over a live index that the caller
//    keeps alive and unchanged (it holds the engine's read lock); it reads
//    the index and never changes it.
//  - It takes the content lock once (to compare and store the skip list) and
//    the ignore-file cache's mutex once per candidate folder, never both.
//  - A FileList holds its paths in one buffer reserved up front: on the heap
//    below 1 MiB, in an anonymous mapping from there on.
//
// The content store takes a FileList as its document list (Docs): the
// entries have Docs' fields and order, and sort() and find() its rules.
#ifndef TRAWL_CONTENT_WANTED_H_
#define TRAWL_CONTENT_WANTED_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/scope.h"

namespace trawl::live {
class Live;
}

namespace trawl::content {

class FileList {
 public:
  struct Entry {
    uint32_t off = 0;  // of the path in the buffer
    uint32_t len = 0;
    uint64_t size = 0;
    uint32_t mtime = 0;
  };
  // Path storage from this size on is an anonymous mapping.
  static constexpr uint64_t MAP_FROM = 1048576;

  FileList() = default;
  // Reserves room for `path_bytes` bytes of paths in one piece.
  explicit FileList(uint64_t path_bytes);
  ~FileList();
  FileList(FileList&& o) noexcept;
  FileList& operator=(FileList&& o) noexcept;
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // Appends one file. A path that would not fit a mapped buffer, or lie
  // beyond 4 GiB of paths, is dropped (false).
  bool push(std::string_view path, uint64_t size, uint32_t mtime);
  // Stable sort by path bytes, then drops each entry whose path equals the
  // one kept before it (the first pushed stays).
  void sort();
  // On a sorted list: (path present, index of the first entry not below it).
  std::pair<bool, size_t> find(std::string_view path) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view path(size_t i) const { return {base() + entries_[i].off, entries_[i].len}; }
  // The filled part of the path buffer.
  std::string_view bytes() const { return {base(), used()}; }
  bool mapped() const { return map_ != nullptr; }

 private:
  const char* base() const { return map_ ? map_ : heap_.data(); }
  uint64_t used() const { return map_ ? map_used_ : heap_.size(); }
  void release();

  std::string heap_;
  char* map_ = nullptr;
  uint64_t map_cap_ = 0;
  uint64_t map_used_ = 0;
  std::vector<Entry> entries_;
};

// One folder's wanted files: its whole subtree when `deep`, else its direct
// children; sorted.
struct Wanted {
  std::string folder;
  bool deep = false;
  FileList docs;
};

// `candidates`: folders whose own entries may have changed (listed deep only
// when their ".git", ".gitignore" or ".ignore" changed); `forced`: folders to
// list whole. The result is in order of folder bytes, then shallow first.
std::vector<Wanted> wants(const live::Live& live, const std::string& root, const std::vector<std::string>& candidates,
                          const std::vector<std::string>& forced);

}  // namespace trawl::content

#endif  // TRAWL_CONTENT_WANTED_H_
