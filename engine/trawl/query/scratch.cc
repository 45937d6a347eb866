#include "query/scratch.h"

#include <cstdlib>
#include <mutex>

namespace trawl::query::scratch {

namespace {

// Blocks below 4 KiB come and go through malloc, which keeps them cheaply.
constexpr int SMALLEST = 12;
constexpr int CLASSES = 48 - SMALLEST;

struct Store {
  std::mutex mu;
  std::vector<void*> lists[CLASSES];
  size_t bytes = 0;
};

Store& store() {
  static Store* s = new Store;  // never destroyed: blocks may come back during exit
  return *s;
}

// Size class of a request: the smallest power of two holding it.
int class_of(size_t bytes) {
  int k = SMALLEST;
  while (k < 48 && (size_t{1} << k) < bytes) ++k;
  return k;
}

}  // namespace

void* take(size_t bytes) {
  if (bytes < (size_t{1} << SMALLEST)) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const int k = class_of(bytes);
  if (k >= 48) throw std::bad_alloc();
  {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    auto& list = s.lists[k - SMALLEST];
    if (!list.empty()) {
      void* p = list.back();
      list.pop_back();
      s.bytes -= size_t{1} << k;
      return p;
    }
  }
  void* p = std::malloc(size_t{1} << k);
  if (!p) throw std::bad_alloc();
  return p;
}

void give(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < (size_t{1} << SMALLEST)) {
    std::free(block);
    return;
  }
  const int k = class_of(bytes);
  {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.bytes + (size_t{1} << k) <= KEEP_BYTES) {
      try {
        s.lists[k - SMALLEST].push_back(block);
        s.bytes += size_t{1} << k;
        return;
      } catch (const std::bad_alloc&) {
        // No room to note it: free it below.
      }
    }
  }
  std::free(block);
}

void release() {
  std::vector<void*> all;
  {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& list : s.lists) {
      all.insert(all.end(), list.begin(), list.end());
      list.clear();
      list.shrink_to_fit();
    }
    s.bytes = 0;
  }
  for (void* p : all) std::free(p);
}

size_t kept() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.bytes;
}

}  // namespace trawl::query::scratch
