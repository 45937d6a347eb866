/*
 * Recomputes the panel's displayed values from the monitor and app state at read time and keeps no
 * copy of a reading here. A monitor signal runs refresh for the property group it touches, and
 * m_announced decides whether that group's signal goes out; QML then reads the getters again. Both
 * sources are held by QPointer, so a getter that runs after a source is destroyed falls back to a
 * default record, zero or an empty result. The keep-awake flags are the exception: they are
 * stored, and change when a controller is set or the toggle is pressed.
 */
#include "panel/MenuBarPanelModel.h"

#include <QCoreApplication>
#include <QPointF>

#include "L10n.h"
#include "TextFormat.h"
#include "monitor/SystemMonitor.h"
#include "services/AppRoot.h"
#include "panel/AwakeController.h"
#include "panel/PanelFormat.h"
#include "monitor/StatusFormat.h"

namespace {
// Default-built records that the getters read while no monitor is set, so a card needs no second
// code path. A const object without an initialiser compiles only while its type gives its plain
// fields default values.
const CPUInfo kNoCpu;
const GPUInfo kNoGpu;
const MemInfo kNoMem;
const DiskInfo kNoDisk;
const NetInfo kNoNet;
const FanInfo kNoFan;
const BatteryInfo kNoBattery;
const status::Facilities kAllFacilities;
// Returns a reference, so the fallback has to be an object that lives as long as the program, not
// a temporary.
const status::Facilities& facilitiesOf(const SystemMonitor* m) { return m ? m->facilities() : kAllFacilities; }
}  // namespace

MenuBarPanelModel::MenuBarPanelModel(QObject* parent)
    : QObject(parent), m_ownPid(QCoreApplication::applicationPid()), m_actions(defaultActions()) {
  // The hold can be older than this model, because it outlives the panel; going through the setter
  // picks up a hold that is already on.
  setAwakeController(&AwakeController::shared());
}

MenuBarPanelModel::Actions MenuBarPanelModel::defaultActions() {
  return {[] {
            // The root is looked up when the action runs, not when the model is built, so a root
            // that appears later is still found and a null one is skipped.
            if (AppRoot* root = AppRoot::shared()) root->openMainWindow();
          },
          [](AppRoot& root) { root.startCleanScan(); }};
}

SystemMonitor* MenuBarPanelModel::monitor() const { return m_monitor; }
AppRoot* MenuBarPanelModel::appState() const { return m_state; }

void MenuBarPanelModel::setMonitor(SystemMonitor* monitor) {
  if (m_monitor == monitor) return;
  // Null signal and null slot remove all connections from the old monitor to this object. Without
  // this, switching from A to B and back to A would connect A twice, and B's updates would still
  // arrive.
  if (m_monitor) disconnect(m_monitor, nullptr, this, nullptr);
  m_monitor = monitor;
  if (monitor) {
    // Each group is announced only when one of its texts or figures changed.
    const auto refreshing = [this](void (MenuBarPanelModel::*group)()) { return [this, group] { refresh(group); }; };
    for (auto signal : {&SystemMonitor::healthScoreChanged, &SystemMonitor::healthChanged,
                        &SystemMonitor::chipNameChanged, &SystemMonitor::macModelChanged,
                        &SystemMonitor::memoryGBChanged, &SystemMonitor::uptimeTextChanged})
      connect(monitor, signal, this, refreshing(&MenuBarPanelModel::headerChanged));
    connect(monitor, &SystemMonitor::cpuChanged, this, refreshing(&MenuBarPanelModel::cpuChanged));
    connect(monitor, &SystemMonitor::gpuChanged, this, refreshing(&MenuBarPanelModel::gpuChanged));
    connect(monitor, &SystemMonitor::memChanged, this, refreshing(&MenuBarPanelModel::memoryChanged));
    connect(monitor, &SystemMonitor::diskChanged, this, refreshing(&MenuBarPanelModel::diskChanged));
    connect(monitor, &SystemMonitor::netChanged, this, refreshing(&MenuBarPanelModel::networkChanged));
    connect(monitor, &SystemMonitor::fanChanged, this, refreshing(&MenuBarPanelModel::fanChanged));
    connect(monitor, &SystemMonitor::batteryChanged, this, refreshing(&MenuBarPanelModel::batteryChanged));
    // Both lists feed the same rows: topProcesses takes the heavy applications and turns to single
    // processes when there are none, so a change in either can alter the card.
    connect(monitor, &SystemMonitor::processesChanged, this, refreshing(&MenuBarPanelModel::processesChanged));
    connect(monitor, &SystemMonitor::heavyAppsChanged, this, refreshing(&MenuBarPanelModel::processesChanged));
    // Facilities enter three groups: the machine word among the header chips, the GPU detail
    // without a reading, and the choice between a missing fan sensor and an unreadable one.
    for (auto signal : {&MenuBarPanelModel::headerChanged, &MenuBarPanelModel::gpuChanged,
                        &MenuBarPanelModel::fanChanged})
      connect(monitor, &SystemMonitor::facilitiesChanged, this, refreshing(signal));
  }
  // Sent after m_monitor is replaced, so a handler reads the new source. announceAll must follow
  // even for a null monitor, since the swap itself raises no monitor signal.
  emit monitorChanged();
  announceAll();
}

