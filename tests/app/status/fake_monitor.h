// A SystemMonitor fed by scripted readings instead of the running system:
// publish() takes one sample of the given result on the calling thread.
#ifndef VESK_TESTS_APP_STATUS_FAKE_MONITOR_H_
#define VESK_TESTS_APP_STATUS_FAKE_MONITOR_H_

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>

#include "monitor/SystemMonitor.h"
#include "platform/monitor/records.h"
#include "platform/monitor/sampler.h"

namespace status_test {

namespace pm = vesk::platform::monitor;

// Drives a real SystemMonitor from one stored result, with no background activity of its own. The
// source hands back whatever was stored last, the timer ignores its callback, and the worker runs
// each job inline, so a sample is taken only when a caller asks for it. The monitor and the test
// share ownership of the source: publish() writes the result there, requests a sample and then
// pumps the event loop. The fixtures below it supply whole readings and a scripted fan tool with a
// run counter.
class ScriptedSource final : public pm::SampleSource {
 public:
  pm::SampleResult sample(pm::SampleDepth, bool, double) override {
    std::lock_guard lock(mutex);
    return result;
  }
  std::mutex mutex;
  pm::SampleResult result;
};

class IdleTimer final : public MonitorTimer {
 public:
  void start(int, std::function<void()>) override {}
  void stop() override {}
};

struct FakeMonitor {
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  std::unique_ptr<SystemMonitor> monitor;

