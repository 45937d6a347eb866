/*
 * Simulates running programs as a map from process id to executable path, and logs which were
 * asked to end and which were forced.
 */
#include "platform/running_copies.h"

namespace vesk::platform {
namespace {

bool isUnder(const std::string& exe, const std::string& path) {
  // The character after the prefix must be '/', so "/opt/app" covers "/opt/app/bin/x" but not
  // "/opt/apple/x".
  return exe == path || (exe.size() > path.size() && exe.compare(0, path.size(), path) == 0 && exe[path.size()] == '/');
}

}  // namespace

std::vector<int32_t> FakeRunningCopies::under(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  std::vector<int32_t> out;
  if (path.empty()) return out;
  for (const auto& [pid, exe] : m_running) {
    if (isUnder(exe, path)) out.push_back(pid);
  }
  return out;
}

// The first pass asks each matching process and removes those that are not stubborn; the second
// forces whatever is left. The timeout is ignored, so nothing waits.
void FakeRunningCopies::end(const std::vector<int32_t>& pids, const std::string& path, std::chrono::milliseconds) {
  std::lock_guard lock(m_mutex);
  for (int32_t pid : pids) {
    auto it = m_running.find(pid);
    if (it == m_running.end() || !isUnder(it->second, path)) continue;
    m_asked.push_back(pid);
    if (m_stubborn.count(pid) == 0) m_running.erase(it);
  }
  for (int32_t pid : pids) {
    auto it = m_running.find(pid);
    if (it == m_running.end() || !isUnder(it->second, path)) continue;
    m_forced.push_back(pid);
    m_running.erase(it);
  }
}

void FakeRunningCopies::run(int32_t pid, std::string executable, bool stubborn) {
  std::lock_guard lock(m_mutex);
  m_running[pid] = std::move(executable);
  if (stubborn) m_stubborn.insert(pid);
}

std::vector<int32_t> FakeRunningCopies::asked() const {
  std::lock_guard lock(m_mutex);
  return m_asked;
}

std::vector<int32_t> FakeRunningCopies::forced() const {
  std::lock_guard lock(m_mutex);
  return m_forced;
}

}  // namespace vesk::platform
