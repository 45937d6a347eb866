// The content lock: one process-wide mutex over the skip file's path (set
// each time the content store opens) and the skip list the wanted-file
// listing saw last. It is never taken while the ignore-file cache's mutex is
// held, nor the other way round.
#ifndef TRAWL_CONTENT_LOCK_H_
#define TRAWL_CONTENT_LOCK_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trawl::content {

struct ContentLock {
  std::mutex mu;
  std::optional<std::string> skip_path;  // raw path bytes; none until a store opened
  std::vector<std::string> last_skip;    // the skip list `wants` saw last
};

ContentLock& content_lock();

}  // namespace trawl::content

#endif  // TRAWL_CONTENT_LOCK_H_
