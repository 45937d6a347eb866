/*
 * Recycles memory blocks through thread-local linked lists, one per size class, and sets up the
 * search pool. On each entry into the pool a thread registers, then drains its lists if a drain
 * was requested since it last looked. Threads share just the registration count and the request
 * counter, both atomic.
 */
#include "alloc.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <oneapi/tbb/task_scheduler_observer.h>

namespace trawl::alloc {

std::atomic<uint32_t> THREADS{0};

namespace {

std::atomic<uint64_t> drain_requests{0};

// Runs the exit step when a registered thread ends.
struct Exit {
  ~Exit() {
    Lists& l = lists();
    if (l.registered) {
      l.registered = false;
      THREADS.fetch_sub(1);
    }
    l.drain();
  }
};

thread_local Lists FREE;

}  // namespace

Lists& lists() { return FREE; }

void* Lists::take(int k) {
  void* b = heads[k];
  if (!b) return nullptr;
  // A free block's first bytes hold the pointer to the next one, so the list needs no separate
  // nodes.
  heads[k] = *static_cast<void**>(b);
  --counts[k];
  bytes -= uint64_t{16} << k;
  return b;
}

void Lists::give(int k, void* block) {
  *static_cast<void**>(block) = heads[k];
  heads[k] = block;
  ++counts[k];
  bytes += uint64_t{16} << k;
}

void Lists::drain() {
  for (int k = 0; k < CLASSES; ++k) {
    while (void* b = take(k)) std::free(b);
  }
}

bool register_thread() {
  Lists& l = lists();
  if (l.registered) return true;
  // fetch_add returns the count before this call: the 64th thread sees 63 and stays, the 65th sees
  // 64 and backs out.
  if (THREADS.fetch_add(1) >= MAX_THREADS) {
    THREADS.fetch_sub(1);
    return false;
  }
  // Constructed when control first gets here, so a thread refused above has no exit step.
  thread_local Exit exit_step;
  (void)exit_step;
  l.registered = true;
  return true;
}

void request_drain() { drain_requests.fetch_add(1); }

void drain_if_requested() {
  Lists& l = lists();
  const uint64_t want = drain_requests.load();
  if (l.drained_at != want) {
    // Storing the latest count lets several requests cost one drain.
    l.drained_at = want;
    l.drain();
  }
}

}  // namespace trawl::alloc

namespace trawl::engine {

namespace {

class Join final : public tbb::task_scheduler_observer {
 public:
  explicit Join(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
  void on_scheduler_entry(bool) override {
    // Thread names hold 15 bytes: beyond index 99 the number is cut short.
    char name[32];
    std::snprintf(name, sizeof name, "trawl-search-%d", tbb::this_task_arena::current_thread_index());
    name[15] = '\0';
    pthread_setname_np(pthread_self(), name);
    alloc::register_thread();
    alloc::drain_if_requested();
  }
};

}  // namespace

tbb::task_arena& pool() {
  // A function-local static: created once however many threads ask first.
  struct Pool {
    // Declared before join, so it exists when the observer attaches and outlives it.
    tbb::task_arena arena;  // one thread per logical processor
    Join join{arena};
    Pool() { arena.initialize(); }
  };
  static Pool p;
  return p.arena;
}

}  // namespace trawl::engine
