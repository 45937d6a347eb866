// Fan-out of numbered tasks over the current thread pool, and the best-k
// collection of u64 ranking keys that every index-wide strategy ends in.
//
// Contract: par_each returns one result per task, in task order; tasks claim
// indices from one shared counter, so results never depend on scheduling.
// An exception thrown by a task reaches the caller after all tasks ended.
#ifndef VESK_TRAWL_QUERY_PAR_H_
#define VESK_TRAWL_QUERY_PAR_H_

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace trawl::query {

// Threads of the pool the caller runs in.
inline size_t pool_threads() {
  const int n = tbb::this_task_arena::max_concurrency();
  return n > 0 ? static_cast<size_t>(n) : 1;
}

template <class Init, class Body>
auto par_each(size_t tasks, Init init, Body body) {
  using State = decltype(init());
  using R = decltype(body(std::declval<State&>(), size_t{0}));
  std::vector<std::optional<R>> slots(tasks);
  std::atomic<size_t> next{0};
  auto work = [&] {
    State st = init();
    for (;;) {
      const size_t t = next.fetch_add(1);
      if (t >= tasks) break;
      slots[t] = body(st, t);
    }
  };
  const size_t P = pool_threads();
  const size_t extra = tasks == 0 ? 0 : std::min(tasks - 1, P - 1);
  if (extra > 0) {
    tbb::task_group g;
    std::atomic<size_t> left{extra};
    // Extra jobs start one after another, each only while tasks remain, so a
    // small fan-out does not wake every thread.
    std::function<void()> job = [&] {
      if (next.load() >= tasks) return;
      if (left.fetch_sub(1) > 1) g.run(job);
      work();
    };
    g.run(job);
    try {
      work();
    } catch (...) {
      g.wait();
      throw;
    }
    g.wait();
  } else {
    work();
  }
  std::vector<R> out;
  out.reserve(tasks);
  for (auto& s : slots) {
    if (!s) std::abort();  // every task fills its slot
    out.push_back(std::move(*s));
  }
  return out;
}

// Ranking key: score with its sign bit flipped, then the plain-file bit, then
// the complement of the entry id's low 31 bits.
inline uint64_t entry_key(int32_t score, uint32_t id, bool file) {
  return ((static_cast<uint64_t>(static_cast<uint32_t>(score)) << 32) | (id & 0x7FFFFFFFu) |
          (file ? 0x80000000u : 0u)) ^
         0x800000007FFFFFFFull;
}
// Largest ranking key an entry of score s can have (s saturated to 32 bits).
inline uint64_t bound_key(int64_t s) {
  const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
  return (static_cast<uint64_t>(static_cast<uint32_t>(v) ^ 0x80000000u) << 32) | 0xFFFFFFFFull;
}
inline int32_t key_score(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u); }
inline uint32_t key_id(uint64_t key) { return static_cast<uint32_t>(~key) & 0x7FFFFFFFu; }

struct TopK {
  std::vector<uint64_t> keys;
  uint64_t k = 0;
  uint64_t floor = 0;

  TopK(uint64_t k_, uint64_t floor0) : k(k_), floor(k_ == 0 ? ~0ull : floor0) {}
  void push(uint64_t key) {
    if (key <= floor) return;
    keys.push_back(key);
    const uint64_t twice = k > UINT64_MAX / 2 ? UINT64_MAX : 2 * k;
    if (k <= UINT64_MAX / 2 && keys.size() >= std::max<uint64_t>(64, twice)) cut();
  }
  void cut() {
    if (keys.size() <= k) return;
    if (k == 1) {
      std::iter_swap(keys.begin(), std::max_element(keys.begin(), keys.end()));
    } else {
      std::nth_element(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(k - 1), keys.end(), std::greater<>());
    }
    keys.resize(k);
    floor = keys[k - 1];
  }
};

struct Hit {
  std::optional<std::string> path;  // overlay hits
  int32_t score = 0;
  uint32_t id = 0xFFFFFFFFu;
};

// Scores candidates [0, n) with `worker(start, end, top)`, which offers keys
// to a fresh TopK, and keeps the best k keys, decoded into index hits
// (unordered). `weight` is the work estimate that decides on a fan-out.
template <class Worker>
std::vector<Hit> top_k(uint64_t n, uint64_t weight, uint64_t k, uint64_t floor0, Worker worker) {
  std::vector<TopK> parts;
  auto run = [&](uint64_t a, uint64_t b) {
    TopK top(k, floor0);
    worker(a, b, top);
    top.cut();
    return top;
  };
  if (weight <= 4096) {
    parts.push_back(run(0, n));
  } else {
    const uint64_t P = pool_threads();
    const uint64_t T = std::min<uint64_t>(std::max<uint64_t>(n, 1), 4 * P);
    const uint64_t chunk = std::max<uint64_t>(1, (n + T - 1) / T);
    parts = par_each(
        T, [] { return 0; },
        [&](int&, size_t t) {
          return run(std::min<uint64_t>(t * chunk, n), std::min<uint64_t>(t * chunk + chunk, n));
        });
  }
  uint64_t bound = 0;
  for (const auto& p : parts) {
    if (p.keys.size() == k) bound = std::max(bound, p.floor);
  }
  std::vector<uint64_t> all;
  for (const auto& p : parts) {
    for (uint64_t key : p.keys) {
      if (key >= bound) all.push_back(key);
    }
  }
  if (all.size() > k) {
    if (k == 0) {
      all.clear();
    } else if (k == 1) {
      all = {*std::max_element(all.begin(), all.end())};
    } else {
      std::nth_element(all.begin(), all.begin() + static_cast<ptrdiff_t>(k - 1), all.end(), std::greater<>());
      all.resize(k);
    }
  }
  std::vector<Hit> hits;
  hits.reserve(all.size());
  for (uint64_t key : all) hits.push_back(Hit{std::nullopt, key_score(key), key_id(key)});
  return hits;
}

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_PAR_H_
