/*
 * Shares one Linux lister across the process and implements a list-backed fake whose mutex guards
 * both the applications and the record of terminated pids.
 */
#include "platform/running_apps.h"

#include <algorithm>

#include "platform/places.h"

namespace vesk::platform {

RunningApps& RunningApps::system() {
  // Places::system() finishes building first, so it is destroyed after the instance that was given
  // it.
  static const std::unique_ptr<RunningApps> instance = makeLinuxRunningApps(Places::system());
  return *instance;
}

FakeRunningApps::FakeRunningApps(std::vector<RunningApp> apps) : m_apps(std::move(apps)) {}

std::vector<RunningApp> FakeRunningApps::regularApplications() const {
  std::lock_guard lock(m_mutex);
  return m_apps;
}

bool FakeRunningApps::terminate(const RunningApp& app) {
  std::lock_guard lock(m_mutex);
  // Only the pid is compared: asking twice for pid 7, listed once, gives true and then false.
  auto it = std::find_if(m_apps.begin(), m_apps.end(), [&](const RunningApp& a) { return a.pid == app.pid; });
  if (it == m_apps.end()) return false;
  m_terminated.push_back(app.pid);
  m_apps.erase(it);
  return true;
}

void FakeRunningApps::setApps(std::vector<RunningApp> apps) {
  std::lock_guard lock(m_mutex);
  m_apps = std::move(apps);
}

std::vector<int32_t> FakeRunningApps::terminated() const {
  std::lock_guard lock(m_mutex);
  return m_terminated;
}

}  // namespace vesk::platform
