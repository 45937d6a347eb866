// running_apps: the user's running applications, and asking one to quit.
//
// Linux has no application registry, so a "regular application" is one of
// this user's processes whose executable is the program named by the Exec
// line of a visible .desktop entry (platform/desktop_entries.h). Helpers,
// daemons and anything without such an entry are never listed. Quitting is
// the polite SIGTERM, sent only when the pid still runs the same executable.
// Thread safety: every implementation may be called from any thread.
#ifndef VESK_PLATFORM_RUNNING_APPS_H_
#define VESK_PLATFORM_RUNNING_APPS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

class Places;

struct RunningApp {
  int32_t pid = 0;
  std::string name;                     // the entry's Name; "" when it has none
  std::optional<std::string> bundleId;  // the desktop file id
  std::string executable;               // resolved path of the process's program
  bool operator==(const RunningApp&) const = default;
};

class RunningApps {
 public:
  virtual ~RunningApps() = default;
  // Regular applications, in ascending pid order.
  virtual std::vector<RunningApp> regularApplications() const = 0;
  // Sends the quit request; false when the process is gone or now runs
  // something else (its pid was reused).
  virtual bool terminate(const RunningApp& app) = 0;

  // The process-wide Linux implementation over Places::system().
  static RunningApps& system();
};

std::unique_ptr<RunningApps> makeLinuxRunningApps(const Places& places);

// A fixed list; terminate() records the pid and drops the application.
class FakeRunningApps final : public RunningApps {
 public:
  explicit FakeRunningApps(std::vector<RunningApp> apps = {});
  std::vector<RunningApp> regularApplications() const override;
  bool terminate(const RunningApp& app) override;
  void setApps(std::vector<RunningApp> apps);
  std::vector<int32_t> terminated() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<RunningApp> m_apps;
  std::vector<int32_t> m_terminated;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_RUNNING_APPS_H_