void MenuBarPanelModel::setAppState(AppRoot* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  if (state) {
    connect(state, &AppRoot::lifetimeTotalsChanged, this, &MenuBarPanelModel::lifetimeChanged);
    // Texts are translated when read, so a new language changes them although no reading moved;
    // all groups have to be announced again.
    connect(state, &AppRoot::interfaceLanguageChanged, this, &MenuBarPanelModel::announceAll);
  }
  emit appStateChanged();
  emit lifetimeChanged();
}

void MenuBarPanelModel::setOwnPid(qint64 pid) {
  if (m_ownPid == pid) return;
  m_ownPid = pid;
  // ownPid has processesChanged as its notify signal, and the pid also decides which process the
  // card leaves out.
  refresh(&MenuBarPanelModel::processesChanged);
}

// Keeps a plain pointer without taking ownership: the controller must outlive its use here. Null
// counts as no hold. No signal of the controller is connected, so a hold changed elsewhere is not
// noticed until the next call here or to toggleAwake.
void MenuBarPanelModel::setAwakeController(AwakeController* controller) {
  m_awakeController = controller;
  const bool awake = controller != nullptr && controller->holding();
  if (awake == m_awake) return;
  m_awake = awake;
  emit awakeChanged();
}

void MenuBarPanelModel::announceAll() {
  // Remembered values are dropped before the loop, so the comparison inside refresh starts afresh.
  // The awake and lifetime signals do not pass through refresh and are emitted directly below.
  m_announced.forget();
  for (auto group : {&MenuBarPanelModel::headerChanged, &MenuBarPanelModel::cpuChanged,
                     &MenuBarPanelModel::gpuChanged, &MenuBarPanelModel::memoryChanged,
                     &MenuBarPanelModel::diskChanged, &MenuBarPanelModel::networkChanged,
                     &MenuBarPanelModel::fanChanged, &MenuBarPanelModel::batteryChanged,
                     &MenuBarPanelModel::processesChanged})
    refresh(group);
  emit awakeChanged();
  emit lifetimeChanged();
}

// Header.

int MenuBarPanelModel::score() const { return m_monitor ? m_monitor->healthScore() : 0; }

// The grade agrees with the fault the summary names.
static int gradeOf(const SystemMonitor* m, int score) {
  // healthColor and title both come through here, so the colour and the grade word rest on the
  // same graded score, while the score property stays as the monitor gives it.
  return status::gradedScore(score, m != nullptr && !m->healthFactors().isEmpty());
}

QColor MenuBarPanelModel::healthColor() const { return status::healthColor(gradeOf(m_monitor, score())); }

QString MenuBarPanelModel::title() const {
  return kit::fillFormat(L10n::t(QStringLiteral("系统状态 · %@")),
                         {L10n::t(status::healthGradeKey(gradeOf(m_monitor, score())))});
}

QString MenuBarPanelModel::summary() const {
  // Without a monitor score() is 0 and would pass the test against 100, so the null check has to
  // come first to guard the call below.
  if (!m_monitor || score() >= 100) return {};
  return m_monitor->healthSummary();
}

