// MenuBarPanelModel: every text, colour and fraction the menu-bar panel
// shows, derived from the monitor's records and the lifetime counters on
// each read, plus the panel's one piece of view state (whether the
// keep-awake toggle shows as on) and its actions. Made by the panel, so it
// dies with it; what must outlive the panel (the keep-awake hold, the
// blackout) lives in AwakeController and CleaningMode.
// Main thread only.
#ifndef VESK_APP_PANEL_MENUBARPANELMODEL_H_
#define VESK_APP_PANEL_MENUBARPANELMODEL_H_

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "monitor/AnnouncedValues.h"

class AppRoot;
Q_MOC_INCLUDE("services/AppRoot.h")
class AwakeController;
class SystemMonitor;
Q_MOC_INCLUDE("monitor/SystemMonitor.h")

// One row of the panel's process card.
struct PanelProcessRow {
  Q_GADGET
  Q_PROPERTY(qint64 pid MEMBER pid)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString memText MEMBER memText)
  Q_PROPERTY(QString cpuText MEMBER cpuText)

 public:
  qint64 pid = 0;
  QString name;
  QString memText;
  QString cpuText;
  bool operator==(const PanelProcessRow&) const = default;
};

class MenuBarPanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(SystemMonitor* monitor READ monitor WRITE setMonitor NOTIFY monitorChanged)
  Q_PROPERTY(AppRoot* appState READ appState WRITE setAppState NOTIFY appStateChanged)
  Q_PROPERTY(qint64 ownPid READ ownPid WRITE setOwnPid NOTIFY processesChanged)
  // Header.
  Q_PROPERTY(int score READ score NOTIFY headerChanged)
  Q_PROPERTY(QColor healthColor READ healthColor NOTIFY headerChanged)
  Q_PROPERTY(QString title READ title NOTIFY headerChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY headerChanged)  // empty at 100
  Q_PROPERTY(QStringList chips READ chips NOTIFY headerChanged)
  // CPU and GPU cards.
  Q_PROPERTY(QString cpuValue READ cpuValue NOTIFY cpuChanged)
  Q_PROPERTY(QString cpuDetail READ cpuDetail NOTIFY cpuChanged)
  Q_PROPERTY(QString gpuValue READ gpuValue NOTIFY gpuChanged)
  Q_PROPERTY(QString gpuDetail READ gpuDetail NOTIFY gpuChanged)
  // Memory and disk cards.
  Q_PROPERTY(QString memoryValue READ memoryValue NOTIFY memoryChanged)
  Q_PROPERTY(double memoryProgress READ memoryProgress NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryDetail READ memoryDetail NOTIFY memoryChanged)
  Q_PROPERTY(QString memoryBadge READ memoryBadge NOTIFY memoryChanged)
  Q_PROPERTY(QString diskValue READ diskValue NOTIFY diskChanged)
  Q_PROPERTY(double diskProgress READ diskProgress NOTIFY diskChanged)
  Q_PROPERTY(QString diskDetail READ diskDetail NOTIFY diskChanged)
  // Network card.
  Q_PROPERTY(QString connectionText READ connectionText NOTIFY networkChanged)
  Q_PROPERTY(QString downText READ downText NOTIFY networkChanged)
  Q_PROPERTY(QString upText READ upText NOTIFY networkChanged)
  Q_PROPERTY(QList<double> networkHistory READ networkHistory NOTIFY networkChanged)
  // Fan card.
  Q_PROPERTY(QString fanShareText READ fanShareText NOTIFY fanChanged)  // empty: not shown
  Q_PROPERTY(QString fanFigure READ fanFigure NOTIFY fanChanged)
  Q_PROPERTY(bool fanFigureDim READ fanFigureDim NOTIFY fanChanged)
  Q_PROPERTY(QString fanNote READ fanNote NOTIFY fanChanged)
  Q_PROPERTY(bool fanAutomatic READ fanAutomatic NOTIFY fanChanged)
  // No fan reading exists here at all: no mode chips either.
  Q_PROPERTY(bool noFanSensor READ noFanSensor NOTIFY fanChanged)
  // Battery card; left out where the machine has no battery.
  Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY batteryChanged)
  Q_PROPERTY(QString batteryHealthText READ batteryHealthText NOTIFY batteryChanged)  // empty: absent
  Q_PROPERTY(QString batteryPercentText READ batteryPercentText NOTIFY batteryChanged)
  Q_PROPERTY(QString batteryStatusText READ batteryStatusText NOTIFY batteryChanged)
  Q_PROPERTY(double chargeFraction READ chargeFraction NOTIFY batteryChanged)
  Q_PROPERTY(QString powerSymbol READ powerSymbol NOTIFY batteryChanged)
  Q_PROPERTY(double powerFraction READ powerFraction NOTIFY batteryChanged)
  Q_PROPERTY(double healthFraction READ healthFraction NOTIFY batteryChanged)
  Q_PROPERTY(QString batteryDetail READ batteryDetail NOTIFY batteryChanged)
  Q_PROPERTY(QString topConsumerText READ topConsumerText NOTIFY batteryChanged)  // empty: absent
  // Process card.
  Q_PROPERTY(QList<PanelProcessRow> topProcesses READ topProcesses NOTIFY processesChanged)
  // Keep-awake toggle.
  Q_PROPERTY(bool awake READ awake NOTIFY awakeChanged)
  Q_PROPERTY(QString awakeTitle READ awakeTitle NOTIFY awakeChanged)
  Q_PROPERTY(QString awakeSymbol READ awakeSymbol NOTIFY awakeChanged)
  // The last press asked for a hold and nothing granted one (no screen-saver
  // inhibit service on this desktop): the toggle says so.
  Q_PROPERTY(bool awakeRefused READ awakeRefused NOTIFY awakeChanged)
  Q_PROPERTY(QString awakeHelp READ awakeHelp NOTIFY awakeChanged)
  // Footer.
  Q_PROPERTY(QString cleanedText READ cleanedText NOTIFY lifetimeChanged)
  Q_PROPERTY(QString uninstalledText READ uninstalledText NOTIFY lifetimeChanged)
  Q_PROPERTY(QString optimizedText READ optimizedText NOTIFY lifetimeChanged)

 public:
  explicit MenuBarPanelModel(QObject* parent = nullptr);

  SystemMonitor* monitor() const;
  void setMonitor(SystemMonitor* monitor);
  AppRoot* appState() const;
  void setAppState(AppRoot* state);
  qint64 ownPid() const { return m_ownPid; }
  void setOwnPid(qint64 pid);

  // What the actions reach beyond the state; the defaults are the running
  // application's main window and the clean tab's scan.
  struct Actions {
    std::function<void()> openMainWindow;
    std::function<void(AppRoot&)> startScan;
  };
  static Actions defaultActions();
  void setActions(Actions actions) { m_actions = std::move(actions); }
  // Defaults to AwakeController::shared(); `awake` is read from it again.
  void setAwakeController(AwakeController* controller);

  int score() const;
  QColor healthColor() const;
  QString title() const;
  QString summary() const;
  QStringList chips() const;
  QString cpuValue() const;
  QString cpuDetail() const;
  QString gpuValue() const;
  QString gpuDetail() const;
  QString memoryValue() const;
  double memoryProgress() const;
  QString memoryDetail() const;
  QString memoryBadge() const;
  QString diskValue() const;
  double diskProgress() const;
  QString diskDetail() const;
  QString connectionText() const;
  QString downText() const;
  QString upText() const;
  QList<double> networkHistory() const;
  QString fanShareText() const;
  QString fanFigure() const;
  bool fanFigureDim() const;
  QString fanNote() const;
  bool fanAutomatic() const;
  bool noFanSensor() const;
  bool hasBattery() const;
  QString batteryHealthText() const;
  QString batteryPercentText() const;
  QString batteryStatusText() const;
  double chargeFraction() const;
  QString powerSymbol() const;
  double powerFraction() const;
  double healthFraction() const;
  QString batteryDetail() const;
  QString topConsumerText() const;
  QList<PanelProcessRow> topProcesses() const;
  bool awake() const { return m_awake; }
  QString awakeTitle() const;
  QString awakeSymbol() const;
  bool awakeRefused() const { return m_awakeRefused; }
  QString awakeHelp() const;
  QString cleanedText() const;
  QString uninstalledText() const;
  QString optimizedText() const;

  // The line chart's corners for a chart of that size.
  Q_INVOKABLE QVariantList sparklinePoints(const QList<double>& values, double width, double height) const;
  // The keep-awake toggle: the hold's new state becomes `awake`.
  Q_INVOKABLE void toggleAwake();
  // The main window, opened when it is closed, in front.
  Q_INVOKABLE void openMainWindow();
  // The main window in front, the clean tab selected, a scan started.
  Q_INVOKABLE void cleanNow();

 signals:
  void monitorChanged();
  void appStateChanged();
  void headerChanged();
  void cpuChanged();
  void gpuChanged();
  void memoryChanged();
  void diskChanged();
  void networkChanged();
  void fanChanged();
  void batteryChanged();
  void processesChanged();
  void awakeChanged();
  void lifetimeChanged();

 private:
  void announceAll();
  // Announces a group's signal when one of its texts or figures changed.
  void refresh(void (MenuBarPanelModel::*group)()) { m_announced.announce(this, group); }

  AnnouncedValues m_announced;
  QPointer<SystemMonitor> m_monitor;
  QPointer<AppRoot> m_state;
  qint64 m_ownPid = 0;
  AwakeController* m_awakeController = nullptr;
  bool m_awake = false;
  bool m_awakeRefused = false;
  Actions m_actions;
};

#endif  // VESK_APP_PANEL_MENUBARPANELMODEL_H_
