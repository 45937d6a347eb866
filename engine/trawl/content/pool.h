// The content index's work pool: a fixed set of Vesk's own threads that
// build and merge segments.
//
// Contract:
//  - `run(n, body)` calls body(0) .. body(n - 1), each once, on the pool's
//    threads and on the calling thread, and returns when all have returned.
//    The caller takes tasks itself, so a task may call `run` on the same
//    pool without waiting for a thread that will never come.
//  - The start handler runs first on every pool thread (its priority and I/O
//    policy are set there), and the constructor returns once it has run on
//    all of them, so no task ever runs on a thread not yet set up.
//  - Destroying the pool waits for its threads; no `run` may be in progress.
#ifndef VESK_TRAWL_CONTENT_POOL_H_
#define VESK_TRAWL_CONTENT_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trawl::content {

class Pool {
 public:
  explicit Pool(unsigned threads, std::function<void()> on_start = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void run(size_t tasks, const std::function<void(size_t)>& body);
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Job;
  void work();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace trawl::content

#endif  // VESK_TRAWL_CONTENT_POOL_H_
