#include "query/rows.h"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include <oneapi/tbb/task_scheduler_observer.h>

namespace trawl::query {

namespace {

// Names each thread of the search pool as it joins.
class Naming : public tbb::task_scheduler_observer {
 public:
  explicit Naming(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
  void on_scheduler_entry(bool) override {
    const int i = tbb::this_task_arena::current_thread_index();
    char name[32];
    std::snprintf(name, sizeof name, "trawl-search-%d", i < 0 ? 0 : i);
    name[15] = '\0';  // the kernel keeps 15 bytes of a thread's name
    pthread_setname_np(pthread_self(), name);
  }
};

}  // namespace

tbb::task_arena& search_pool() {
  struct Pool {
    tbb::task_arena arena;
    std::unique_ptr<Naming> naming;
    Pool() {
      arena.initialize();
      naming = std::make_unique<Naming>(arena);
    }
  };
  // Kept for the rest of the process: a search never pays for threads.
  static Pool* pool = new Pool();
  return pool->arena;
}

std::vector<Row> to_rows(const live::Live& live, const std::vector<Hit>& hits) {
  const index::Index& idx = live.index();
  std::vector<Row> rows;
  rows.reserve(hits.size());
  std::string scratch;
  for (const auto& h : hits) {
    Row r;
    r.score = h.score;
    if (h.path) {
      r.path = *h.path;
      if (auto it = live.overlay().find(*h.path); it != live.overlay().end()) {
        r.size = it->second.size;
        r.mtime = it->second.mtime;
        r.flags = it->second.flags;
      }
    } else {
      idx.path(h.id, scratch);
      r.path.assign(scratch.data(), scratch.size());
      r.flags = idx.entry_flags(h.id);
      r.mtime = idx.entry_mtime(h.id);
      r.size = index::size_bytes(idx.entry_size_code(h.id));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<Row> search(const Query& q, const live::Live& live) {
  std::vector<Row> rows;
  auto run = [&] { rows = to_rows(live, Searcher(live).search(q)); };
  // Runs directly when the caller already is a thread of the pool.
  search_pool().execute(run);
  return rows;
}

}  // namespace trawl::query