QStringList MenuBarPanelModel::chips() const {
  if (!m_monitor) return {};
  // The first chip falls back from chip name to model to a general machine word, so the list
  // starts with a machine and a memory chip; uptime joins when its text is known.
  QString machine = m_monitor->chipName().isEmpty() ? m_monitor->macModel() : m_monitor->chipName();
  if (machine.isEmpty()) machine = status::machineWord(m_monitor->facilities());
  QStringList chips{machine,
                    kit::fillFormat(QStringLiteral("%.0f GB"), {m_monitor->memoryGB()})};
  if (!m_monitor->uptimeText().isEmpty()) chips << m_monitor->uptimeText();
  return chips;
}

// CPU and GPU cards.

QString MenuBarPanelModel::cpuValue() const { return panel::cpuValue(m_monitor ? m_monitor->cpu() : kNoCpu); }
QString MenuBarPanelModel::cpuDetail() const { return panel::cpuDetail(m_monitor ? m_monitor->cpu() : kNoCpu); }
QString MenuBarPanelModel::gpuValue() const { return panel::gpuValue(m_monitor ? m_monitor->gpu() : kNoGpu); }
QString MenuBarPanelModel::gpuDetail() const {
  return panel::gpuDetail(m_monitor ? m_monitor->gpu() : kNoGpu, facilitiesOf(m_monitor));
}

// Memory and disk cards.

QString MenuBarPanelModel::memoryValue() const { return panel::memoryMeter(m_monitor ? m_monitor->mem() : kNoMem).value; }
// The memory getters each build the whole Meter and keep one field. Figure, ring and detail
// therefore follow the same rules without shared state; the disk getters work alike.
double MenuBarPanelModel::memoryProgress() const {
  return panel::memoryMeter(m_monitor ? m_monitor->mem() : kNoMem).progress;
}
QString MenuBarPanelModel::memoryDetail() const {
  return panel::memoryMeter(m_monitor ? m_monitor->mem() : kNoMem).detail;
}
QString MenuBarPanelModel::memoryBadge() const {
  return L10n::t(status::pressureKey(m_monitor ? m_monitor->mem().pressureLevel : 1));
}
QString MenuBarPanelModel::diskValue() const { return panel::diskMeter(m_monitor ? m_monitor->disk() : kNoDisk).value; }
double MenuBarPanelModel::diskProgress() const {
  return panel::diskMeter(m_monitor ? m_monitor->disk() : kNoDisk).progress;
}
QString MenuBarPanelModel::diskDetail() const {
  return panel::diskMeter(m_monitor ? m_monitor->disk() : kNoDisk).detail;
}

// Network card.

QString MenuBarPanelModel::connectionText() const {
  // The same rule as the status page's network tile; the panel names the
  // kind of link, not the network.
  switch (status::linkOf(m_monitor ? m_monitor->net() : kNoNet)) {
    case status::Link::wifiNamed:
    case status::Link::wifiUnnamed: return QStringLiteral("Wi-Fi");
    case status::Link::wired: return L10n::t(QStringLiteral("有线"));
    // Leaves the switch for the text below it. There is no default label, so a Link value added
    // later would also end there.
    case status::Link::none: break;
  }
  return L10n::t(QStringLiteral("未连接网络"));
}
QString MenuBarPanelModel::downText() const { return panel::miniRate(m_monitor ? m_monitor->net().downBps : 0); }
QString MenuBarPanelModel::upText() const {
  return L10n::t(QStringLiteral("上传")) + u' ' + panel::miniRate(m_monitor ? m_monitor->net().upBps : 0);
}
// An empty history is fine for the chart: sparklinePoints gives no corners for fewer than two
// values.
QList<double> MenuBarPanelModel::networkHistory() const { return m_monitor ? m_monitor->net().history : QList<double>(); }

// Fan card.

QString MenuBarPanelModel::fanShareText() const {
  const auto share = panel::fanShare(m_monitor ? m_monitor->fan() : kNoFan);
  // No maximum or no speed hides the text. With 3000 shown of 6000 the share is 50 and the format
  // gives 50%.
  if (!share) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("转速 %d%%")), {status::wholeNumber(*share)});
}

