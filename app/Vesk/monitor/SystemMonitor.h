// SystemMonitor: the observable monitor of the running system. It samples on
// a loop that follows whether anybody is looking: a sample every second while
// the status page or the menu-bar panel is visible (the costly readings —
// processes, battery, GPU, disk capacity, fan — at most every two seconds),
// one reduced sample every ten seconds otherwise.
//
// The readings run one at a time on a low-priority worker thread; each
// result is published on the main thread, in order, field by field, and a
// field's signal fires only when its value changed. Between samples a
// single-shot timer waits out the turn.
//
// Main thread only, except where stated. Tests inject the sample source, the
// clock, the timer and the worker (see Dependencies).
#ifndef VESK_APP_MONITOR_SYSTEMMONITOR_H_
#define VESK_APP_MONITOR_SYSTEMMONITOR_H_

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "monitor/MonitorRecords.h"
#include "platform/monitor/sampler.h"

class QThread;

// One pending wake-up of the sampling loop.
class MonitorTimer {
 public:
  virtual ~MonitorTimer() = default;
  // Replaces any pending wake-up.
  virtual void start(int milliseconds, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

class SystemMonitor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state owns the monitor")
  Q_PROPERTY(CPUInfo cpu READ cpu NOTIFY cpuChanged)
  Q_PROPERTY(GPUInfo gpu READ gpu NOTIFY gpuChanged)
  Q_PROPERTY(MemInfo mem READ mem NOTIFY memChanged)
  Q_PROPERTY(DiskInfo disk READ disk NOTIFY diskChanged)
  Q_PROPERTY(DiskIOInfo diskIO READ diskIO NOTIFY diskIOChanged)
  Q_PROPERTY(NetInfo net READ net NOTIFY netChanged)
  Q_PROPERTY(BatteryInfo battery READ battery NOTIFY batteryChanged)
  Q_PROPERTY(FanInfo fan READ fan NOTIFY fanChanged)
  Q_PROPERTY(QList<ProcInfo> processes READ processes NOTIFY processesChanged)
  Q_PROPERTY(QList<ProcInfo> heavyApps READ heavyApps NOTIFY heavyAppsChanged)
  Q_PROPERTY(QString uptimeText READ uptimeText NOTIFY uptimeTextChanged)
  Q_PROPERTY(double uptimeSeconds READ uptimeSeconds NOTIFY uptimeSecondsChanged)
  Q_PROPERTY(QString macModel READ macModel NOTIFY macModelChanged)
  Q_PROPERTY(double memoryGB READ memoryGB NOTIFY memoryGBChanged)
  Q_PROPERTY(QString chipName READ chipName NOTIFY chipNameChanged)
  Q_PROPERTY(QString osVersion READ osVersion NOTIFY osVersionChanged)
  Q_PROPERTY(int healthScore READ healthScore NOTIFY healthScoreChanged)
  Q_PROPERTY(QList<HealthFactor> healthFactors READ healthFactors NOTIFY healthChanged)
  Q_PROPERTY(QString healthSummary READ healthSummary NOTIFY healthChanged)
  Q_PROPERTY(bool statusPageVisible READ statusPageVisible NOTIFY statusPageVisibleChanged)
  Q_PROPERTY(bool menuPanelVisible READ menuPanelVisible NOTIFY menuPanelVisibleChanged)
  Q_PROPERTY(QString fanMode READ fanMode NOTIFY fanChanged)

 public:
  using SampleDepth = vesk::platform::monitor::SampleDepth;

  using Facilities = vesk::platform::monitor::Facilities;
  struct Facts {
    QString macModel, chipName, osVersion;
    double memoryGB = 0;
    Facilities facilities;
  };
  struct Dependencies {
    std::shared_ptr<vesk::platform::monitor::SampleSource> source;
    // Monotonic seconds; called on the main thread and on the worker.
    std::function<double()> clock;
    std::unique_ptr<MonitorTimer> timer;
    // Runs a sample job; empty: the monitor's own low-priority thread.
    std::function<void(std::function<void()>)> worker;
    std::function<Facts()> facts;
    qint64 ownPid = 0;  // left out when naming the battery's top consumer
  };
  // The running system's readers, a steady clock and a Qt timer.
  static Dependencies systemDependencies();

  explicit SystemMonitor(QObject* parent = nullptr);
  SystemMonitor(Dependencies deps, QObject* parent = nullptr);
  ~SystemMonitor() override;

  const CPUInfo& cpu() const { return m_cpu; }
  const GPUInfo& gpu() const { return m_gpu; }
  const MemInfo& mem() const { return m_mem; }
  const DiskInfo& disk() const { return m_disk; }
  const DiskIOInfo& diskIO() const { return m_diskIO; }
  const NetInfo& net() const { return m_net; }
  const BatteryInfo& battery() const { return m_battery; }
  const FanInfo& fan() const { return m_fan; }
  const QList<ProcInfo>& processes() const { return m_processes; }
  const QList<ProcInfo>& heavyApps() const { return m_heavyApps; }
  QString uptimeText() const { return m_uptimeText; }
  double uptimeSeconds() const { return m_uptimeSeconds; }
  QString macModel() const { return m_macModel; }
  double memoryGB() const { return m_memoryGB; }
  QString chipName() const { return m_chipName; }
  QString osVersion() const { return m_osVersion; }
  // What the platform can report at all; fixed with the facts.
  const Facilities& facilities() const { return m_facilities; }
  QString fanMode() const { return m_fan.mode(); }

  // Derived from the published figures on every read.
  QList<HealthFactor> healthFactors() const;
  int healthScore() const;
  QString healthSummary() const;

  bool statusPageVisible() const { return m_statusPageVisible; }
  bool menuPanelVisible() const { return m_menuPanelVisible; }
  // The sampling loop exists.
  bool started() const { return m_loopGeneration > 0; }
  // Number of start() calls, the repeated ones included (for tests).
  int startCalls() const { return m_startCalls; }

  // A change of whether anybody is watching restarts the loop at once, so a
  // newly opened page gets a detail sample without waiting out a long turn.
  Q_INVOKABLE void setStatusPageVisible(bool visible);
  Q_INVOKABLE void setMenuPanelVisible(bool visible);
  // The first call fills the fixed facts and starts the loop; later calls do
  // nothing. The loop then runs for the life of the monitor.
  Q_INVOKABLE void start();
  // One sample with publication; `done` runs after publishing with true when
  // a detail sample's process list only set its baseline.
  void sample(SampleDepth depth, bool recordHistory, std::function<void(bool)> done = {});

  // Also written from outside by the privileged fan read.
  void setFan(const FanInfo& fan);

  // "已运行 %d 分钟/小时/天" for an uptime in seconds, localised.
  static QString uptimeTextFor(double seconds);

 signals:
  void cpuChanged();
  void gpuChanged();
  void memChanged();
  void diskChanged();
  void diskIOChanged();
  void netChanged();
  void batteryChanged();
  void fanChanged();
  void processesChanged();
  void heavyAppsChanged();
  void uptimeTextChanged();
  void uptimeSecondsChanged();
  void macModelChanged();
  void memoryGBChanged();
  void chipNameChanged();
  void osVersionChanged();
  void facilitiesChanged();
  void healthScoreChanged();
  void healthChanged();
  void statusPageVisibleChanged();
  void menuPanelVisibleChanged();
  // After each sample's fields were published.
  void samplePublished();

 private:
  bool watched() const { return m_statusPageVisible || m_menuPanelVisible; }
  void noteWatchingChange(bool wasWatched);
  void restartLoop();
  void turn(quint64 generation);
  void fillFacts();
  void ensureWorker();
  void publish(vesk::platform::monitor::SampleResult result, std::optional<double> previousTemp,
               SampleDepth depth);
  void noteHealth();
  template <typename T>
  void assign(T& field, T value, void (SystemMonitor::*changed)());

  Dependencies m_deps;
  QThread* m_thread = nullptr;
  QObject* m_threadContext = nullptr;

  CPUInfo m_cpu;
  GPUInfo m_gpu;
  MemInfo m_mem;
  DiskInfo m_disk;
  DiskIOInfo m_diskIO;
  NetInfo m_net;
  BatteryInfo m_battery;
  FanInfo m_fan;
  QList<ProcInfo> m_processes;
  QList<ProcInfo> m_heavyApps;
  QString m_uptimeText;
  double m_uptimeSeconds = 0;
  QString m_macModel;
  double m_memoryGB = 0;
  QString m_chipName;
  QString m_osVersion;
  Facilities m_facilities;

  bool m_statusPageVisible = false;
  bool m_menuPanelVisible = false;
  std::optional<double> m_lastDetailAt;  // absent: the distant past
  bool m_repeatDetail = false;
  quint64 m_loopGeneration = 0;  // 0: no loop; each restart takes the next
  int m_startCalls = 0;
  bool m_factsRead = false;
  int m_lastScore = 100;
  QList<HealthFactor> m_lastFactors;
};

#endif  // VESK_APP_MONITOR_SYSTEMMONITOR_H_
