// StatusPageModel: the status page's view state (sort order, the fan read)
// and every text, colour and fraction its cards show, derived from the
// monitor's records on each read. Made by the page, so it dies with it.
// Main thread only; the fan read runs its tool on a pool thread.
#ifndef VESK_APP_STATUS_STATUSPAGEMODEL_H_
#define VESK_APP_STATUS_STATUSPAGEMODEL_H_

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "status/ProcessTableModel.h"
#include "monitor/AnnouncedValues.h"
#include "monitor/StatusFormat.h"

class AppRoot;
class SystemMonitor;
Q_MOC_INCLUDE("monitor/SystemMonitor.h")
Q_MOC_INCLUDE("services/AppRoot.h")

class StatusPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(SystemMonitor* monitor READ monitor WRITE setMonitor NOTIFY monitorChanged)
  Q_PROPERTY(AppRoot* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(Sort procSort READ procSort WRITE setProcSort NOTIFY procSortChanged)
  Q_PROPERTY(bool readingFan READ readingFan NOTIFY readingFanChanged)
  // The fan tool; empty when the application has none beside it.
  Q_PROPERTY(QString fanToolPath READ fanToolPath WRITE setFanToolPath NOTIFY fanToolPathChanged)
  Q_PROPERTY(qint64 ownPid READ ownPid WRITE setOwnPid NOTIFY processesChanged)
  // Header.
  Q_PROPERTY(QColor healthColor READ healthColor NOTIFY headerChanged)
  Q_PROPERTY(QString healthBadge READ healthBadge NOTIFY headerChanged)
  Q_PROPERTY(QString scoreText READ scoreText NOTIFY headerChanged)
  Q_PROPERTY(double scoreFraction READ scoreFraction NOTIFY headerChanged)
  Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY headerChanged)  // empty at 100
  Q_PROPERTY(QString machineTitle READ machineTitle NOTIFY factsChanged)
  Q_PROPERTY(QString memoryFact READ memoryFact NOTIFY factsChanged)
  Q_PROPERTY(QString coresFact READ coresFact NOTIFY factsChanged)
  Q_PROPERTY(QString modelFact READ modelFact NOTIFY factsChanged)
  // The network's name, or the wired interface's; empty when neither.
  Q_PROPERTY(QString ssidFact READ ssidFact NOTIFY factsChanged)
  Q_PROPERTY(QString networkSymbol READ networkSymbol NOTIFY factsChanged)
  Q_PROPERTY(double cpuGauge READ cpuGauge NOTIFY gaugesChanged)
  Q_PROPERTY(double memoryGauge READ memoryGauge NOTIFY gaugesChanged)
  Q_PROPERTY(double diskGauge READ diskGauge NOTIFY gaugesChanged)
  // CPU card.
  Q_PROPERTY(QString cpuUsageText READ cpuUsageText NOTIFY cpuChanged)
  Q_PROPERTY(QString loadText READ loadText NOTIFY cpuChanged)
  Q_PROPERTY(QString busyCoreText READ busyCoreText NOTIFY cpuChanged)
  Q_PROPERTY(QString temperatureText READ temperatureText NOTIFY cpuChanged)  // empty: unreadable
  Q_PROPERTY(bool temperatureHot READ temperatureHot NOTIFY cpuChanged)
  // Memory card.
  Q_PROPERTY(QString pressureText READ pressureText NOTIFY memoryChanged)
  Q_PROPERTY(QColor pressureColor READ pressureColor NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryUsedText READ memoryUsedText NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryTotalText READ memoryTotalText NOTIFY memoryChanged)
  Q_PROPERTY(double memoryFraction READ memoryFraction NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryShareText READ memoryShareText NOTIFY memoryChanged)
  Q_PROPERTY(QString swapText READ swapText NOTIFY memoryChanged)
  // Disk tile.
  Q_PROPERTY(QString diskUsedText READ diskUsedText NOTIFY diskChanged)
  Q_PROPERTY(double diskFraction READ diskFraction NOTIFY diskChanged)
  Q_PROPERTY(QString diskFreeText READ diskFreeText NOTIFY diskChanged)
  Q_PROPERTY(QString diskTotalText READ diskTotalText NOTIFY diskChanged)
  Q_PROPERTY(QString diskReadText READ diskReadText NOTIFY diskChanged)
  Q_PROPERTY(QString diskWriteText READ diskWriteText NOTIFY diskChanged)
  Q_PROPERTY(QString diskFootnote READ diskFootnote NOTIFY diskChanged)
  // Network tile.
  Q_PROPERTY(QString downText READ downText NOTIFY networkChanged)
  Q_PROPERTY(QString upText READ upText NOTIFY networkChanged)
  Q_PROPERTY(double networkChartTop READ networkChartTop NOTIFY networkChanged)
  Q_PROPERTY(QString connectionText READ connectionText NOTIFY networkChanged)
  Q_PROPERTY(QString activityText READ activityText NOTIFY networkChanged)
  // Battery tile; without a battery the tile says so and shows nothing else.
  Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY batteryChanged)
  Q_PROPERTY(QString chargeText READ chargeText NOTIFY batteryChanged)
  Q_PROPERTY(double chargeFraction READ chargeFraction NOTIFY batteryChanged)
  Q_PROPERTY(QString powerStateText READ powerStateText NOTIFY batteryChanged)
  Q_PROPERTY(bool charging READ charging NOTIFY batteryChanged)
  Q_PROPERTY(QStringList batteryFacts READ batteryFacts NOTIFY batteryChanged)
  Q_PROPERTY(QString topConsumerText READ topConsumerText NOTIFY batteryChanged)
  // Thermal tile.
  Q_PROPERTY(bool fanShown READ fanShown NOTIFY thermalChanged)
  Q_PROPERTY(bool noFan READ noFan NOTIFY thermalChanged)
  Q_PROPERTY(bool noFanSensor READ noFanSensor NOTIFY thermalChanged)
  Q_PROPERTY(QString fanSpeedText READ fanSpeedText NOTIFY thermalChanged)
  Q_PROPERTY(QString fanRightText READ fanRightText NOTIFY thermalChanged)
  Q_PROPERTY(double fanMeter READ fanMeter NOTIFY thermalChanged)
  Q_PROPERTY(QString gpuText READ gpuText NOTIFY thermalChanged)
  Q_PROPERTY(QString thermalStateText READ thermalStateText NOTIFY thermalChanged)
  Q_PROPERTY(QString fanButtonText READ fanButtonText NOTIFY thermalChanged)
  Q_PROPERTY(bool fanButtonEnabled READ fanButtonEnabled NOTIFY thermalChanged)
  Q_PROPERTY(QString fanTooltip READ fanTooltip NOTIFY thermalChanged)
  // Process card: the visible processes as a model that changes cell by
  // cell, for the table.
  Q_PROPERTY(ProcessTableModel* processRows READ processRows CONSTANT)
  // Lifetime card.
  Q_PROPERTY(QString cleanedText READ cleanedText NOTIFY lifetimeChanged)
  Q_PROPERTY(QString uninstalledText READ uninstalledText NOTIFY lifetimeChanged)
  Q_PROPERTY(QString optimizedText READ optimizedText NOTIFY lifetimeChanged)

 public:
  explicit StatusPageModel(QObject* parent = nullptr);

  SystemMonitor* monitor() const { return m_monitor; }
  void setMonitor(SystemMonitor* monitor);
  AppRoot* appState() const { return m_state; }
  void setAppState(AppRoot* state);
  // The process card's order as the views compare it (StatusPageModel.Memory);
  // the numbers are status::ProcSort's.
  enum class Sort {
    Cpu = static_cast<int>(status::ProcSort::cpu),
    Memory = static_cast<int>(status::ProcSort::memory),
  };
  Q_ENUM(Sort)
  Sort procSort() const { return static_cast<Sort>(m_procSort); }
  void setProcSort(Sort sort);  // a number that names no order is ignored
  bool readingFan() const { return m_readingFan; }
  QString fanToolPath() const { return m_fanToolPath; }
  void setFanToolPath(const QString& path);
  qint64 ownPid() const { return m_ownPid; }
  void setOwnPid(qint64 pid);

  // Runs the fan tool once off the main thread and writes its reading into
  // the monitor (count, then rpm). Ignored while a read runs.
  Q_INVOKABLE void readFan();

  QColor healthColor() const;
  QString healthBadge() const;
  QString scoreText() const;
  double scoreFraction() const;
  QString summaryLine() const;
  QString machineTitle() const;
  QString memoryFact() const;
  QString coresFact() const;
  QString modelFact() const;
  QString ssidFact() const;
  QString networkSymbol() const;
  double cpuGauge() const;
  double memoryGauge() const;
  double diskGauge() const;
  QString cpuUsageText() const;
  QString loadText() const;
  QString busyCoreText() const;
  QString temperatureText() const;
  bool temperatureHot() const;
  QString pressureText() const;
  QColor pressureColor() const;
  QString memoryUsedText() const;
  QString memoryTotalText() const;
  double memoryFraction() const;
  QString memoryShareText() const;
  QString swapText() const;
  QString diskUsedText() const;
  double diskFraction() const;
  QString diskFreeText() const;
  QString diskTotalText() const;
  QString diskReadText() const;
  QString diskWriteText() const;
  QString diskFootnote() const;
  QString downText() const;
  QString upText() const;
  double networkChartTop() const;
  QString connectionText() const;
  QString activityText() const;
  bool hasBattery() const;
  QString chargeText() const;
  double chargeFraction() const;
  QString powerStateText() const;
  bool charging() const;
  QStringList batteryFacts() const;
  QString topConsumerText() const;
  bool fanShown() const { return thermal().fanShown; }
  bool noFan() const { return thermal().noFan; }
  bool noFanSensor() const { return thermal().noSensor; }
  QString fanSpeedText() const { return thermal().speedText; }
  QString fanRightText() const { return thermal().rightText; }
  double fanMeter() const { return thermal().meter; }
  QString gpuText() const { return thermal().gpuText; }
  QString thermalStateText() const { return thermal().stateText; }
  QString fanButtonText() const;
  bool fanButtonEnabled() const;
  QString fanTooltip() const;
  // The process card's rows, in the chosen order.
  QList<ProcessTableRow> visibleProcesses() const;
  ProcessTableModel* processRows() { return &m_processRows; }
  QString cleanedText() const;
  QString uninstalledText() const;
  QString optimizedText() const;

 signals:
  void monitorChanged();
  void appStateChanged();
  void procSortChanged();
  void readingFanChanged();
  void fanToolPathChanged();
  // The score and its words.
  void headerChanged();
  // The machine's facts under the title.
  void factsChanged();
  // The three small gauges.
  void gaugesChanged();
  void cpuChanged();
  void memoryChanged();
  void diskChanged();
  void networkChanged();
  void batteryChanged();
  void thermalChanged();
  void processesChanged();
  void lifetimeChanged();
  // A fan read finished (with or without a reading).
  void fanReadFinished();

 private:
  void announceAll();
  // Announces a group's signal when one of its figures reads differently.
  void refresh(void (StatusPageModel::*group)()) { m_announced.announce(this, group); }
  void refreshHeader();
  status::ThermalTile thermal() const;

  QPointer<SystemMonitor> m_monitor;
  QPointer<AppRoot> m_state;
  status::ProcSort m_procSort = status::ProcSort::cpu;
  bool m_readingFan = false;
  QString m_fanToolPath;
  qint64 m_ownPid = 0;
  ProcessTableModel m_processRows;
  AnnouncedValues m_announced;
};

#endif  // VESK_APP_STATUS_STATUSPAGEMODEL_H_