bool MenuBarPanelModel::noFanSensor() const {
  // A missing count means the fans were not read; a count of 0 means they were read and there are
  // none. This is true for the first case alone, and just where no privileged read could supply
  // the count.
  return !(m_monitor ? m_monitor->fan() : kNoFan).count && !facilitiesOf(m_monitor).privilegedFanRead;
}

QString MenuBarPanelModel::fanFigure() const {
  const FanInfo& fan = m_monitor ? m_monitor->fan() : kNoFan;
  // The order matters: noFanSensor implies a missing count, so the next test would swallow this
  // case if it came first. That next test in turn guards the dereference of count after it.
  if (noFanSensor()) return QStringLiteral("—");  // the note says why, in words that fit
  if (!fan.count) return L10n::t(QStringLiteral("不可读"));
  if (*fan.count == 0) return L10n::t(QStringLiteral("无风扇"));
  return panel::groupedRPM(fan);
}

bool MenuBarPanelModel::fanFigureDim() const {
  const FanInfo& fan = m_monitor ? m_monitor->fan() : kNoFan;
  // Covers the three figures that are words or a dash instead of a speed; a new non-numeric branch
  // in fanFigure needs its match here.
  return !fan.count || *fan.count == 0;
}

QString MenuBarPanelModel::fanNote() const {
  const FanInfo& fan = m_monitor ? m_monitor->fan() : kNoFan;
  // Same order of tests as fanFigure, so figure and note describe the same state.
  if (noFanSensor()) return L10n::t(QStringLiteral("无风扇传感器"));
  if (!fan.count) return L10n::t(QStringLiteral("需特权辅助进程（M6）"));
  if (*fan.count == 0) return L10n::t(QStringLiteral("MacBook Air 等被动散热机型"));
  return fan.automatic ? L10n::t(QStringLiteral("由系统自动调节")) : fan.mode();
}

bool MenuBarPanelModel::fanAutomatic() const { return (m_monitor ? m_monitor->fan() : kNoFan).automatic; }

// Battery card.

bool MenuBarPanelModel::hasBattery() const { return (m_monitor ? m_monitor->battery() : kNoBattery).present; }

QString MenuBarPanelModel::batteryHealthText() const {
  const BatteryInfo& b = m_monitor ? m_monitor->battery() : kNoBattery;
  // Tests presence, not value: a known health of 0 still yields a text.
  if (!b.health) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("健康 %.0f%%")), {*b.health});
}
QString MenuBarPanelModel::batteryPercentText() const {
  return kit::fillFormat(QStringLiteral("%.0f%%"), {(m_monitor ? m_monitor->battery() : kNoBattery).percent});
}
QString MenuBarPanelModel::batteryStatusText() const {
  return L10n::t(panel::batteryStatusKey(m_monitor ? m_monitor->battery() : kNoBattery));
}
double MenuBarPanelModel::chargeFraction() const {
  // A charge of 80 gives 0.8; a reading above 100 is capped at a full ring.
  return panel::markFraction((m_monitor ? m_monitor->battery() : kNoBattery).percent / 100);
}
QString MenuBarPanelModel::powerSymbol() const {
  return (m_monitor && m_monitor->battery().onAC) ? QStringLiteral("powerplug.fill") : QStringLiteral("powerplug");
}
// Not a measurement: the ring is full on external power and stands at a fixed 0.2 otherwise, in
// step with the filled or outlined plug of powerSymbol.
double MenuBarPanelModel::powerFraction() const { return (m_monitor && m_monitor->battery().onAC) ? 1.0 : 0.2; }
double MenuBarPanelModel::healthFraction() const {
  const BatteryInfo& b = m_monitor ? m_monitor->battery() : kNoBattery;
  // Unknown health draws an empty ring, while batteryHealthText leaves its text out.
  return panel::markFraction(b.health ? *b.health / 100 : 0);
}
QString MenuBarPanelModel::batteryDetail() const {
  return panel::batteryDetail(m_monitor ? m_monitor->battery() : kNoBattery);
}
QString MenuBarPanelModel::topConsumerText() const {
  const BatteryInfo& b = m_monitor ? m_monitor->battery() : kNoBattery;
  if (!b.topConsumer) return {};
  return kit::fillFormat(L10n::t(QStringLiteral("耗电最多 %@")), {*b.topConsumer});
}

