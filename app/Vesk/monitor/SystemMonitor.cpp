/*
 * Keeps a set of published figures current by running a chain of samples. start() or a change of
 * visibility calls restartLoop(), which begins a new generation; turn() picks the depth, sample()
 * hands the reading to the worker, and the result is queued back to the monitor's thread. There
 * publish() converts it and assigns the fields, noteHealth() compares the derived health, and the
 * completion callback arms the timer for the next turn. Because that timer starts only after
 * publication, one loop never has two samples under way. The worker gets copies of what it needs
 * and leaves the fields alone.
 */
#include "monitor/SystemMonitor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "L10n.h"
#include "monitor/Health.h"
#include "platform/monitor/network_manager.h"
#include "platform/monitor/readers.h"

namespace pm = vesk::platform::monitor;

QString FanInfo::mode() const { return L10n::t(automatic ? QStringLiteral("自动") : QStringLiteral("手动")); }

namespace {

class QtMonitorTimer final : public MonitorTimer {
 public:
  QtMonitorTimer() {
    m_timer.setSingleShot(true);
    // A second's cadence does not need to be exact; coarse timers let the
    // system batch wake-ups.
    m_timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // The callback is copied before the call because it may call start() again, which replaces
      // m_fire while it would still be running.
      if (auto fire = m_fire) fire();
    });
  }
  void start(int milliseconds, std::function<void()> fire) override {
    m_fire = std::move(fire);
    m_timer.start(milliseconds);
  }
  void stop() override { m_timer.stop(); }

 private:
  QTimer m_timer;
  std::function<void()> m_fire;
};

double steadySeconds() {
  using namespace std::chrono;
  // A steady clock does not jump when the wall time is set, so differences between two readings
  // stay true; the value itself has no meaning as a date.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QList<double> toList(const std::vector<double>& values) { return QList<double>(values.begin(), values.end()); }

QList<ProcInfo> toProcs(const std::vector<pm::ProcEntry>& entries) {
  QList<ProcInfo> out;
  out.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& e : entries) out.append(ProcInfo{e.pid, fromUtf8(e.name), e.memMB, e.cpuPercent});
  return out;
}

CPUInfo toCpu(const pm::CpuReading& r) {
  CPUInfo cpu;
  cpu.usage = r.usage;
  cpu.tempC = r.tempC;
  cpu.coreCount = r.coreCount;
  cpu.loadAvg1 = r.loadAvg1;
  cpu.history = toList(r.history);
  cpu.cores = toList(r.cores);
  cpu.performanceCores = r.performanceCores;
  cpu.efficiencyCores = r.efficiencyCores;
  return cpu;
}

MemInfo toMem(const pm::MemReading& r) {
  // The members are filled by position, so this order must follow the declaration of MemInfo.
  // Swapping two figures of the same type would still compile.
  return MemInfo{r.usedGB,  r.totalGB,       r.swapMB,      r.activeGB,  r.wiredGB,    r.compressedGB,
                 r.freeGB,  r.speculativeGB, r.purgeableGB, r.cachedGB,  r.externalGB, r.pressureLevel};
}

NetInfo toNet(const pm::NetReading& r) {
  NetInfo net;
  net.upBps = r.upBps;
  net.downBps = r.downBps;
  // Absent names stay absent instead of becoming empty strings: status::linkOf() tells the kinds
  // of connection apart by whether a name is present.
  if (r.ssid) net.ssid = fromUtf8(*r.ssid);
  net.wifiOn = r.wifiOn;
  if (r.wiredInterface) net.wiredName = fromUtf8(*r.wiredInterface);
  net.history = toList(r.history);
  return net;
}

BatteryInfo toBattery(const pm::BatteryReading& r) {
  // The top consumer is not part of the battery reading; publish() adds it from the process list.
  BatteryInfo b;
  b.present = r.present;
  b.percent = r.percent;
  b.health = r.health;
  b.isCharging = r.isCharging;
  b.onAC = r.onAC;
  b.cycleCount = r.cycleCount;
  b.tempC = r.tempC;
  b.adapterWatts = r.adapterWatts;
  b.adapterPowerWatts = r.adapterPowerWatts;
  b.batteryWatts = r.batteryWatts;
  return b;
}

