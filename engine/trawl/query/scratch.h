// Memory for the arrays a search builds and drops again (the scored names of
// a query, their dense view, the folder memo): blocks of 4 KiB and more are
// kept for the next search instead of going back to the C library, which
// would return them to the system once a large table is freed and make the
// next search fault every page in again. Freeing a table thus costs a push
// per block, and the next table lands on pages already mapped.
//
// Contract:
//  - take() and give() may run on any thread at once (one mutex).
//  - A block given back holds at least the bytes asked for; its contents are
//    whatever the last user left.
//  - At most KEEP_BYTES stay kept; release() frees them all (the engine asks
//    for it once searching has paused for a minute).
#ifndef VESK_TRAWL_QUERY_SCRATCH_H_
#define VESK_TRAWL_QUERY_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace trawl::query::scratch {

constexpr size_t KEEP_BYTES = size_t{128} << 20;

void* take(size_t bytes);
void give(void* block, size_t bytes);
void release();
// Bytes kept right now.
size_t kept();

template <class T>
struct Alloc {
  using value_type = T;
  Alloc() = default;
  template <class U>
  Alloc(const Alloc<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(take(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Alloc<U>&) const {
    return true;
  }
};

template <class T>
using Vec = std::vector<T, Alloc<T>>;

}  // namespace trawl::query::scratch

#endif  // VESK_TRAWL_QUERY_SCRATCH_H_
