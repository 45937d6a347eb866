#include "content/pool.h"

#include <atomic>

namespace trawl::content {

struct Pool::Job {
  const std::function<void(size_t)>* body = nullptr;
  size_t tasks = 0;
  std::atomic<size_t> next{0};
  size_t done = 0;  // guarded by the pool's mutex
  std::condition_variable finished;

  // Runs tasks until none is left to take; returns how many it ran.
  size_t drain() {
    size_t ran = 0;
    for (size_t t; (t = next.fetch_add(1)) < tasks; ++ran) (*body)(t);
    return ran;
  }
};

Pool::Pool(unsigned threads, std::function<void()> on_start) {
  unsigned ready = 0;
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, on_start, &ready] {
      if (on_start) on_start();
      {
        std::lock_guard<std::mutex> g(mu_);
        ++ready;
      }
      cv_.notify_all();
      work();
    });
  }
  // Every thread is set up before the first task can reach it.
  std::unique_lock<std::mutex> g(mu_);
  cv_.wait(g, [&] { return ready == threads; });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::work() {
  std::unique_lock<std::mutex> g(mu_);
  for (;;) {
    cv_.wait(g, [&] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = jobs_.front();
    if (job->next.load() >= job->tasks) {
      jobs_.pop_front();
      continue;
    }
    g.unlock();
    const size_t ran = job->drain();
    g.lock();
    job->done += ran;
    if (job->done == job->tasks) job->finished.notify_all();
  }
}

void Pool::run(size_t tasks, const std::function<void(size_t)>& body) {
  if (tasks == 0) return;
  auto job = std::make_shared<Job>();
  job->body = &body;
  job->tasks = tasks;
  if (tasks > 1 && !threads_.empty()) {
    {
      std::lock_guard<std::mutex> g(mu_);
      jobs_.push_back(job);
    }
    cv_.notify_all();
  }
  const size_t ran = job->drain();
  std::unique_lock<std::mutex> g(mu_);
  job->done += ran;
  job->finished.wait(g, [&] { return job->done == job->tasks; });
  // Nobody takes from a finished job; leave the queue clean for the next.
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (*it == job) {
      jobs_.erase(it);
      break;
    }
  }
}

}  // namespace trawl::content
