#include "platform/running_apps.h"

#include <algorithm>

#include "platform/places.h"

namespace vesk::platform {

RunningApps& RunningApps::system() {
  static const std::unique_ptr<RunningApps> instance = makeLinuxRunningApps(Places::system());
  return *instance;
}

FakeRunningApps::FakeRunningApps(std::vector<RunningApp> apps) : apps_(std::move(apps)) {}

std::vector<RunningApp> FakeRunningApps::regularApplications() const {
  std::lock_guard lock(mutex_);
  return apps_;
}

bool FakeRunningApps::terminate(const RunningApp& app) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == app.pid; });
  if (it == apps_.end()) return false;
  terminated_.push_back(app.pid);
  apps_.erase(it);
  return true;
}

void FakeRunningApps::setApps(std::vector<RunningApp> apps) {
  std::lock_guard lock(mutex_);
  apps_ = std::move(apps);
}

std::vector<int32_t> FakeRunningApps::terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

}  // namespace vesk::platform
