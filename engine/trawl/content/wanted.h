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
//  - Each folder's files come as the content store's document list (Docs),
//    its paths in one buffer reserved up front, sorted.
#ifndef TRAWL_CONTENT_WANTED_H_
#define TRAWL_CONTENT_WANTED_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/scope.h"
#include "content/segment.h"

namespace trawl::live {
class Live;
}

namespace trawl::content {

// `candidates`: folders whose own entries may have changed (listed deep only
// when their ".git", ".gitignore" or ".ignore" changed); `forced`: folders to
// list whole. The result is in order of folder bytes, then shallow first.
std::vector<Wanted> wants(const live::Live& live, const std::string& root, const std::vector<std::string>& candidates,
                          const std::vector<std::string>& forced);

}  // namespace trawl::content

#endif  // TRAWL_CONTENT_WANTED_H_
