// running_copies: the processes that run a program from a given place, and
// asking them to end (the macOS running-applications service's quit and
// force quit for one bundle). Linux: /proc/<pid>/exe, SIGTERM, then SIGKILL.
// Paths are raw bytes.
// Thread safety: any thread; end() blocks for up to its grace period.
#ifndef VESK_PLATFORM_RUNNING_COPIES_H_
#define VESK_PLATFORM_RUNNING_COPIES_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vesk::platform {

class RunningCopies {
 public:
  virtual ~RunningCopies() = default;
  // Processes (other than this one) whose executable is `path` or lies
  // under it, in ascending pid order.
  virtual std::vector<int32_t> under(const std::string& path) const = 0;
  // Asks each to end, waits up to `grace` (checking every 0.12 s) and forces
  // the ones still running from under `path`. A pid that now runs something
  // else is left alone.
  virtual void end(const std::vector<int32_t>& pids, const std::string& path, std::chrono::milliseconds grace) = 0;

  // The process-wide Linux implementation.
  static RunningCopies& system();
};

std::unique_ptr<RunningCopies> makeLinuxRunningCopies();

// Processes as a table of pid → executable. end() asks politely first: a
// copy marked stubborn survives the request and goes only when forced.
class FakeRunningCopies final : public RunningCopies {
 public:
  std::vector<int32_t> under(const std::string& path) const override;
  void end(const std::vector<int32_t>& pids, const std::string& path, std::chrono::milliseconds grace) override;

  void run(int32_t pid, std::string executable, bool stubborn = false);
  // Pids asked to end and pids forced, in order.
  std::vector<int32_t> asked() const;
  std::vector<int32_t> forced() const;

 private:
  mutable std::mutex m_mutex;
  std::map<int32_t, std::string> m_running;
  std::set<int32_t> m_stubborn;
  std::vector<int32_t> m_asked;
  std::vector<int32_t> m_forced;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_RUNNING_COPIES_H_
