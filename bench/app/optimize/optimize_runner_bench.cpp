// Runner overhead benchmark: the plain task `true` through OptimizeRunner::run
// (the shell in its own process group, output collected, exit status read)
// against `/bin/sh -c true` started with posix_spawn and reaped with waitpid
// (Debian's /bin/sh is dash), alternating in the same run. Goal: at most
// 1.2 x the bare spawn.
//
// Usage: optimize_runner_bench [runs]   (default 500 of each)
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "optimize/OptimizeRunner.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

bool spawnTrue() {
  char sh[] = "/bin/sh", dashC[] = "-c", cmd[] = "true";
  char* argv[] = {sh, dashC, cmd, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  OptimizeTask task;
  task.title = QStringLiteral("true");
  task.action = OptimizeAction::nativeShell(QStringLiteral("true"), false);

  std::vector<double> runner, spawn;
  for (int i = 0; i < 20; ++i) {  // warm the caches of both
    OptimizeRunner::run(task);
    spawnTrue();
  }
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    const OptimizeRunner::Result r = OptimizeRunner::run(task);
    runner.push_back(usSince(t0));
    t0 = Clock::now();
    const bool ok = spawnTrue();
    spawn.push_back(usSince(t0));
    if (!r.ok || !ok) {
      std::fprintf(stderr, "a run failed: %s\n", qPrintable(r.message));
      return 1;
    }
  }
  const double a = median(runner), b = median(spawn);
  std::printf("runs: %d of each (median)\n", runs);
  std::printf("OptimizeRunner::run(true):            %8.1f us\n", a);
  std::printf("posix_spawn+waitpid /bin/sh -c true:  %8.1f us\n", b);
  std::printf("ratio: %.2fx (goal <= 1.20x)\n", a / b);
  return 0;
}