  explicit FakeMonitor(SystemMonitor::Facts facts = {"Mac14,2", "Ryzen 7 7840U", "Debian 12", 32, {}}) {
    SystemMonitor::Dependencies deps;
    deps.source = source;
    // The clock never advances, so anything the monitor derives from elapsed time sees zero
    // seconds between two published samples.
    deps.clock = [] { return 1000.0; };
    deps.timer = std::make_unique<IdleTimer>();
    // Running the job inline makes sample() reach the source before it returns; a real thread
    // would leave publish() racing with the read.
    deps.worker = [](std::function<void()> job) { job(); };
    deps.facts = [facts] { return facts; };
    // No fixture below uses pid 1, so filtering out our own process removes none of their rows.
    deps.ownPid = 1;
    monitor = std::make_unique<SystemMonitor>(std::move(deps));
    // The source still holds a default-constructed result here, so a sample taken during start()
    // carries no scripted figures.
    monitor->start();
    settle();
  }
  // Publishes `result` as one detail sample.
  void publish(const pm::SampleResult& result) {
    {
      // The inner block releases the lock before sampling. ScriptedSource::sample() takes the same
      // non-recursive mutex on this same thread, so holding it any longer would deadlock.
      std::lock_guard lock(source->mutex);
      source->result = result;
    }
    monitor->sample(pm::SampleDepth::detail, true);
    settle();
  }
  // Delivers results that were posted to the event loop. Several passes let an event that posts
  // another one finish too, while the fixed count keeps the wait bounded.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// A stand-in for smcprobe in `dir`: counts its runs, waits `wait` seconds and
// prints `reply`. Returns its path.
inline QString writeFanTool(const QTemporaryDir& dir, const QString& reply, const QString& wait = "0.3") {
  const QString path = dir.filePath("smcprobe");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  // The run is recorded before the sleep, so a run still in progress already counts. The reply
  // sits inside single quotes in the shell script and must not contain one itself.
  f.write(QStringLiteral("#!/bin/sh\necho run >> '%1/runs'\nsleep %2\necho '%3'\n")
              .arg(dir.path(), wait, reply)
              .toUtf8());
  // Closing flushes the script and drops the write handle; Linux refuses to execute a file that is
  // still open for writing.
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// Counts one newline per started run. The file does not exist until the first run, so failing to
// open it reads as 0.
inline int fanToolRuns(const QTemporaryDir& dir) {
  QFile f(dir.filePath("runs"));
  return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

// A machine in good shape: score 100, battery, GPU and a spinning fan.
inline pm::SampleResult healthyMachine() {
  pm::SampleResult r;
  r.cpu.usage = 12.4;
  r.cpu.tempC = 48;
  r.cpu.coreCount = 8;
  r.cpu.loadAvg1 = 0.82;
  r.cpu.cores = {12, 8, 30, 4, 55, 9, 3, 11};
  r.cpu.history = {8, 10, 14, 9, 22, 18, 12, 11, 15, 13, 9, 12};
  r.mem.usedGB = 11.2;
  r.mem.totalGB = 32;
  r.mem.swapMB = 0;
  // There is no used figure, so the share comes from the second and third values: (1000 − 430) ÷
  // 1000 = 57%.
  r.disk = pm::DiskReading{412, 430, 1000, std::nullopt};
  r.diskIO = pm::DiskIORates{1'250'000, 86'000};
  r.net = pm::NetReading{42'000, 1'600'000, std::string("Home 5G"), true,
                         {20000, 80000, 1200000, 1600000, 900000, 400000, 1642000}, std::nullopt};
  r.gpu = pm::GpuReading{18, 51, std::nullopt, std::nullopt};
  pm::BatteryReading b;
  b.percent = 87.6;
  b.health = 94;
  b.onAC = true;
  b.isCharging = true;
  b.cycleCount = 212;
  b.adapterPowerWatts = 61.4;
  b.topConsumer = "firefox";
  r.battery = b;
  r.fan = std::optional<pm::FanReading>(pm::FanReading{1, 2400, 1200, 6000, true});
  r.processes = std::vector<pm::ProcEntry>{{4211, "firefox", 1536.6, 12.34}, {977, "Xorg", 210, 3.1},
                                           {1802, "code", 880, 7.5},        {3120, "pipewire", 40, 0.8},
                                           {555, "systemd-journald", 64, 0.2}};
  r.uptime = 3 * 3600;
  return r;
}

// A strained machine scoring 46: saturated, very hot, under critical memory
// pressure, its disk full, a worn battery and 40 days without a restart; no
// GPU figures and fans it cannot read.
inline pm::SampleResult strainedMachine() {
  pm::SampleResult r;
  r.cpu.usage = 100;
  r.cpu.tempC = 115.4;
  r.cpu.coreCount = 8;
  r.cpu.loadAvg1 = 7.46;
  r.cpu.cores = {96, 88, 100, 91, 79.9, 97, 85, 99};
  r.cpu.history = {60, 72, 85, 90, 94, 91, 97, 93, 95, 92, 96, 94};
  r.mem.usedGB = 30.9;
  r.mem.totalGB = 32;
  r.mem.swapMB = 6144;
  r.mem.pressureLevel = 4;
  r.disk = pm::DiskReading{0, 0, 1000, std::nullopt};
  r.diskIO = pm::DiskIORates{98'500'000, 2'400'000'000};
  r.net = pm::NetReading{0, 0, std::nullopt, false, {}, std::nullopt};
  r.gpu = pm::GpuReading{};
  pm::BatteryReading b;
  b.percent = 18.4;
  b.health = 55;
  b.cycleCount = 1204;
  b.batteryWatts = -7.26;
  r.battery = b;
  // The fan field is an optional inside an optional. This typed empty value fills the outer one
  // and leaves the inner one empty, meaning a read that gave nothing; a bare std::nullopt would
  // clear the outer one instead.
  r.fan = std::optional<pm::FanReading>(std::nullopt);
  std::vector<pm::ProcEntry> procs;
  // The two figures run in opposite directions, from 100 and 99 for worker-0 to 1173 and 12 for
  // worker-29, so sorting by one or the other brings opposite ends of the list to the top.
  for (int i = 0; i < 30; ++i)
    procs.push_back({1000 + i, "worker-" + std::to_string(i), 100.0 + 37 * i, 99.0 - 3 * i});
  r.processes = procs;
  r.uptime = 40 * 86400;
  return r;
}

}  // namespace status_test

#endif  // VESK_TESTS_APP_STATUS_FAKE_MONITOR_H_
