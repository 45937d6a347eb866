/*
 * Records holds and releases in memory under a mutex.
 */
#include "platform/keep_awake.h"

namespace vesk::platform {

std::uint32_t FakeKeepAwake::hold(const std::string& reason) {
  std::lock_guard lock(m_mutex);
  // Recorded before the refusal check, so refused requests are listed too.
  reasons.push_back(reason);
  if (refuse) return 0;
  const std::uint32_t id = m_next++;
  held.emplace(id, reason);
  return id;
}

void FakeKeepAwake::release(std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  ++releases;
  held.erase(id);
}

}  // namespace vesk::platform
