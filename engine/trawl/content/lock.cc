/*
 * Hands out the one process-wide content lock, built on first use.
 */
#include "content/lock.h"

namespace trawl::content {

ContentLock& content_lock() {
  static ContentLock lock;
  return lock;
}

}  // namespace trawl::content