FanInfo toFan(const std::optional<pm::FanReading>& r) {
  FanInfo fan;
  // With no reading the record keeps its defaults.
  if (!r) return fan;
  fan.rpm = r->rpm;
  fan.minRPM = r->minRpm;
  fan.maxRPM = r->maxRpm;
  fan.automatic = r->automatic;
  fan.count = r->count;
  return fan;
}

// The busiest process other than Vesk itself, when it uses more than 1 % of
// a CPU (the first of equals wins).
std::optional<QString> topConsumer(const std::vector<pm::ProcEntry>& processes, qint64 ownPid) {
  const pm::ProcEntry* best = nullptr;
  for (const auto& p : processes) {
    // An ownPid of 0 means unknown and excludes nobody by number; the names below are still
    // checked.
    if (ownPid > 0 && p.pid == ownPid) continue;
    if (p.name == "Vesk" || p.name == "VeskHelper") continue;
    if (best == nullptr || p.cpuPercent > best->cpuPercent) best = &p;
  }
  if (best != nullptr && best->cpuPercent > 1.0) return fromUtf8(best->name);
  return std::nullopt;
}

}  // namespace

SystemMonitor::Dependencies SystemMonitor::systemDependencies() {
  Dependencies deps;
  // Asked on the worker only, like every reader.
  auto wifiName = std::make_shared<pm::NetworkManagerSsid>();
  // The lambda shares ownership of the name reader, which therefore lives as long as the sampler
  // keeps the callback.
  deps.source = std::make_shared<pm::SystemSampler>("/", [wifiName] { return wifiName->current(); });
  deps.clock = steadySeconds;
  deps.timer = std::make_unique<QtMonitorTimer>();
  // This runs on the thread that calls fillFacts(), not on the worker, and at most once per
  // monitor. The worker member stays empty here, so ensureWorker() will supply the thread.
  deps.facts = [] {
    Facts facts;
    facts.macModel = fromUtf8(pm::machineModel("/"));
    facts.chipName = fromUtf8(pm::chipBrand("/"));
    facts.osVersion = fromUtf8(pm::osVersionText("/"));
    facts.memoryGB = pm::installedMemoryGB("/");
    facts.facilities = pm::linuxFacilities("/");
    return facts;
  };
  deps.ownPid = ::getpid();
  return deps;
}

SystemMonitor::SystemMonitor(QObject* parent) : SystemMonitor(systemDependencies(), parent) {}

SystemMonitor::SystemMonitor(Dependencies deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
  // Source, clock and timer are used without further checks later, so gaps are filled here. An
  // empty facts function is allowed, and an empty worker is replaced on the first sample.
  if (!m_deps.source) m_deps.source = std::make_shared<pm::SystemSampler>("/");
  if (!m_deps.clock) m_deps.clock = steadySeconds;
  if (!m_deps.timer) m_deps.timer = std::make_unique<QtMonitorTimer>();
  // The comparison starts from the health of the default fields, which is what a reader sees
  // before the first sample. Health signals then fire only for a real difference from that.
  m_lastFactors = healthFactors();
  m_lastScore = health::score(m_lastFactors);
}

