// RunningCopies: the processes that run a program from a given place, and
// asking them to end. Linux: /proc/<pid>/exe, SIGTERM, then SIGKILL.
// Thread safety: any thread; the ending blocks for up to its grace period.
#ifndef VESK_APP_SOFTWARE_RUNNINGCOPIES_H_
#define VESK_APP_SOFTWARE_RUNNINGCOPIES_H_

#include <sys/types.h>

#include <QString>
#include <chrono>
#include <vector>

class RunningCopies {
 public:
  virtual ~RunningCopies() = default;
  // Processes (other than this one) whose executable is `path` or lies
  // under it.
  virtual std::vector<pid_t> under(const QString& path) const = 0;
  // Asks each to end, waits up to `grace` (checking every 0.12 s) and forces
  // the ones still running from under `path`.
  virtual void end(const std::vector<pid_t>& pids, const QString& path, std::chrono::milliseconds grace) = 0;

  static RunningCopies& system();
};

#endif  // VESK_APP_SOFTWARE_RUNNINGCOPIES_H_
