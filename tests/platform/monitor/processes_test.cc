#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "fixture_root.h"
#include "platform/monitor/readers.h"
#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {
namespace {

using vesk::testing::FixtureRoot;

struct Proc {
  int pid;
  std::string comm;
  long utime, stime;  // clock ticks
  long residentPages, sharedPages;
  std::string exe;     // empty: no link
  std::string cgroup;  // empty: no file
  int threads = 1;
};

void writeProc(const FixtureRoot& fx, const Proc& p) {
  const std::string dir = "proc/" + std::to_string(p.pid);
  fx.file(dir + "/stat", std::to_string(p.pid) + " (" + p.comm + ") S 1 1 1 0 -1 4194304 100 0 0 0 " +
                             std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 " +
                             std::to_string(p.threads) + " 0 100 0 " + std::to_string(p.residentPages) + "\n");
  fx.file(dir + "/statm", "10000 " + std::to_string(p.residentPages) + " " + std::to_string(p.sharedPages) + " 1 0 5 0\n");
  if (!p.exe.empty()) fx.link(dir + "/exe", p.exe);
  if (!p.cgroup.empty()) fx.file(dir + "/cgroup", "0::" + p.cgroup + "\n");
}

ProcessSource sourceFor(const FixtureRoot& fx) {
  ProcessSource source;
  source.root = fx.root();
  source.clockTicks = 100;
  source.pageSize = 4096;
  source.applicationDirs = {fx.path("home/.local/share/applications"), fx.path("usr/share/applications")};
  return source;
}

const ProcEntry* find(const std::vector<ProcEntry>& list, int pid) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const ProcEntry& e) { return e.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST(Processes, BaselineFirstThenCpuShareCappedByProcessors) {
  FixtureRoot fx;
  fx.file("sys/devices/system/cpu/online", "0-1\n");
  writeProc(fx, {10, "busy", 100, 0, 1000, 200, "", ""});
  writeProc(fx, {11, "web) (x", 0, 0, 500, 0, "", ""});  // the name holds ") "
  fx.file("proc/self/stat", "ignored");                    // not a pid
  SamplerState state;
  const auto source = sourceFor(fx);

  ProcessSample first = readProcesses(source, state, 50.0);
  EXPECT_TRUE(first.baselineOnly);
  ASSERT_EQ(first.processes.size(), 2u);
  EXPECT_EQ(first.processes[0].pid, 10) << "largest memory first";
  EXPECT_NEAR(first.processes[0].memMB, 800 * 4096 / 1e6, 1e-9) << "resident minus shared pages";
  EXPECT_EQ(first.processes[1].name, "web) (x");
  for (const auto& p : first.processes) EXPECT_EQ(p.cpuPercent, 0);

  // 2.5 CPU-seconds in one second on two processors: 200, not 250.
  writeProc(fx, {10, "busy", 300, 50, 1000, 200, "", ""});
  writeProc(fx, {11, "web) (x", 0, 25, 500, 0, "", ""});
  ProcessSample second = readProcesses(source, state, 51.0);
  EXPECT_FALSE(second.baselineOnly);
  EXPECT_DOUBLE_EQ(find(second.processes, 10)->cpuPercent, 200);
  EXPECT_DOUBLE_EQ(find(second.processes, 11)->cpuPercent, 25);

  writeProc(fx, {10, "busy", 400, 50, 1000, 200, "", ""});
  ProcessSample late = readProcesses(source, state, 57.0);
  EXPECT_TRUE(late.baselineOnly) << "6 s apart";
  EXPECT_EQ(find(late.processes, 10)->cpuPercent, 0);
}

TEST(Processes, AProcessVanishingMidReadIsLeftOutAndForgotten) {
  FixtureRoot fx;
  fx.file("sys/devices/system/cpu/online", "0\n");
  writeProc(fx, {20, "stays", 0, 0, 100, 0, "", ""});
  writeProc(fx, {21, "goes", 0, 0, 100, 0, "/opt/Tool.app/Contents/MacOS/tool", ""});
  SamplerState state;
  const auto source = sourceFor(fx);
  readProcesses(source, state, 1.0);
  EXPECT_EQ(state.procCPUTimes.count(21), 1u);
  EXPECT_EQ(state.pidAppNames.count(21), 1u);

  // It ran (so its memory is read again) and exited between the two reads.
  writeProc(fx, {21, "goes", 5, 0, 100, 0, "", ""});
  // Emptied in place, not removed: a descriptor kept since the first reading
  // would still read a removed fixture file, where the kernel's file of an
  // exited process fails.
  fx.file("proc/21/statm", "");
  const ProcessSample sample = readProcesses(source, state, 2.0);
  EXPECT_EQ(sample.processes.size(), 1u);
  EXPECT_EQ(find(sample.processes, 21), nullptr);
  EXPECT_EQ(state.procCPUTimes.count(21), 0u);
  EXPECT_EQ(state.pidAppNames.count(21), 0u);
  EXPECT_TRUE(state.heavyApps.empty());
  EXPECT_EQ(state.appNames.count("/opt/Tool.app"), 1u) << "application names are kept";

  FixtureRoot empty;
  SamplerState untouched;
  EXPECT_TRUE(readProcesses(sourceFor(empty), untouched, 1.0).baselineOnly);
  EXPECT_FALSE(untouched.lastProcTime);
}

TEST(Processes, ApplicationsByBundleOrDesktopEntry) {
  FixtureRoot fx;
  fx.file("sys/devices/system/cpu/online", "0-3\n");
  fx.file("usr/share/applications/org.gnome.Terminal.desktop",
          "[Desktop Entry]\nType=Application\nName=Terminal\nExec=gnome-terminal\n");
  fx.file("home/.local/share/applications/firefox_firefox.desktop", "[Desktop Entry]\nName=Firefox\n");
  const std::string app = "/Applications/Studio.app/Contents/";
  const std::vector<Proc> procs = {
      {30, "Studio", 0, 0, 300, 0, app + "MacOS/Studio", ""},
      {31, "Helper", 0, 0, 200, 0, app + "Frameworks/Helper.app/Contents/MacOS/Helper", ""},
      {32, "Renderer", 0, 0, 100, 0, app + "Frameworks/Renderer", ""},
      {40, "gnome-terminal-", 0, 0, 50, 0, "/usr/libexec/gnome-terminal-server",
       "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope"},
      {41, "bash", 0, 0, 10, 0, "/usr/bin/bash",
       "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope"},
      {50, "firefox", 0, 0, 400, 0, "/snap/firefox/1/usr/lib/firefox/firefox",
       "/user.slice/user-1000.slice/user@1000.service/app.slice/snap.firefox.firefox-1a2b.scope"},
      {60, "Maps", 0, 0, 20, 0, "/app/bin/maps", "/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.gnome.Maps-99.scope"},
      {70, "sshd", 0, 0, 5, 0, "/usr/sbin/sshd", "/system.slice/ssh.service"},
  };
  for (const auto& p : procs) writeProc(fx, p);
  SamplerState state;
  readProcesses(sourceFor(fx), state, 1.0);
  ASSERT_EQ(state.heavyApps.size(), 4u);
  const auto mb = [](long pages) { return pages * 4096 / 1e6; };
  EXPECT_EQ(state.heavyApps[0].name, "Studio") << "a nested bundle counts for the outer one";
  EXPECT_NEAR(state.heavyApps[0].memMB, mb(600), 1e-9);
  EXPECT_EQ(state.heavyApps[0].pid, -1);
  EXPECT_EQ(state.heavyApps[1].name, "Firefox");
  EXPECT_EQ(state.heavyApps[2].name, "Terminal");
  EXPECT_NEAR(state.heavyApps[2].memMB, mb(60), 1e-9);
  EXPECT_EQ(state.heavyApps[3].name, "Maps") << "no desktop entry: the id's last part";
  EXPECT_EQ(state.heavyApps[3].pid, -4);
  EXPECT_EQ(state.pidNotApp.count(70), 1u);
}

TEST(Processes, RereadsMemoryOnlyForProcessesThatRanOrChangedPages) {
  FixtureRoot fx;
  // stat's resident pages (field 24) match statm's in writeProc; statm also
  // holds the shared ones.
  writeProc(fx, {80, "sleeper", 10, 10, 300, 100, "", ""});
  writeProc(fx, {81, "worker", 10, 10, 300, 100, "", ""});
  SamplerState state;
  const auto source = sourceFor(fx);
  readProcesses(source, state, 1.0);
  // Both statm files now claim other figures; only the worker ran.
  fx.file("proc/80/statm", "10000 900 100 1 0 5 0\n");
  writeProc(fx, {81, "worker", 30, 10, 900, 100, "", ""});
  const ProcessSample sample = readProcesses(source, state, 2.0);
  EXPECT_NEAR(find(sample.processes, 80)->memMB, 200 * 4096 / 1e6, 1e-9) << "a sleeping process is not read again";
  EXPECT_NEAR(find(sample.processes, 81)->memMB, 800 * 4096 / 1e6, 1e-9);

  // Pages given back while asleep (swapped out) change its resident count.
  fx.file("proc/80/stat", "80 (sleeper) S 1 1 1 0 -1 4194304 100 0 0 0 10 10 0 0 20 0 1 0 100 0 7\n");
  EXPECT_NEAR(find(readProcesses(source, state, 3.0).processes, 80)->memMB, 800 * 4096 / 1e6, 1e-9);
}

// A process whose only thread has not run keeps its figures without its stat
// line being read, unless the kernel took pages meanwhile or its turn for a
// full reading has come. The fixture's stat and statm files change behind
// the reader's back to show which were read.
TEST(Processes, ASleepingProcessIsToldByItsSchedulerCounters) {
  FixtureRoot fx;
  fx.file("sys/devices/system/cpu/online", "0-3\n");
  fx.file("proc/vmstat", "pgscan_anon 10\npswpout 0\npgscan_file 5\n");
  // Pids chosen so that no full reading falls due before the last step.
  struct Case {
    int pid;
    int threads;
    const char* schedBefore;
    const char* schedAfter;
    bool reread;
    const char* why;
  };
  const Case cases[] = {
      {90, 1, "5000 0 7\n", "5000 0 7\n", false, "asleep: counters unchanged"},
      {91, 1, "5000 0 7\n", "5100 0 8\n", true, "it ran"},
      {92, 1, "5000 0 7\n", "5000 0 8\n", true, "switched in, too briefly to add runtime"},
      {94, 2, "5000 0 7\n", "5000 0 7\n", true, "another thread may have run"},
      {95, 1, "0 0 0\n", "0 0 0\n", true, "a kernel keeping no scheduler figures"},
  };
  for (const auto& c : cases) {
    Proc p{c.pid, "p" + std::to_string(c.pid), 10, 10, 300, 100, "", ""};
    p.threads = c.threads;
    writeProc(fx, p);
    fx.file("proc/" + std::to_string(c.pid) + "/schedstat", c.schedBefore);
  }
  SamplerState state;
  const auto source = sourceFor(fx);
  for (double t = 1; t <= 3; ++t) readProcesses(source, state, t);  // the page counts settle

  for (const auto& c : cases) {
    Proc p{c.pid, "p" + std::to_string(c.pid), 110, 10, 900, 100, "", ""};
    p.threads = c.threads;
    writeProc(fx, p);
    fx.file("proc/" + std::to_string(c.pid) + "/schedstat", c.schedAfter);
  }
  const ProcessSample sample = readProcesses(source, state, 4.0);
  for (const auto& c : cases) {
    const ProcEntry* e = find(sample.processes, c.pid);
    ASSERT_NE(e, nullptr) << c.why;
    EXPECT_NEAR(e->memMB, (c.reread ? 800 : 200) * 4096 / 1e6, 1e-9) << c.why;
    EXPECT_DOUBLE_EQ(e->cpuPercent, c.reread ? 100 : 0) << c.why;
  }

  // Anonymous pages taken anywhere (here: reclaim scans) make every process
  // be read again; file-page scans do not.
  fx.file("proc/90/statm", "10000 700 100 1 0 5 0\n");
  fx.file("proc/vmstat", "pgscan_anon 10\npswpout 0\npgscan_file 99\n");
  EXPECT_NEAR(find(readProcesses(source, state, 5.0).processes, 90)->memMB, 200 * 4096 / 1e6, 1e-9);
  fx.file("proc/vmstat", "pgscan_anon 11\npswpout 0\npgscan_file 99\n");
  EXPECT_NEAR(find(readProcesses(source, state, 6.0).processes, 90)->memMB, 600 * 4096 / 1e6, 1e-9);

  // Without anything taken, a sleeping process still gets a full reading
  // within eight readings.
  fx.file("proc/90/statm", "10000 500 100 1 0 5 0\n");
  bool caughtUp = false;
  for (double t = 7; t < 15 && !caughtUp; ++t) {
    caughtUp = find(readProcesses(source, state, t).processes, 90)->memMB == 400 * 4096 / 1e6;
  }
  EXPECT_TRUE(caughtUp);
}

// A real child whose threads sleep, run and grow: every reading shows what
// it did, whichever of its threads did it.
TEST(Processes, FiguresFollowARealChildWhoseThreadsWorkAndGrow) {
  for (const bool workInSecondThread : {false, true}) {
    SCOPED_TRACE(workInSecondThread ? "work in a second thread" : "work in the only thread");
    int command[2], reply[2];
    ASSERT_EQ(::pipe(command), 0);
    ASSERT_EQ(::pipe(reply), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(command[1]);
      ::close(reply[0]);
      const auto serve = [&] {
        char c = 0;
        while (::read(command[0], &c, 1) == 1) {
          if (c == 'c') {  // 0.4 s of CPU, however long a busy machine takes to give it
            const auto cpu = [] {
              timespec ts{};
              ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
              return ts.tv_sec + ts.tv_nsec / 1e9;
            };
            const double end = cpu() + 0.4;
            volatile unsigned long spin = 0;
            while (cpu() < end) spin = spin + 1;
          } else if (c == 'm') {  // 64 MB more, touched
            char* block = static_cast<char*>(::mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            for (std::size_t i = 0; i < (64u << 20); i += 4096) block[i] = 1;
          }
          if (::write(reply[1], &c, 1) != 1) break;
        }
      };
      if (workInSecondThread) {
        std::thread worker(serve);
        worker.join();  // the main thread sleeps throughout
      } else {
        serve();
      }
      ::_exit(0);
    }
    ::close(command[0]);
    ::close(reply[1]);
    const auto ask = [&](char c) {
      char back = 0;
      ASSERT_EQ(::write(command[1], &c, 1), 1);
      ASSERT_EQ(::read(reply[0], &back, 1), 1);
    };
    ask('n');  // started, and its second thread with it

    SamplerState state;
    const auto source = systemProcessSource("/");
    const auto figures = [&](double t) {
      const ProcessSample s = readProcesses(source, state, t);
      const auto it = state.procLastRead.find(child);
      EXPECT_NE(it, state.procLastRead.end());
      // Its own entry: the list keeps only the sixty largest.
      double cpu = 0;
      for (const auto& p : s.processes) {
        if (p.pid == child) cpu = p.cpuPercent;
      }
      return std::pair{it == state.procLastRead.end() ? 0.0 : it->second.memMB, cpu};
    };
    double t = 1;
    for (; t <= 3; ++t) figures(t);
    const auto [restMB, restCpu] = figures(t++);
    EXPECT_EQ(restCpu, 0) << "asleep";

    ask('c');
    const auto ran = state.procCPUTimes.at(child);
    figures(t++);
    const auto after = state.procCPUTimes.at(child);
    EXPECT_GE((after.user + after.system) - (ran.user + ran.system), 0.2) << "its CPU time was read again";

    ask('m');
    const auto [grownMB, grownCpu] = figures(t++);
    EXPECT_GE(grownMB - restMB, 60.0);
    const auto [stillMB, stillCpu] = figures(t++);
    EXPECT_EQ(stillMB, grownMB);
    EXPECT_EQ(stillCpu, 0) << "asleep again";

    ::close(command[1]);
    ::waitpid(child, nullptr, 0);
    ::close(reply[0]);
  }
}

TEST(Processes, KeepsTheSixtyLargest) {
  FixtureRoot fx;
  for (int pid = 1; pid <= 75; ++pid) writeProc(fx, {pid, "p" + std::to_string(pid), 0, 0, pid * 10, 0, "", ""});
  // Most resident pages of all, nearly all of them shared: it stays out.
  writeProc(fx, {76, "mapper", 0, 0, 5000, 4995, "", ""});
  SamplerState state;
  for (const double t : {1.0, 2.0}) {
    const ProcessSample sample = readProcesses(sourceFor(fx), state, t);
    ASSERT_EQ(sample.processes.size(), 60u);
    EXPECT_EQ(sample.processes.front().pid, 75);
    EXPECT_NEAR(sample.processes.front().memMB, 750 * 4096 / 1e6, 1e-9);
    EXPECT_EQ(sample.processes.back().pid, 16);
    EXPECT_EQ(find(sample.processes, 76), nullptr);
  }
  // One of the small ones grows past them all while its stat line stays.
  fx.file("proc/3/statm", "10000 2000 0 1 0 5 0\n");
  fx.file("proc/3/stat", "3 (p3) S 1 1 1 0 -1 4194304 100 0 0 0 0 1 0 0 20 0 1 0 100 0 2000\n");
  const ProcessSample grown = readProcesses(sourceFor(fx), state, 3.0);
  EXPECT_EQ(grown.processes.front().pid, 3);
  EXPECT_EQ(grown.processes.back().pid, 17);
}

TEST(Processes, ReadsThisMachinesOwnTable) {
  SamplerState state;
  const ProcessSample sample = readProcesses(systemProcessSource("/"), state, 1.0);
  EXPECT_FALSE(sample.processes.empty());
  EXPECT_TRUE(state.procCPUTimes.count(static_cast<int32_t>(::getpid())) == 1);
}

// Stat files stay open between samples; one kept for a process that has
// ended must never answer for it (nor for a later process given its pid).
TEST(Processes, AKeptStatFileEndsWithItsProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  SamplerState state;
  const auto source = systemProcessSource("/");
  readProcesses(source, state, 1.0);
  ASSERT_EQ(state.procCPUTimes.count(child), 1u);
  ASSERT_TRUE(state.procStatFiles);
  ASSERT_TRUE(state.procStatFiles->keeps(child));
  ASSERT_TRUE(state.procStatFiles->read(child)) << "read again through the kept descriptor";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(state.procStatFiles->read(child)) << "a reaped process reads as gone";
  EXPECT_FALSE(state.procStatFiles->keeps(child)) << "its descriptor is closed";
  readProcesses(source, state, 2.0);
  EXPECT_EQ(state.procCPUTimes.count(child), 0u);
}

TEST(AppId, FromSystemdUnitNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/user.slice/app.slice/app-gnome-org.gnome.Terminal-4242.scope", "org.gnome.Terminal"},
      {"/app.slice/app-org.kde.konsole@0a1b.service", "org.kde.konsole"},
      {"/app.slice/app-org.kde.konsole.service", "org.kde.konsole"},
      {"/app.slice/app-flatpak-org.gnome.Maps-99.scope", "org.gnome.Maps"},
      {"/app.slice/app-gnome-my\\x2dtool-77.scope", "my-tool"},
      {"/app.slice/snap.firefox.firefox-1a2b.scope", "firefox_firefox"},
      {"/app.slice/app-org.gnome.Maps-99.scope/sub", "org.gnome.Maps"},
      {"/system.slice/ssh.service", ""},
      {"/user.slice/user-1000.slice/session-2.scope", ""},
      {"", ""},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(appIdFromCgroup(path), id) << path;
}

}  // namespace
}  // namespace vesk::platform::monitor
