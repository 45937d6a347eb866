// Monitor benchmark: the cost of watching the machine. For a fixed time (60 s
// by default) the monitor runs its watched loop — a sample every second,
// detail every two — with 500 extra sleeping processes on the machine, while
// `top -b -d 1` and btop (in a pseudo-terminal, refreshing every second) run
// beside it over the same processes. Prints each one's share of one core,
// the ratios, and the monitor's sample times by depth. Goal: Vesk at most
// 0.5 % of one core.
//
// Run: build/<dir>/bench/app/monitor_bench [seconds] [extra-processes]
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Times every sample the monitor takes, by depth.
class TimedSource final : public pm::SampleSource {
 public:
  explicit TimedSource(std::shared_ptr<pm::SampleSource> inner) : m_inner(std::move(inner)) {}
  pm::SampleResult sample(pm::SampleDepth depth, bool recordHistory, double now) override {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    auto result = m_inner->sample(depth, recordHistory, now);
    const double cpuMs = (threadCpuSeconds() - cpuStart) * 1e3;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::lock_guard lock(m_mutex);
    m_times[static_cast<int>(depth)].push_back(ms);
    m_cpu[static_cast<int>(depth)].push_back(cpuMs);
    return result;
  }
  // Wall times, then the sampling thread's own CPU time, by depth.
  void print() const {
    std::lock_guard lock(m_mutex);
    const char* names[] = {"fast", "detail", "idle"};
    double cpuTotal = 0;
    for (int d = 0; d < 3; ++d) {
      for (const auto* series : {&m_times[d], &m_cpu[d]}) {
        auto times = *series;
        if (times.empty()) continue;
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times) sum += t;
        if (series == &m_cpu[d]) cpuTotal += sum;
        std::printf("  %-6s %-4s samples: %3zu  mean %6.2f ms  median %6.2f ms  max %6.2f ms\n", names[d],
                    series == &m_cpu[d] ? "CPU" : "wall", times.size(), sum / times.size(), times[times.size() / 2],
                    times.back());
      }
    }
    std::printf("  sampling CPU in all: %.3f s\n", cpuTotal / 1e3);
  }

 private:
  std::shared_ptr<pm::SampleSource> m_inner;
  mutable std::mutex m_mutex;
  std::vector<double> m_times[3];
  std::vector<double> m_cpu[3];
};

// A tool started through the process runner; it writes the pid of the
// program it becomes into `pidFile`, and its CPU time is read from
// /proc/<pid>/stat (all threads, plus children it has reaped) just before the
// run is ended.
struct ToolRun {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env = {};
  std::string pidFile = {};
  std::atomic<bool> cancel{false};
  double cpuSeconds = -1;
  std::string failure = {};
  // The thread of this process that waits for the tool: its CPU time is the
  // bench's, not the monitor's.
  std::atomic<pid_t> waiter{0};
};

