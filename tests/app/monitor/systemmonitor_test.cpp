/*
 * Drives a SystemMonitor through fakes for its source, clock, timer and worker, so that its
 * sampling loop runs without real time or real hardware. A wake-up fired by hand leads to a sample
 * request, the fake source answers and records the call, and the result reaches the monitor's
 * properties and signals once the event loop has turned. The tests therefore call settle() between
 * causing a sample and reading its effects. Separate tests cover the real worker thread, the QML
 * view of the records and the texts that follow the language setting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

#include "L10n.h"
#include "monitor/SystemMonitor.h"

namespace {

namespace pm = vesk::platform::monitor;
using Depth = pm::SampleDepth;

// The arguments of one sample() call, kept so that tests can check which depth the loop chose and
// whether it asked for history.
struct Call {
  Depth depth;
  bool recordHistory;
  double now;
};

// Answers like the real sampler does per depth, unless a test scripts it.
class FakeSource final : public pm::SampleSource {
 public:
  using Answer = std::function<pm::SampleResult(Depth, bool, double)>;
  pm::SampleResult sample(Depth depth, bool recordHistory, double now) override {
    // The script is copied under the lock but called after it is released. Were the mutex held
    // during the call, the fake itself would run samples one at a time, and the worker test could
    // no longer detect an overlap.
    Answer answer;
    {
      std::lock_guard lock(m_mutex);
      m_calls.push_back({depth, recordHistory, now});
      m_threads.push_back(std::this_thread::get_id());
      answer = m_answer;
    }
    // With no script set the std::function is empty, and calling it would throw, so the standard
    // answer is used.
    return answer ? answer(depth, recordHistory, now) : standard(depth);
  }
  void setAnswer(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
  }
  std::vector<Call> calls() const {
    // Returns a copy made under the lock, because a worker thread may append to the list
    // meanwhile.
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }
  std::vector<Depth> depths() const {
    std::vector<Depth> out;
    // calls() takes the mutex itself. Locking it here as well would deadlock, since std::mutex is
    // not recursive.
    for (const auto& c : calls()) out.push_back(c.depth);
    return out;
  }

  // Fills only the parts that belong to a depth: fast has no temperature, battery or disk, idle
  // has no network or disk I/O, and detail has everything. Touches no mutex, so scripted answers
  // can call it and then change single fields.
  pm::SampleResult standard(Depth depth) {
    pm::SampleResult r;
    r.cpu.usage = 10;
    if (depth != Depth::fast) r.cpu.tempC = 60;
    r.mem.totalGB = 16;
    if (depth != Depth::idle) {
      r.net = pm::NetReading{};
      r.diskIO = pm::DiskIORates{};
    }
    if (depth == Depth::detail) {
      r.processes = std::vector<pm::ProcEntry>{{7, "proc", 1, 0}};
      // exchange() returns the previous value, so the first detail sample of this source reports a
      // baseline only (!false) and later ones do not (!true).
      r.processBaselineOnly = !m_hadDetail.exchange(true);
      r.gpu = pm::GpuReading{};
      // An empty reading stands for a fan that could not be read; the publish test relies on it
      // causing no fan signal.
      r.fan = std::optional<pm::FanReading>{};
    }
    if (depth != Depth::fast) {
      r.battery = pm::BatteryReading{};
      r.disk = pm::DiskReading{};
    }
    r.uptime = 100;
    return r;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::vector<std::thread::id> m_threads;
  Answer m_answer;
  std::atomic<bool> m_hadDetail{false};
};

// Replaces waiting by a stored callback: start() notes the requested interval and keeps the
// callback, and fire() plays the moment the time is up. The interval list belongs to the test and
// must outlive the timer.
class FakeTimer final : public MonitorTimer {
 public:
  explicit FakeTimer(std::vector<int>* starts) : m_starts(starts) {}
  void start(int milliseconds, std::function<void()> fire) override {
    m_starts->push_back(milliseconds);
    m_fire = std::move(fire);
  }
  void stop() override { m_fire = nullptr; }
  // Fires the pending wake-up, if any.
  bool fire() {
    // The callback is taken out and the member cleared before the call, because the callback may
    // call start() for the next turn. Clearing afterwards would throw that new wake-up away. The
    // explicit nullptr is needed since a moved-from std::function has an unspecified content.
    auto fire = std::move(m_fire);
    m_fire = nullptr;
    if (!fire) return false;
    fire();
    return true;
  }
  bool pending() const { return static_cast<bool>(m_fire); }

 private:
  std::vector<int>* m_starts;
  std::function<void()> m_fire;
};

// Delivers results that come back through the event loop. Several passes are made so that events
// posted while handling earlier ones are also handled.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A monitor wired to the fakes. It is declared last and so destroyed first, while the interval
// list its timer writes to still exists.
struct Rig {
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1000.0);
  std::vector<int> timerStarts;
  FakeTimer* timer = nullptr;
  std::unique_ptr<SystemMonitor> monitor;

  // With inlineWorker the job runs inside the request itself, which makes the order of samples
  // predictable; without it the monitor uses its own worker. The default ownPid of 99 matches the
  // "vesk-ui" entry in the battery test.
  explicit Rig(bool inlineWorker = true, qint64 ownPid = 99) {
    SystemMonitor::Dependencies deps;
    deps.source = source;
    deps.clock = [c = clock] { return c->load(); };
    auto t = std::make_unique<FakeTimer>(&timerStarts);
    // Fetched before the move: the monitor will own the timer, and this plain pointer is valid
    // only as long as the monitor lives.
    timer = t.get();
    deps.timer = std::move(t);
    if (inlineWorker) deps.worker = [](std::function<void()> job) { job(); };
    deps.facts = [] { return SystemMonitor::Facts{"Model1,1", "Chip", "Debian 12", 16, {}}; };
    deps.ownPid = ownPid;
    monitor = std::make_unique<SystemMonitor>(std::move(deps));
  }
  // One turn of the loop: time passes, the timer fires, the result lands.
  void tick(double seconds = 1.0) {
    *clock = clock->load() + seconds;
    // The clock has moved before this point, so the turn sees the new time. A failed ASSERT_TRUE
    // leaves tick() only; the calling test goes on.
    ASSERT_TRUE(timer->fire()) << "no turn was scheduled";
    settle();
  }
};

TEST(SystemMonitorLoop, WatchedTurnsAlternateDetailAndFastAfterABaseline) {
  Rig rig;
  rig.monitor->setStatusPageVisible(true);
  EXPECT_TRUE(rig.source->calls().empty()) << "a visibility change before start samples nothing";
  rig.monitor->start();
  settle();
  EXPECT_EQ(rig.monitor->macModel(), "Model1,1");
  EXPECT_EQ(rig.monitor->memoryGB(), 16);
  // The start sampled at clock 1000, and these turns run at 1001 to 1005, which gives six samples
  // in all: detail at 1000, 1001, 1003 and 1005, fast at 1002 and 1004.
  for (int i = 0; i < 5; ++i) rig.tick();
  // The first detail sample only set the process baseline, so the next turn
  // is detailed again; from then on a detail sample every 2 s.
  EXPECT_EQ(rig.source->depths(), (std::vector<Depth>{Depth::detail, Depth::detail, Depth::fast, Depth::detail,
                                                       Depth::fast, Depth::detail}));
  for (const auto& c : rig.source->calls()) EXPECT_TRUE(c.recordHistory);
  for (int ms : rig.timerStarts) EXPECT_EQ(ms, 1000);
}

TEST(SystemMonitorLoop, RestartsOnlyWhenWhetherAnybodyWatchesChanges) {
  Rig rig;
  rig.monitor->start();
  settle();
  EXPECT_EQ(rig.source->depths(), (std::vector<Depth>{Depth::idle}));
  // Unwatched, the loop asks for a wake-up after 10 s, against 1 s while the page or the panel is
  // visible.
  EXPECT_EQ(rig.timerStarts, (std::vector<int>{10000}));
  EXPECT_FALSE(rig.source->calls()[0].recordHistory);

  rig.monitor->setMenuPanelVisible(true);  // watched now: a detail sample at once
  settle();
  EXPECT_EQ(rig.source->depths().back(), Depth::detail);
  rig.monitor->setStatusPageVisible(true);
  rig.monitor->setStatusPageVisible(false);  // the panel is still open
  settle();
  EXPECT_EQ(rig.source->calls().size(), 2u) << "no restart while still watched";

  rig.monitor->setMenuPanelVisible(false);
  settle();
  EXPECT_EQ(rig.source->depths().back(), Depth::idle) << "closing both restarts in idle mode";
  EXPECT_EQ(rig.timerStarts.back(), 10000);
  // One sample from the start, one from opening the panel and one from closing it; the page's
  // change in between added none.
  EXPECT_EQ(rig.source->calls().size(), 3u);
}

TEST(SystemMonitorLoop, StartTwiceMakesOneLoop) {
  Rig rig;
  rig.monitor->start();
  rig.monitor->start();
  settle();
  EXPECT_EQ(rig.source->calls().size(), 1u);
  // Both calls are counted, though only the first one led to a sample.
  EXPECT_EQ(rig.monitor->startCalls(), 2);
  EXPECT_TRUE(rig.monitor->started());
}

TEST(SystemMonitorLoop, AnOldLoopsSampleStillPublishesButSchedulesNothing) {
  // The worker holds the jobs back, as a busy thread would.
  std::vector<std::function<void()>> held;
  SystemMonitor::Dependencies deps;
  auto source = std::make_shared<FakeSource>();
  deps.source = source;
  std::vector<int> starts;
  auto timer = std::make_unique<FakeTimer>(&starts);
  FakeTimer* t = timer.get();
  deps.timer = std::move(timer);
  // Jobs are only collected here, so the visibility change below arrives while the first loop's
  // sample is still outstanding.
  deps.worker = [&](std::function<void()> job) { held.push_back(std::move(job)); };
  SystemMonitor monitor(std::move(deps));
  monitor.start();                       // idle loop, sample held
  monitor.setStatusPageVisible(true);    // new loop, detail sample held
  ASSERT_EQ(held.size(), 2u);
  // Runs the outdated idle job first, then the current detail job. Had the old loop also scheduled
  // a turn, its 10000 would appear in the list next to the 1000.
  for (auto& job : held) job();
  settle();
  EXPECT_EQ(starts, (std::vector<int>{1000})) << "only the current loop takes its next turn";
  EXPECT_TRUE(t->pending());
}

TEST(SystemMonitorPublish, KeepsTheLastTemperatureAndOnlyChangedFieldsNotify) {
  Rig rig;
  QSignalSpy cpu(rig.monitor.get(), &SystemMonitor::cpuChanged);
  QSignalSpy mem(rig.monitor.get(), &SystemMonitor::memChanged);
  QSignalSpy net(rig.monitor.get(), &SystemMonitor::netChanged);
  QSignalSpy processes(rig.monitor.get(), &SystemMonitor::processesChanged);
  QSignalSpy fan(rig.monitor.get(), &SystemMonitor::fanChanged);
  QSignalSpy gpu(rig.monitor.get(), &SystemMonitor::gpuChanged);
  QSignalSpy diskIO(rig.monitor.get(), &SystemMonitor::diskIOChanged);

  // sample() is called directly and start() never is, so no loop adds samples of its own and the
  // signal counts are exact.
  rig.monitor->sample(Depth::detail, true);
  settle();
  EXPECT_EQ(rig.monitor->cpu().tempC, 60.0);
  EXPECT_EQ(rig.monitor->processes().size(), 1);
  rig.monitor->sample(Depth::fast, true);  // reads no temperature
  settle();
  EXPECT_EQ(rig.monitor->cpu().tempC, 60.0);
  EXPECT_EQ(cpu.count(), 1) << "the same figures again notify nobody";
  EXPECT_EQ(mem.count(), 1);

  // Noted here because the fast sample carried network and disk figures too; what matters is that
  // the idle sample below adds nothing to these counts.
  const int before[] = {static_cast<int>(net.count()), static_cast<int>(diskIO.count())};
  rig.source->setAnswer([&](Depth d, bool, double) {
    auto r = rig.source->standard(d);
    r.cpu.tempC.reset();  // the sensors failed
    r.cpu.usage = 55;
    return r;
  });
  // Created after the first two samples, so it counts the idle one alone.
  QSignalSpy published(rig.monitor.get(), &SystemMonitor::samplePublished);
  rig.monitor->sample(Depth::idle, false);
  settle();
  EXPECT_EQ(published.count(), 1);
  EXPECT_EQ(rig.monitor->cpu().tempC, 60.0) << "a failed read keeps the last known temperature";
  EXPECT_EQ(rig.monitor->cpu().usage, 55);
  EXPECT_EQ(net.count(), before[0]) << "idle samples leave the network alone";
  EXPECT_EQ(diskIO.count(), before[1]);
  EXPECT_EQ(processes.count(), 1);
  EXPECT_EQ(fan.count(), 0) << "an unreadable fan equals the initial reading";
  EXPECT_EQ(gpu.count(), 0);
}

TEST(SystemMonitorPublish, BatteryTopConsumerIsTheBusiestOtherProcess) {
  struct Case {
    const char* what;
    std::vector<pm::ProcEntry> processes;
    std::optional<QString> expected;
  };
  // The last number of an entry is the one compared, and it must exceed 1: 1.0 names nobody, while
  // 1.5 is enough for "make". In the second row pid 99 is the monitor's own, and the two other
  // Vesk entries are passed over despite their 70 and 60.
  const Case cases[] = {
      {"nobody above 1 %", {{5, "idle", 10, 0.5}, {6, "quiet", 10, 1.0}}, std::nullopt},
      {"Vesk itself does not count",
       {{99, "vesk-ui", 10, 80}, {8, "Vesk", 10, 70}, {9, "VeskHelper", 10, 60}, {10, "make", 10, 1.5}}, "make"},
      {"first of equals", {{11, "cc1plus", 10, 40}, {12, "ld", 10, 40}}, "cc1plus"},
      {"no process list", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh monitor for each row, so no name can be left over from the row before.
    Rig rig;
    rig.source->setAnswer([&](Depth d, bool, double) {
      auto r = rig.source->standard(d);
      // Set at whatever depth is asked for, so the idle sample below carries the list as well and
      // still must name nobody.
      r.processes = c.processes;
      return r;
    });
    rig.monitor->sample(Depth::detail, true);
    settle();
    EXPECT_EQ(rig.monitor->battery().topConsumer, c.expected) << c.what;
    rig.monitor->sample(Depth::idle, false);
    settle();
    EXPECT_FALSE(rig.monitor->battery().topConsumer) << c.what << ": idle samples name nobody";
  }
}

TEST(SystemMonitorPublish, HealthFollowsTheFigures) {
  Rig rig;
  QSignalSpy score(rig.monitor.get(), &SystemMonitor::healthScoreChanged);
  rig.source->setAnswer([&](Depth d, bool, double) {
    auto r = rig.source->standard(d);
    r.cpu.usage = 100;
    r.mem.pressureLevel = 4;
    return r;
  });
  rig.monitor->sample(Depth::fast, true);
  settle();
  // Full CPU use costs 10 and pressure level 4 costs 14, so 100 - 24 = 76. Memory has the larger
  // penalty and gives the summary.
  EXPECT_EQ(rig.monitor->healthScore(), 76);
  EXPECT_EQ(rig.monitor->healthSummary(), L10n::t(QStringLiteral("内存压力偏高")));
  EXPECT_EQ(score.count(), 1);
}

TEST(SystemMonitorWorker, SamplesRunOffTheMainThreadOneAtATimeAndPublishInOrder) {
  Rig rig(/*inlineWorker=*/false);
  std::atomic<int> running{0}, overlap{0}, next{0};
  rig.source->setAnswer([&](Depth d, bool, double) {
    // fetch_add returns the count before this sample entered; anything but 0 means another one is
    // still running.
    if (running.fetch_add(1) != 0) overlap = 1;
    const int n = next.fetch_add(1);
    // Later samples are quicker: 20, 17, 14, 11 and 8 ms. If they ran side by side, the last would
    // tend to finish first and the order checks below would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 - 3 * n));
    auto r = rig.source->standard(d);
    // Marks the result with its number, so the published uptimes show the order in which results
    // arrived.
    r.uptime = n;
    running.fetch_sub(1);
    return r;
  });
  std::vector<double> published;
  QObject::connect(rig.monitor.get(), &SystemMonitor::samplePublished,
                   [&] { published.push_back(rig.monitor->uptimeSeconds()); });
  std::vector<int> done;
  for (int i = 0; i < 5; ++i) rig.monitor->sample(Depth::fast, true, [&, i](bool) { done.push_back(i); });
  // Results need a turning event loop to land here. The number of rounds is limited, so a lost
  // result ends in a failed comparison, not in a hang.
  for (int i = 0; i < 200 && done.size() < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(published, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(overlap, 0);
  for (const auto& id : rig.source->threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(FanInfoMode, StoredAsAFlagAndWordedInTheCurrentLanguage) {
  QSettings settings;
  Rig rig;
  rig.source->setAnswer([&](Depth d, bool, double) {
    auto r = rig.source->standard(d);
    if (d == Depth::detail) r.fan = std::optional<pm::FanReading>(pm::FanReading{2, 1800, 1200, 6000, false});
    return r;
  });
  rig.monitor->sample(Depth::detail, true);
  settle();
  const FanInfo fan = rig.monitor->fan();
  EXPECT_EQ(fan.count, 2);
  EXPECT_FALSE(fan.automatic);
  for (const char* language : {"zh-Hans", "en", "de"}) {
    // No new sample is taken after the language changes, so the wording has to be chosen when the
    // mode is read, from the stored flag.
    settings.setValue(QStringLiteral("vesk.language"), QString::fromLatin1(language));
    EXPECT_EQ(rig.monitor->fanMode(), L10n::t(QStringLiteral("手动"))) << language;
    EXPECT_FALSE(rig.monitor->fan().automatic) << language;
  }
  settings.setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  FanInfo automatic;
  EXPECT_EQ(automatic.mode(), L10n::t(QStringLiteral("自动")));
  settings.setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
  // Compared with the literal itself, because in zh-Hans the source text is what L10n returns for
  // this word.
  EXPECT_EQ(automatic.mode(), QStringLiteral("自动"));
  // Removes the key so that the choice of language does not carry over into other tests.
  settings.remove(QStringLiteral("vesk.language"));
}

TEST(SystemMonitorQml, ViewsReadTheRecordsAndAbsentValuesAreUndefined) {
  Rig rig;
  rig.source->setAnswer([&](Depth d, bool, double) {
    auto r = rig.source->standard(d);
    r.processes = std::vector<pm::ProcEntry>{{7, "editor", 250, 3.5}};
    r.battery = pm::BatteryReading{};
    r.battery->percent = 64;
    return r;
  });
  rig.monitor->sample(Depth::detail, true);
  settle();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQml
    QtObject {
      property QtObject monitor
      property real usage: monitor.cpu.usage
      property bool noGpu: monitor.gpu.usage === undefined
      property real temp: monitor.cpu.tempC
      property string firstName: monitor.processes.length > 0 ? monitor.processes[0].name : ""
      property real battery: monitor.battery.percent
      property string fanMode: monitor.fan.mode
      property int score: monitor.healthScore
    })", QUrl());
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // The monitor is handed over as an initial property because the bindings read through it. The
  // view is declared after the engine and the rig, so it is destroyed before both.
  std::unique_ptr<QObject> view(component.createWithInitialProperties({{"monitor", QVariant::fromValue(rig.monitor.get())}}));
  ASSERT_TRUE(view) << component.errorString().toStdString();
  EXPECT_EQ(view->property("usage").toDouble(), 10);
  // The standard answer's GPU reading has no usage, and QML must see that as undefined rather than
  // as 0.
  EXPECT_TRUE(view->property("noGpu").toBool());
  EXPECT_EQ(view->property("temp").toDouble(), 60);
  EXPECT_EQ(view->property("firstName").toString(), "editor");
  EXPECT_EQ(view->property("battery").toDouble(), 64);
  EXPECT_EQ(view->property("fanMode").toString(), L10n::t(QStringLiteral("自动")));
  EXPECT_EQ(view->property("score").toInt(), 100);
}

TEST(UptimeText, MinutesHoursDays) {
  // The expected texts below are Chinese literals, so the language has to be fixed first.
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
  const std::pair<double, const char*> cases[] = {
      {0, "已运行 0 分钟"},   {59, "已运行 0 分钟"},   {3599, "已运行 59 分钟"},
      {3600, "已运行 1 小时"}, {86399, "已运行 23 小时"}, {86400, "已运行 1 天"},
      {40 * 86400.0 + 5, "已运行 40 天"},
  };
  // Only the largest unit is shown, rounded down: 3599 s is 59.98 minutes and gives 59, and 86399
  // s is just short of 24 hours and gives 23. Each new unit starts exactly at 3600 and 86400.
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(SystemMonitor::uptimeTextFor(seconds), QString::fromUtf8(text)) << seconds;
  }
  QSettings().remove(QStringLiteral("vesk.language"));
}

}  // namespace