void SystemMonitor::ensureWorker() {
  // Set either by an injected worker or by an earlier call, so at most one thread is made.
  if (m_deps.worker) return;
  // The thread is made on the first sample: most monitors (tests, report
  // modes that never sample) need none.
  m_thread = new QThread;
  m_thread->setObjectName(QStringLiteral("vesk-monitor"));
  m_threadContext = new QObject;
  // Jobs queued to this object run in the new thread's event loop, one after another in the order
  // they were posted.
  m_threadContext->moveToThread(m_thread);
  // With the context object as receiver, the lambda runs inside the new thread, so gettid() names
  // that thread. On Linux the raised nice value then applies to it alone and not to the interface.
  QObject::connect(m_thread, &QThread::started, m_threadContext, [] {
    // Sampling must never compete with the user's own work for a CPU.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  });
  // The context belongs to the worker thread, so it is deleted there as the thread ends and not by
  // the destructor.
  QObject::connect(m_thread, &QThread::finished, m_threadContext, &QObject::deleteLater);
  m_thread->start(QThread::LowPriority);
  QObject* context = m_threadContext;
  // The job captures the context and not the monitor. The pointer stays valid until the thread
  // finishes, which happens only in the destructor.
  m_deps.worker = [context](std::function<void()> job) {
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
  };
}

SystemMonitor::~SystemMonitor() {
  if (m_deps.timer) m_deps.timer->stop();
  if (m_thread != nullptr) {
    // A sample in flight finishes; its publication is dropped with this
    // object as the queued call's context.
    m_thread->quit();
    // Deleting a QThread that is still running aborts the program, so the destructor blocks until
    // the current job is done. Jobs still queued behind it are not run. With an injected worker
    // there is no thread to wait for.
    m_thread->wait();
    delete m_thread;
  }
}

// Stores a value and emits its signal only on a difference. The field is written before the
// signal, so a handler that reads the property sees the new value. T is deduced from both
// arguments, so the value must have exactly the field's type, and that type needs an equality
// operator.
template <typename T>
void SystemMonitor::assign(T& field, T value, void (SystemMonitor::*changed)()) {
  if (field == value) return;
  field = std::move(value);
  emit(this->*changed)();
}

void SystemMonitor::setStatusPageVisible(bool visible) {
  if (m_statusPageVisible == visible) return;
  // Taken before the flag changes, because watched() combines both flags. Opening the panel while
  // the page is already visible leaves it true, and the loop carries on undisturbed.
  const bool wasWatched = watched();
  m_statusPageVisible = visible;
  emit statusPageVisibleChanged();
  noteWatchingChange(wasWatched);
}

void SystemMonitor::setMenuPanelVisible(bool visible) {
  if (m_menuPanelVisible == visible) return;
  const bool wasWatched = watched();
  m_menuPanelVisible = visible;
  emit menuPanelVisibleChanged();
  noteWatchingChange(wasWatched);
}

void SystemMonitor::noteWatchingChange(bool wasWatched) {
  const bool now = watched();
  // Set even before start(), so the first turn is then a detailed one. Becoming unwatched does not
  // set it, but it does restart the loop, which takes an idle sample at once.
  if (now && !wasWatched) m_repeatDetail = true;
  if (started() && now != wasWatched) restartLoop();
}

void SystemMonitor::start() {
  ++m_startCalls;
  if (started()) return;
  // Facts come before the loop, so the fixed properties are filled before any sample is published.
  // sample() calls fillFacts() too, for callers that never start the loop.
  fillFacts();
  restartLoop();
}

void SystemMonitor::fillFacts() {
  // The facts are fixed for the life of the process: one read answers for
  // good, also when a machine has no model name to give (reading
  // /proc/cpuinfo again every second would wake every CPU for nothing).
  if (!m_deps.facts || m_factsRead) return;
  // Marked before reading, so a handler of the signals below that asks for a sample cannot trigger
  // a second read.
  m_factsRead = true;
  const Facts facts = m_deps.facts();
  if (m_chipName.isEmpty()) assign(m_chipName, facts.chipName, &SystemMonitor::chipNameChanged);
  if (m_osVersion.isEmpty()) assign(m_osVersion, facts.osVersion, &SystemMonitor::osVersionChanged);
  if (m_macModel.isEmpty()) assign(m_macModel, facts.macModel, &SystemMonitor::macModelChanged);
  if (m_memoryGB == 0) assign(m_memoryGB, facts.memoryGB, &SystemMonitor::memoryGBChanged);
  assign(m_facilities, facts.facilities, &SystemMonitor::facilitiesChanged);
}

void SystemMonitor::restartLoop() {
  // The previous loop ends at its next turn; a sample it has in flight
  // still publishes.
  m_deps.timer->stop();
  // The first increment takes the generation from 0 to 1, which is what makes started() true.
  // Callbacks holding an older number stop at the checks in turn().
  turn(++m_loopGeneration);
}

void SystemMonitor::turn(quint64 generation) {
  if (generation != m_loopGeneration) return;
  const auto next = [this, generation](int milliseconds) {
    // Checked again because a restart can happen while the sample is in flight. Without this the
    // old loop would replace the wake-up the new one has pending, as both share a single timer.
    if (generation != m_loopGeneration) return;
    m_deps.timer->start(milliseconds, [this, generation] { turn(generation); });
  };
  if (!watched()) {
    // Nobody is watching, so the sample is shallow and adds nothing to the chart history. The ten
    // seconds count from its publication.
    sample(SampleDepth::idle, false, [next](bool) { next(10000); });
    return;
  }
  // Detail is due when it was requested, has never been taken, or was last published at least 2
  // seconds ago. After a detail sample published at 10.0, a turn at 11.0 is fast and one at 12.0
  // is detailed.
  const bool detail = m_repeatDetail || !m_lastDetailAt || m_deps.clock() - *m_lastDetailAt >= 2.0;
  // Cleared before sampling, so a request made while the sample runs is kept for the following
  // turn.
  m_repeatDetail = false;
  sample(detail ? SampleDepth::detail : SampleDepth::fast, true, [this, detail, next](bool baselineOnly) {
    if (detail) {
      // A process list that only set its baseline has no CPU figures yet:
      // the next turn samples in detail again.
      if (baselineOnly) {
        m_repeatDetail = true;
      } else {
        // Stamped at publication and not at the start of the turn, so a slow detail sample is not
        // followed at once by another.
        m_lastDetailAt = m_deps.clock();
      }
    }
    next(1000);
  });
}

void SystemMonitor::sample(SampleDepth depth, bool recordHistory, std::function<void(bool)> done) {
  fillFacts();
  ensureWorker();
  // Read here because m_cpu belongs to the monitor's thread; the worker only carries the copy
  // along.
  const std::optional<double> previousTemp = m_cpu.tempC;
  QPointer<SystemMonitor> self(this);
  // Copies let the job run without reaching into m_deps from the worker thread, and keep the
  // source alive until the job is done.
  auto source = m_deps.source;
  auto clock = m_deps.clock;
  m_deps.worker([self, source, clock, depth, recordHistory, previousTemp, done = std::move(done)]() mutable {
    // Held through a shared pointer so that the queued lambda can carry the whole result across
    // threads without copying it.
    auto result = std::make_shared<pm::SampleResult>(source->sample(depth, recordHistory, clock()));
    // Queued to the monitor's own thread: results arrive in the order the
    // worker produced them. A monitor destroyed meanwhile drops the call.
    QObject* target = self.data();
    if (target == nullptr) return;
    QMetaObject::invokeMethod(
        target,
        [self, result, depth, previousTemp, done = std::move(done)] {
          if (!self) return;
          // Read before publish() moves the result away. An idle or fast sample always reports
          // false.
          const bool baselineOnly = depth == SampleDepth::detail && result->processBaselineOnly;
          self->publish(std::move(*result), previousTemp, depth);
          if (done) done(baselineOnly);
        },
        Qt::QueuedConnection);
  });
}

void SystemMonitor::publish(pm::SampleResult r, std::optional<double> previousTemp, SampleDepth depth) {
  CPUInfo cpu = toCpu(r.cpu);
  // Fast samples do not read the temperature, and a failed read should not
  // blank it: the last known value stays.
  if (!cpu.tempC) cpu.tempC = previousTemp;
  assign(m_cpu, std::move(cpu), &SystemMonitor::cpuChanged);
  assign(m_mem, toMem(r.mem), &SystemMonitor::memChanged);
  // From here on, a group the sample did not read is absent and leaves the last published value
  // standing, so a fast sample does not blank the slower figures.
  if (r.gpu) assign(m_gpu, GPUInfo{r.gpu->usage, r.gpu->tempC, r.gpu->powerW, r.gpu->coreCount}, &SystemMonitor::gpuChanged);
  if (r.disk) assign(m_disk, DiskInfo{r.disk->freeGB, r.disk->availableGB, r.disk->totalGB, r.disk->usedGB}, &SystemMonitor::diskChanged);
  if (r.diskIO) assign(m_diskIO, DiskIOInfo{r.diskIO->readPerSec, r.diskIO->writePerSec}, &SystemMonitor::diskIOChanged);
  if (r.net) assign(m_net, toNet(*r.net), &SystemMonitor::netChanged);
  if (r.fan) setFan(toFan(*r.fan));
  // The two lists change together: heavyApps counts only when the sample carries a process list,
  // otherwise both stay as they are.
  if (r.processes) {
    assign(m_processes, toProcs(*r.processes), &SystemMonitor::processesChanged);
    assign(m_heavyApps, toProcs(r.heavyApps), &SystemMonitor::heavyAppsChanged);
  }
  assign(m_uptimeSeconds, r.uptime, &SystemMonitor::uptimeSecondsChanged);
  // The seconds change with nearly every sample, but the text signal fires only when the wording
  // does, such as at the step from 119 to 120 seconds.
  assign(m_uptimeText, uptimeTextFor(r.uptime), &SystemMonitor::uptimeTextChanged);
  if (r.battery) {
    BatteryInfo battery = toBattery(*r.battery);
    if (depth == SampleDepth::detail) {
      // Without a process list an empty one is passed, which names no consumer.
      battery.topConsumer = topConsumer(r.processes ? *r.processes : std::vector<pm::ProcEntry>{}, m_deps.ownPid);
    }
    assign(m_battery, std::move(battery), &SystemMonitor::batteryChanged);
  }
  // Must follow the assignments above, since healthFactors() reads the published fields and would
  // otherwise judge the previous sample.
  noteHealth();
  emit samplePublished();
}

// Health takes no input from the fan, so a write from outside needs no call to noteHealth().
void SystemMonitor::setFan(const FanInfo& fan) { assign(m_fan, fan, &SystemMonitor::fanChanged); }

void SystemMonitor::noteHealth() {
  QList<HealthFactor> factors = healthFactors();
  const int score = health::score(factors);
  // Factors and score are compared separately because they have separate signals: the list can
  // change, and with it the summary, while the number stays the same. Each new value is stored
  // before its signal, so a nested call does not report it twice.
  if (factors != m_lastFactors) {
    m_lastFactors = std::move(factors);
    emit healthChanged();
  }
  if (score != m_lastScore) {
    m_lastScore = score;
    emit healthScoreChanged();
  }
}

QList<HealthFactor> SystemMonitor::healthFactors() const {
  // Built afresh on every call from the current fields; before the first sample these are the
  // defaults.
  HealthInputs in;
  in.cpuUsage = m_cpu.usage;
  in.cpuTempC = m_cpu.tempC;
  in.pressureLevel = m_mem.pressureLevel;
  in.diskTotalGB = m_disk.totalGB;
  in.diskAvailableGB = m_disk.availableGB;
  in.diskUsedGB = m_disk.usedGB;
  in.batteryHealth = m_battery.health;
  in.uptimeSeconds = m_uptimeSeconds;
  return health::factors(in);
}

int SystemMonitor::healthScore() const { return health::score(healthFactors()); }

QString SystemMonitor::healthSummary() const { return health::summary(healthFactors()); }

QString SystemMonitor::uptimeTextFor(double seconds) {
  // Negative values and NaN count as 0, and fractions of a second are dropped.
  const qint64 s = seconds > 0 ? static_cast<qint64>(seconds) : 0;
  QString format;
  qint64 n = 0;
  // Divisions round down, so only whole units count: 3599 seconds are 59 minutes, 3600 are 1 hour
  // and 90000 are 1 day.
  if (s < 3600) {
    format = L10n::t(QStringLiteral("已运行 %d 分钟"));
    n = s / 60;
  } else if (s < 86400) {
    format = L10n::t(QStringLiteral("已运行 %d 小时"));
    n = s / 3600;
  } else {
    format = L10n::t(QStringLiteral("已运行 %d 天"));
    n = s / 86400;
  }
  // Only the one number goes in: a translation is never used as a printf
  // format, so a stray conversion in a language bundle cannot misread memory.
  const qsizetype at = format.indexOf(QStringLiteral("%d"));
  // A translation without the placeholder is left as it is, with no number in it.
  if (at >= 0) format.replace(at, 2, QString::number(n));
  return L10n::countedNouns(format);  // "Up 1 hour"
}
