// Per-thread free lists of recycled memory blocks for the search threads,
// and the process-wide search pool they belong to.
//
// Contract:
//  - Each thread has its own Lists (thread-local); only that thread touches
//    them, so they take no lock. Class k holds blocks of 16 << k bytes
//    (16 .. 65,536).
//  - At most MAX_THREADS threads register their lists at once; a thread that
//    registered drains them when it ends.
//  - request_drain() asks every registered thread to drain at its next
//    entry into the search pool, without waiting for it.
#ifndef VESK_TRAWL_ALLOC_H_
#define VESK_TRAWL_ALLOC_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <malloc.h>
#include <oneapi/tbb/task_arena.h>

namespace trawl::alloc {

// Hands the C library's free pages back to the system. Under
// AddressSanitizer the C library's allocator is not the one in use and its
// arenas were never set up: trimming them faults, so nothing is trimmed.
inline void give_back_free_pages() {
#if defined(__SANITIZE_ADDRESS__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return;
#else
  malloc_trim(0);
#endif
#else
  malloc_trim(0);
#endif
}

constexpr int CLASSES = 13;
constexpr uint32_t MAX_THREADS = 64;

struct Lists {
  uint64_t bytes = 0;
  void* heads[CLASSES] = {};
  uint16_t counts[CLASSES] = {};
  bool registered = false;
  uint64_t drained_at = 0;  // drain requests seen

  // Takes a block of class k, or nothing when the list is empty.
  void* take(int k);
  // Keeps a block of class k for reuse.
  void give(int k, void* block);
  // Frees every block on the lists.
  void drain();
};

// The calling thread's lists.
Lists& lists();
// Registers the calling thread's lists (once); false when MAX_THREADS
// threads are registered already.
bool register_thread();
// Threads registered right now.
extern std::atomic<uint32_t> THREADS;

void request_drain();
// Drains the calling thread's lists when a drain was requested since its
// last one.
void drain_if_requested();

}  // namespace trawl::alloc

namespace trawl::engine {
// The process-wide search pool: one thread per logical processor, created on
// first use (once, whatever the number of callers); its threads are named
// "trawl-search-<n>" and register their allocation lists when they join.
tbb::task_arena& pool();
}  // namespace trawl::engine

#endif  // VESK_TRAWL_ALLOC_H_
