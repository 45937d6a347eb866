/*
 * Keeps posted notifications in memory in the order they arrive; posted() returns a copy taken
 * under the same mutex.
 */
#include "platform/notifications.h"

namespace vesk::platform {

void FakeNotifications::post(const std::string& app, const std::string& summary, const std::string& body) {
  std::lock_guard lock(m_mutex);
  m_posted.push_back({app, summary, body});
}

std::vector<FakeNotifications::Posted> FakeNotifications::posted() const {
  std::lock_guard lock(m_mutex);
  return m_posted;
}

}  // namespace vesk::platform
