// Monitor benchmark: the cost of watching the machine. For a fixed time (60 s
// by default) the monitor runs its watched loop — a sample every second,
// detail every two — with 500 extra sleeping processes on the machine, while
// `top -b -d 1` and btop (in a pseudo-terminal, refreshing every second) run
// beside it over the same processes. Prints each one's share of one core,
// the ratios, and the monitor's sample times by depth. Goal: Vesk at most
// 0.5 % of one core.
//
// Run: build/<dir>/bench/app/monitor_bench [seconds] [extra-processes]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/SystemMonitor.h"
#include "platform/process_runner.h"

namespace pm = vesk::platform::monitor;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSecondsOfSelf() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times every sample the monitor takes, by depth.
class TimedSource final : public pm::SampleSource {
 public:
  explicit TimedSource(std::shared_ptr<pm::SampleSource> inner) : m_inner(std::move(inner)) {}
  pm::SampleResult sample(pm::SampleDepth depth, bool recordHistory, double now) override {
    const auto start = Clock::now();
    auto result = m_inner->sample(depth, recordHistory, now);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::lock_guard lock(m_mutex);
    m_times[static_cast<int>(depth)].push_back(ms);
    return result;
  }
  void print() const {
    std::lock_guard lock(m_mutex);
    const char* names[] = {"fast", "detail", "idle"};
    for (int d = 0; d < 3; ++d) {
      auto times = m_times[d];
      if (times.empty()) continue;
      std::sort(times.begin(), times.end());
      double sum = 0;
      for (double t : times) sum += t;
      std::printf("  %-6s samples: %3zu  mean %6.2f ms  median %6.2f ms  max %6.2f ms\n", names[d], times.size(),
                  sum / times.size(), times[times.size() / 2], times.back());
    }
  }

 private:
  std::shared_ptr<pm::SampleSource> m_inner;
  mutable std::mutex m_mutex;
  std::vector<double> m_times[3];
};

// A tool run through a shell that reports its children's CPU time with
// `times`, so the tool's whole process tree is counted once it has exited.
struct ToolRun {
  std::string name;
  std::string script;
  std::vector<std::pair<std::string, std::string>> env;
  double cpuSeconds = -1;
  double wallSeconds = 0;
  std::string failure = {};
};

double parseShellTime(const std::string& token) {  // "1m2.345s"
  const auto m = token.find('m');
  if (m == std::string::npos) return -1;
  return std::atof(token.substr(0, m).c_str()) * 60 + std::atof(token.substr(m + 1).c_str());
}

void runTool(ToolRun& tool, int seconds) {
  vesk::platform::ProcessRequest request;
  request.argv = {"/bin/sh", "-c", tool.script + " >/dev/null 2>&1; times"};
  request.env = tool.env;
  request.timeout = std::chrono::seconds(seconds + 60);
  const auto start = Clock::now();
  const auto result = vesk::platform::ProcessRunner::system().run(request);
  tool.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result.ok()) {
    tool.failure = result.describe();
    return;
  }
  // Second line: user and system time of the shell's children.
  const auto nl = result.out.find('\n');
  if (nl == std::string::npos) {
    tool.failure = "no times line";
    return;
  }
  char user[64] = {}, system[64] = {};
  if (std::sscanf(result.out.c_str() + nl + 1, "%63s %63s", user, system) != 2) {
    tool.failure = "unreadable times line";
    return;
  }
  tool.cpuSeconds = parseShellTime(user) + parseShellTime(system);
}

bool onPath(const char* name) {
  return !vesk::platform::findExecutable(name, std::getenv("PATH") ? std::getenv("PATH") : "").empty();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int extra = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;

  // The sleepers come first, before any thread exists; they die with us.
  std::vector<pid_t> sleepers;
  for (int i = 0; i < extra; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) ::pause();
    }
    if (pid > 0) sleepers.push_back(pid);
  }

  QCoreApplication app(argc, argv);
  QTemporaryDir btopHome;  // btop writes its configuration there, not in the user's home
  {
    const QString configDir = btopHome.path() + QStringLiteral("/.config/btop");
    QDir().mkpath(configDir);
    QFile conf(configDir + QStringLiteral("/btop.conf"));
    if (conf.open(QIODevice::WriteOnly)) conf.write("update_ms = 1000\n");
  }

  std::vector<ToolRun> tools;
  if (onPath("top")) {
    tools.push_back({"top -b -d 1", "top -b -d 1 -n " + std::to_string(seconds), {}});
  }
  if (onPath("btop") && onPath("script")) {
    tools.push_back({"btop (pty)",
                     "timeout -s INT " + std::to_string(seconds) +
                         " script -qec 'stty cols 160 rows 48; exec btop' /dev/null </dev/null",
                     {{"HOME", btopHome.path().toStdString()}, {"TERM", "xterm-256color"}}});
  }

  auto deps = SystemMonitor::systemDependencies();
  auto timed = std::make_shared<TimedSource>(deps.source);
  deps.source = timed;
  SystemMonitor monitor(std::move(deps));

  std::vector<std::thread> threads;
  for (auto& tool : tools) threads.emplace_back([&tool, seconds] { runTool(tool, seconds); });

  const double cpuBefore = cpuSecondsOfSelf();
  const auto wallStart = Clock::now();
  monitor.setStatusPageVisible(true);
  monitor.setMenuPanelVisible(true);
  monitor.start();
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  const double vesk = cpuSecondsOfSelf() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  for (auto& t : threads) t.join();

  for (const pid_t pid : sleepers) ::kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) ::waitpid(pid, nullptr, 0);

  const double veskShare = vesk / wall * 100;
  std::printf("monitor_bench: watched loop for %d s beside %d extra sleeping processes\n", seconds, extra);
  std::printf("  %-12s %6.3f %% of one core (%.3f s CPU over %.1f s)   goal: <= 0.5 %%\n", "Vesk", veskShare, vesk, wall);
  for (const auto& tool : tools) {
    if (tool.cpuSeconds < 0) {
      std::printf("  %-12s not measured: %s\n", tool.name.c_str(), tool.failure.c_str());
      continue;
    }
    const double share = tool.cpuSeconds / tool.wallSeconds * 100;
    std::printf("  %-12s %6.3f %% of one core (%.3f s CPU over %.1f s)   Vesk/%s = %.2f\n", tool.name.c_str(), share,
                tool.cpuSeconds, tool.wallSeconds, tool.name.c_str(), share > 0 ? veskShare / share : 0.0);
  }
  std::printf("  sample times:\n");
  timed->print();
  return 0;
}
