// The content thread "trawl-content" and its sync pass: the owner engine
// keeps the content index of the home folder current from the folder
// listing's early listings, one full pass once the name index is
// installed, and then the folders the apply loop names, each synced once it
// has been quiet for two seconds.
//
// Contract:
//  - Only the owner runs the thread (start_content, once per engine); it is
//    the content store's only writer. Segments are built with no store lock
//    and merged under the read lock; the write lock is held only for the
//    change test, taking a segment number, adding a segment and installing
//    a merge.
//  - The engine's end closes the request channel and sets `stopping`: the
//    thread ends after the batch or merge it is running, and the engine
//    joins it (and with it the thread's pools) before it lets go of
//    "daemon.lock".
//  - Priorities: the thread and the content pool run as utility (nice 10,
//    best-effort I/O level 7); the thread lowers itself only after its
//    first full pass, whose own pool keeps the caller's priority.
//  - Instants come from the engine's clock, so the debounce can be driven
//    by tests without waiting.
#ifndef VESK_TRAWL_SYNC_H_
#define VESK_TRAWL_SYNC_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/pool.h"
#include "content/segment.h"
#include "engine.h"

namespace trawl::engine {

// Quality-of-service classes as Linux can have them: utility lowers the
// calling thread's CPU and I/O priority; user-initiated leaves it as it is.
enum class Qos { utility, user_initiated };
void set_qos(Qos qos);
// The start handler of a content work pool's threads.
std::function<void()> content_pool(Qos qos);

// A batch closes before the file that finds it holding this much.
constexpr uint64_t BATCH_BYTES = 1ull << 26;
// Passes that changed more files than this are logged.
constexpr size_t LOG_FILES_OVER = 100;

// The changed-file list cut into consecutive [start, end) batches.
std::vector<std::pair<size_t, size_t>> cut_batches(const content::Docs& changed);

// Brings the content store up to date for `wanted`: the change test, new
// segments in batches, merges while the policy finds some, a log line for
// large passes.
void sync_wants(Shared& sh, content::Pool& pool, std::vector<content::Wanted> wanted);

// Lists the wanted files of `candidates` and `forced` from the installed
// name index and syncs them; nothing while no index is installed.
void sync(Shared& sh, content::Pool& pool, const std::string& root, const std::vector<std::string>& candidates,
          const std::vector<std::string>& forced);

// Starts "trawl-content" with the parked request receiver; a second call
// does nothing.
void start_content(const std::shared_ptr<Shared>& sh);

// The thread's pending folders: a folder is synced once no request has
// named it for two whole seconds, or 300 s after the first request that
// is still pending named it.
class Debounce {
 public:
  using Clk = std::chrono::steady_clock;
  explicit Debounce(std::string home) : home_(std::move(home)) {}
  // Records the request's folders that lie in the content scope (and forced
  // folders above the home folder, which stand for it).
  void add(const ContentRequest& req, Clk::time_point now);
  // Takes out the folders that are due: (candidates, forced).
  ContentRequest take_ready(Clk::time_point now);
  // How long the thread may wait for the next request.
  Clk::duration wait() const;
  size_t size() const { return table_.size(); }

 private:
  std::string home_;
  // (folder, deep) -> (first, last request)
  std::map<std::pair<std::string, bool>, std::pair<Clk::time_point, Clk::time_point>> table_;
};

}  // namespace trawl::engine

#endif  // VESK_TRAWL_SYNC_H_
