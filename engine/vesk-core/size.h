// size: how much disk space a path occupies.
//
// Contract of dir_size():
//  - Allocated space (st_blocks * 512, saturating), not file lengths: sparse
//    files count what they really hold.
//  - Never follows a symbolic link; a link counts its own blocks, even when
//    it is the starting path and points to a folder. Below the starting
//    folder every folder is opened relative to its parent's descriptor
//    without following a link, so a folder swapped for a link mid-walk is
//    passed over, never walked through.
//  - Folders' own blocks are never counted. A folder reached twice (same
//    st_dev and st_ino) is walked once; a file with two or more hard links
//    counts once per walk.
//  - Folders that cannot be listed are passed over; `denied` says that one
//    of them was refused for lack of permission (EACCES or EPERM).
//  - A walk stopped by its budget returns what it counted so far, unmarked.
//  - Without a budget the result is exactly that of a sequential walk, even
//    though large trees are walked by several threads inside the call.
//    Nothing is left running after the return.
//
// Thread safety: no shared state; any number of walks may run at once.
#ifndef VESK_CORE_SIZE_H_
#define VESK_CORE_SIZE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

struct SizeResult {
  uint64_t bytes = 0;   // allocated bytes
  bool denied = false;  // some folder inside could not be listed: EACCES/EPERM
};

// `budget`: nullopt for no time limit. The budget is tested (strictly
// greater than) before each folder is read.
SizeResult dir_size(std::string_view path,
                    std::optional<std::chrono::nanoseconds> budget = std::nullopt);

// Only the calling thread, no helpers: the reference the parallel walk must
// equal, kept for tests and the benchmark.
SizeResult dir_size_sequential(std::string_view path,
                               std::optional<std::chrono::nanoseconds> budget = std::nullopt);

}  // namespace vesk

#endif  // VESK_CORE_SIZE_H_