// utime + stime + cutime + cstime of one process, in seconds; -1 when gone.
double cpuSecondsOfFile(const std::string& path, bool withChildren) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  char buffer[2048] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string text(buffer, n);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t i = close + 1;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t startField = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > startField) fields.push_back(text.substr(startField, i - startField));
  }
  if (fields.size() < 15) return -1;
  double ticks = 0;
  for (int k = 11; k <= (withChildren ? 14 : 12); ++k) ticks += std::atof(fields[k].c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpuSecondsOf(pid_t pid) { return cpuSecondsOfFile("/proc/" + std::to_string(pid) + "/stat", true); }

double cpuSecondsOfOwnThread(pid_t tid) {
  return tid > 0 ? std::max(0.0, cpuSecondsOfFile("/proc/self/task/" + std::to_string(tid) + "/stat", false)) : 0;
}

pid_t readPid(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}

void runTool(ToolRun& tool, int seconds) {
  vesk::platform::ProcessRequest request;
  request.argv = tool.argv;
  request.env = tool.env;
  request.timeout = std::chrono::seconds(seconds + 120);
  request.cancel = &tool.cancel;
  const auto result = vesk::platform::ProcessRunner::system().run(request);
  if (result.status != vesk::platform::ProcessResult::Status::cancelled && tool.cpuSeconds < 0) {
    tool.failure = result.describe();
  }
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

  const std::string pidDir = btopHome.path().toStdString();
  std::vector<std::unique_ptr<ToolRun>> tools;
  if (onPath("top")) {
    auto top = std::make_unique<ToolRun>();
    top->name = "top -b -d 1";
    top->pidFile = pidDir + "/top.pid";
    top->argv = {"/bin/sh", "-c", "echo $$ > '" + top->pidFile + "'; exec top -b -d 1 >/dev/null"};
    tools.push_back(std::move(top));
  }
  if (onPath("btop") && onPath("script")) {
    // script gives btop a pseudo-terminal; the command it runs records its
    // own pid, sizes the terminal and becomes btop.
    auto btop = std::make_unique<ToolRun>();
    btop->name = "btop (pty)";
    btop->pidFile = pidDir + "/btop.pid";
    // Its screen goes to /dev/null, not through the runner's pipe, so that
    // reading it costs nothing in this process.
    btop->argv = {"/bin/sh", "-c",
                  "exec script -qec \"echo \\$\\$ > '" + btop->pidFile +
                      "'; stty cols 160 rows 48; exec btop\" /dev/null >/dev/null 2>&1"};
    btop->env = {{"HOME", pidDir}, {"TERM", "xterm-256color"}};
    tools.push_back(std::move(btop));
  }

  auto deps = SystemMonitor::systemDependencies();
  auto timed = std::make_shared<TimedSource>(deps.source);
  deps.source = timed;
  SystemMonitor monitor(std::move(deps));

  std::vector<std::thread> threads;
  for (auto& tool : tools) {
    threads.emplace_back([t = tool.get(), seconds] {
      t->waiter = static_cast<pid_t>(::gettid());
      runTool(*t, seconds);
    });
  }

  for (auto& tool : tools) {
    while (tool->waiter == 0) std::this_thread::yield();
  }
  double waitersBefore = 0;
  for (auto& tool : tools) waitersBefore += cpuSecondsOfOwnThread(tool->waiter);
  const double cpuBefore = cpuSecondsOfSelf();
  const auto wallStart = Clock::now();
  monitor.setStatusPageVisible(true);
  monitor.setMenuPanelVisible(true);
  monitor.start();
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  double waiters = -waitersBefore;
  for (auto& tool : tools) waiters += cpuSecondsOfOwnThread(tool->waiter);
  const double vesk = cpuSecondsOfSelf() - cpuBefore - waiters;
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  std::size_t processCount = 0;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) processCount += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
    ::closedir(proc);
  }
  // The tools started with the loop; read their CPU time over the same
  // window, then end them.
  for (auto& tool : tools) {
    const pid_t pid = readPid(tool->pidFile);
    tool->cpuSeconds = pid > 0 ? cpuSecondsOf(pid) : -1;
    if (tool->cpuSeconds < 0 && tool->failure.empty()) tool->failure = "the tool was not running at the end";
    tool->cancel = true;
  }
  for (auto& t : threads) t.join();

  for (const pid_t pid : sleepers) ::kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) ::waitpid(pid, nullptr, 0);

  const double veskShare = vesk / wall * 100;
  std::printf("monitor_bench: watched loop for %d s beside %d extra sleeping processes (%zu processes in all)\n",
              seconds, extra, processCount);
  std::printf("  %-12s %6.3f %% of one core (%.3f s CPU over %.1f s)   goal: <= 0.5 %%\n", "Vesk", veskShare, vesk, wall);
  std::printf("  (the bench's own threads that wait for the tools, %.3f s CPU, are not counted)\n", waiters);
  for (const auto& tool : tools) {
    if (tool->cpuSeconds < 0) {
      std::printf("  %-12s not measured: %s\n", tool->name.c_str(), tool->failure.c_str());
      continue;
    }
    const double share = tool->cpuSeconds / wall * 100;
    std::printf("  %-12s %6.3f %% of one core (%.3f s CPU over %.1f s)   Vesk/%s = %.2f\n", tool->name.c_str(), share,
                tool->cpuSeconds, wall, tool->name.c_str(), share > 0 ? veskShare / share : 0.0);
  }
  std::printf("  sample times:\n");
  timed->print();
  return 0;
}