// Process card.

QList<PanelProcessRow> MenuBarPanelModel::topProcesses() const {
  QList<PanelProcessRow> rows;
  if (!m_monitor) return rows;
  for (const ProcInfo& p : panel::topProcesses(m_monitor->heavyApps(), m_monitor->processes(), m_ownPid)) {
    rows.append({p.pid, p.name, panel::menuMemory(p.memMB), kit::fillFormat(QStringLiteral("%.1f%%"), {p.cpuPercent})});
  }
  return rows;
}

// Keep-awake toggle.

QString MenuBarPanelModel::awakeTitle() const {
  // A refusal is told before the on/off state: after a refused press m_awake is false, and the
  // plain title would look as if nothing had been pressed.
  if (m_awakeRefused) return L10n::t(QStringLiteral("无法常亮"));
  return L10n::t(m_awake ? QStringLiteral("常亮中") : QStringLiteral("常亮"));
}
QString MenuBarPanelModel::awakeHelp() const {
  if (m_awakeRefused) return L10n::t(QStringLiteral("桌面没有提供屏幕保护抑制服务，无法阻止显示器休眠"));
  return L10n::t(QStringLiteral("阻止显示器休眠；关闭面板不取消，再次点击恢复"));
}
QString MenuBarPanelModel::awakeSymbol() const {
  return m_awake ? QStringLiteral("sun.max.fill") : QStringLiteral("sun.max");
}

// Footer.

QString MenuBarPanelModel::cleanedText() const {
  // The status page's lifetime card shows the same count the same way.
  return status::lifetimeBytesText(m_state ? m_state->lifetimeTotals().cleanedBytes : 0);
}
QString MenuBarPanelModel::uninstalledText() const {
  return QString::number(m_state ? m_state->lifetimeTotals().uninstalled : 0);
}
QString MenuBarPanelModel::optimizedText() const { return QString::number(m_state ? m_state->lifetimeTotals().optimized : 0); }

// Invokables.

QVariantList MenuBarPanelModel::sparklinePoints(const QList<double>& values, double width, double height) const {
  QVariantList points;
  for (const QPointF& p : panel::sparklinePoints(values, width, height)) points.append(p);
  return points;
}

void MenuBarPanelModel::toggleAwake() {
  // Read before m_awake is overwritten, as it tells a refused request from a normal switch-off.
  // Off to held gives awake; off with no hold granted, or no controller, gives refused; held to
  // off gives neither.
  const bool wanted = !m_awake;
  const bool awake = m_awakeController != nullptr && m_awakeController->toggle();
  const bool refused = wanted && !awake;
  // Both flags are compared: a first refusal leaves m_awake false yet must be announced, while a
  // second one in a row changes nothing.
  if (awake == m_awake && refused == m_awakeRefused) return;
  m_awake = awake;
  m_awakeRefused = refused;
  emit awakeChanged();
}

void MenuBarPanelModel::openMainWindow() {
  // Calling an empty std::function throws, so an Actions with this field unset makes the call do
  // nothing.
  if (m_actions.openMainWindow) m_actions.openMainWindow();
}

void MenuBarPanelModel::cleanNow() {
  // The window comes up even without an app state; the tab and the scan need one.
  openMainWindow();
  if (!m_state) return;
  if (m_state->tab() != RizovaRizer::Tab::clean) m_state->setTab(RizovaRizer::Tab::clean);
  // Started from the event loop, so the button's press returns at once.
  QMetaObject::invokeMethod(
      this,
      [this, state = QPointer<AppRoot>(m_state)] {
        // Runs later, so the state is watched by a QPointer and checked again. The model is the
        // context object: Qt drops the queued call if the model is destroyed first. The scan uses
        // the state from the time of the press, even if setAppState has replaced it since.
        if (state && m_actions.startScan) m_actions.startScan(*state);
      },
      Qt::QueuedConnection);
}
