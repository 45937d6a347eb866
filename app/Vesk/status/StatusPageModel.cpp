/*
 * Translates the monitor's raw readings and the app's lifetime totals into the texts, colours and
 * fractions of the status page. The getters compute their value on each call and store nothing;
 * what the model keeps is mainly its sources, the sort order, the fan tool path and the reading
 * flag. Monitor signals are gathered into groups, one per card or part of the header, and
 * refresh() decides for a group whether to announce it. Process rows take another path:
 * processesChanged refills the table model. A fan reading runs on its own lane and returns through
 * the monitor.
 */
#include "status/StatusPageModel.h"

#include <QCoreApplication>

#include "services/AppRoot.h"
#include "L10n.h"
#include "monitor/SystemMonitor.h"
#include "TextFormat.h"
#include "monitor/FanReader.h"
#include "services/Lanes.h"

using namespace status;

namespace {
QString percentText(double percent) { return QString::number(wholeNumber(percent)) + u'%'; }
// Default readings used while there is no monitor. Helpers below return references to them, so
// they have to outlive the calls, which a local or temporary object would not.
const CPUInfo kNoCpu;
const MemInfo kNoMem;
const DiskInfo kNoDisk;
const DiskIOInfo kNoDiskIO;
const NetInfo kNoNet;
const BatteryInfo kNoBattery;
const FanInfo kNoFan;
const GPUInfo kNoGpu;
const Facilities kAllFacilities;
const Facilities& facilitiesOf(const SystemMonitor* m) { return m ? m->facilities() : kAllFacilities; }
}  // namespace

StatusPageModel::StatusPageModel(QObject* parent)
    : QObject(parent), m_fanToolPath(FanReader::helperPath().value_or(QString())),
      m_ownPid(QCoreApplication::applicationPid()) {
  // The table model is filled only through this signal, so whatever alters the visible rows has to
  // emit processesChanged.
  connect(this, &StatusPageModel::processesChanged, this, [this] { m_processRows.setRows(visibleProcesses()); });
}

void StatusPageModel::setMonitor(SystemMonitor* monitor) {
  if (m_monitor == monitor) return;
  // Without this the old monitor would go on triggering refreshes for readings that are no longer
  // shown.
  if (m_monitor) disconnect(m_monitor, nullptr, this, nullptr);
  m_monitor = monitor;
  if (monitor) {
    // Each group is announced only when one of its texts or figures changed.
    for (auto signal : {&SystemMonitor::healthScoreChanged, &SystemMonitor::healthChanged,
                        &SystemMonitor::chipNameChanged, &SystemMonitor::macModelChanged,
                        &SystemMonitor::osVersionChanged, &SystemMonitor::memoryGBChanged,
                        &SystemMonitor::uptimeTextChanged, &SystemMonitor::cpuChanged,
                        &SystemMonitor::memChanged, &SystemMonitor::diskChanged, &SystemMonitor::netChanged,
                        &SystemMonitor::facilitiesChanged})
      connect(monitor, signal, this, &StatusPageModel::refreshHeader);
    // Makes one slot per group: the returned lambda remembers which group signal to pass to
    // refresh().
    const auto refreshing = [this](void (StatusPageModel::*group)()) { return [this, group] { refresh(group); }; };
    connect(monitor, &SystemMonitor::cpuChanged, this, refreshing(&StatusPageModel::cpuChanged));
    connect(monitor, &SystemMonitor::memChanged, this, refreshing(&StatusPageModel::memoryChanged));
    connect(monitor, &SystemMonitor::diskChanged, this, refreshing(&StatusPageModel::diskChanged));
    // The disk tile shows both space and transfer rates, so two monitor signals lead to one group;
    // fan and GPU share the thermal group in the same way.
    connect(monitor, &SystemMonitor::diskIOChanged, this, refreshing(&StatusPageModel::diskChanged));
    connect(monitor, &SystemMonitor::netChanged, this, refreshing(&StatusPageModel::networkChanged));
    connect(monitor, &SystemMonitor::batteryChanged, this, refreshing(&StatusPageModel::batteryChanged));
    connect(monitor, &SystemMonitor::fanChanged, this, refreshing(&StatusPageModel::thermalChanged));
    connect(monitor, &SystemMonitor::gpuChanged, this, refreshing(&StatusPageModel::thermalChanged));
    // Forwarded without refresh(), since the table model itself compares the rows cell by cell.
    connect(monitor, &SystemMonitor::processesChanged, this, &StatusPageModel::processesChanged);
    // The disk footnote and the thermal tile are both built from the facilities, as is the machine
    // word in the header.
    connect(monitor, &SystemMonitor::facilitiesChanged, this, refreshing(&StatusPageModel::diskChanged));
    connect(monitor, &SystemMonitor::facilitiesChanged, this, refreshing(&StatusPageModel::thermalChanged));
  }
  emit monitorChanged();
  // A new or removed monitor can change every group at once, so all of them are gone through,
  // including those fed by the default readings.
  announceAll();
}

void StatusPageModel::setAppState(AppRoot* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  m_state = state;
  if (state) {
    connect(state, &AppRoot::lifetimeTotalsChanged, this, &StatusPageModel::lifetimeChanged);
    // Translated words are part of many texts, so a language change has to reach the page even
    // when no reading has moved.
    connect(state, &AppRoot::interfaceLanguageChanged, this, &StatusPageModel::announceAll);
  }
  emit appStateChanged();
  // Emitted for a null state too, so the lifetime figures fall back to 0.
  emit lifetimeChanged();
}

void StatusPageModel::announceAll() {
  // Has to come before the refreshes, which would otherwise be judged against what was announced
  // earlier.
  m_announced.forget();
  refreshHeader();
  for (auto group : {&StatusPageModel::cpuChanged, &StatusPageModel::memoryChanged, &StatusPageModel::diskChanged,
                     &StatusPageModel::networkChanged, &StatusPageModel::batteryChanged,
                     &StatusPageModel::thermalChanged})
    refresh(group);
  emit processesChanged();
  emit lifetimeChanged();
}

void StatusPageModel::refreshHeader() {
  refresh(&StatusPageModel::headerChanged);
  refresh(&StatusPageModel::factsChanged);
  refresh(&StatusPageModel::gaugesChanged);
}

void StatusPageModel::setProcSort(Sort order) {
  // Anything but the two known orders is dropped before the cast. The cast itself relies on Sort
  // and ProcSort using the same numbers.
  if (order != Sort::Cpu && order != Sort::Memory) return;
  const ProcSort sort = static_cast<ProcSort>(order);
  if (sort == m_procSort) return;
  m_procSort = sort;
  emit procSortChanged();
  // The order is applied when the rows are built, so they are built again.
  emit processesChanged();
}

void StatusPageModel::setFanToolPath(const QString& path) {
  if (path == m_fanToolPath) return;
  m_fanToolPath = path;
  emit fanToolPathChanged();
  // The fan button's enabled state and its tooltip depend on whether the path is empty.
  refresh(&StatusPageModel::thermalChanged);
}

void StatusPageModel::setOwnPid(qint64 pid) {
  if (pid == m_ownPid) return;
  m_ownPid = pid;
  emit processesChanged();
}

// One reading at a time: the flag is raised before the job starts and lowered in its callback, and
// a call in between returns at once. The thermal group is refreshed at both moments because the
// button's text and enabled state follow the flag.
void StatusPageModel::readFan() {
  if (m_readingFan) return;
  m_readingFan = true;
  emit readingFanChanged();
  refresh(&StatusPageModel::thermalChanged);
  // The job works on this copy, so a later setFanToolPath() affects only the next reading.
  const QString path = m_fanToolPath;
  // The tool reads world-readable sensor files, so it runs with the user's
  // own rights; it waits for a child process, so never on the GUI thread.
  Lane::of(lanes::statusFan).run(
      this,
      [path] {
        std::optional<FanReader::Reading> reading;
        // With an empty path nothing is run and the result stays empty, just like a reading that
        // failed.
        if (!path.isEmpty()) reading = FanReader::run(path);
        return reading;
      },
      [this](const std::optional<FanReader::Reading>& reading) {
        m_readingFan = false;
        emit readingFanChanged();
        refresh(&StatusPageModel::thermalChanged);
        // The monitor may have been removed or exchanged during the reading; the result goes to
        // whichever is set now, or is dropped.
        if (reading && m_monitor) {
          // Starts from the monitor's current values so that the fields other than count and rpm
          // are kept.
          FanInfo fan = m_monitor->fan();
          fan.count = reading->fans;
          m_monitor->setFan(fan);
          fan.rpm = reading->rpm;
          m_monitor->setFan(fan);
        }
        // Sent without a reading as well, so a listener waiting for the end is not left hanging.
        emit fanReadFinished();
      });
}

// Header.
static int scoreOf(const SystemMonitor* m) { return m ? m->healthScore() : 0; }

// A monitor without health factors is passed on as having no basis for a grade, so that its score
// alone doesn't decide the badge and colour.
static int gradeOf(const SystemMonitor* m) {
  return status::gradedScore(scoreOf(m), m != nullptr && !m->healthFactors().isEmpty());
}

// The status:: prefix is required: inside the class the member of the same name hides the free
// function. The same holds for the other prefixed calls below.
QColor StatusPageModel::healthColor() const { return status::healthColor(gradeOf(m_monitor)); }
QString StatusPageModel::healthBadge() const { return L10n::t(healthGradeKey(gradeOf(m_monitor))); }
QString StatusPageModel::scoreText() const { return QString::number(scoreOf(m_monitor)); }
// Divides by 100.0 because the score is an int: 87 gives 0.87, where an integer division would
// give 0.
double StatusPageModel::scoreFraction() const { return clampUnit(scoreOf(m_monitor) / 100.0); }

QString StatusPageModel::summaryLine() const {
  const int score = scoreOf(m_monitor);
  // A full score needs no explanation, so the line is empty from 100 on. A score of 87 gives "87 分
  // · " followed by the monitor's summary.
  if (score >= 100 || !m_monitor) return {};
  return QString::number(score) + u' ' + L10n::t(QStringLiteral("分")) + QStringLiteral(" · ") +
         m_monitor->healthSummary();
}

// Prefers the chip name, then the model, then a general word chosen from the facilities, so the
// title has a fallback before the first readings arrive.
QString StatusPageModel::machineTitle() const {
  if (m_monitor && !m_monitor->chipName().isEmpty()) return m_monitor->chipName();
  if (m_monitor && !m_monitor->macModel().isEmpty()) return m_monitor->macModel();
  return machineWord(facilitiesOf(m_monitor));
}

QString StatusPageModel::memoryFact() const {
  // The number is formatted first; the translated word is only appended.
  return kit::fillFormat(QStringLiteral("%.0f GB "), {m_monitor ? m_monitor->memoryGB() : 0.0}) +
         L10n::t(QStringLiteral("内存"));
}

QString StatusPageModel::coresFact() const {
  return QString::number(m_monitor ? m_monitor->cpu().coreCount : 0) + u' ' + L10n::t(QStringLiteral("核"));
}

QString StatusPageModel::modelFact() const {
  return m_monitor && !m_monitor->macModel().isEmpty() ? m_monitor->macModel() : machineWord(facilitiesOf(m_monitor));
}

QString StatusPageModel::ssidFact() const {
  if (!m_monitor) return {};
  const Link link = linkOf(m_monitor->net());
  // Only a Wi-Fi link with a known name or a wired link yields a text; any other link leaves the
  // fact empty.
  return link == Link::wifiNamed || link == Link::wired ? status::connectionText(m_monitor->net()) : QString();
}
QString StatusPageModel::networkSymbol() const {
  // Every state but a wired link gets the Wi-Fi symbol, including having no monitor.
  return m_monitor && linkOf(m_monitor->net()) == Link::wired ? QStringLiteral("network") : QStringLiteral("wifi");
}

double StatusPageModel::cpuGauge() const { return m_monitor ? m_monitor->cpu().usage : 0; }
double StatusPageModel::memoryGauge() const { return memoryUsedPercent(m_monitor ? m_monitor->mem() : kNoMem); }
double StatusPageModel::diskGauge() const { return diskUsedPercent(m_monitor ? m_monitor->disk() : kNoDisk); }

// CPU card.
QString StatusPageModel::cpuUsageText() const { return percentText(cpuGauge()); }
QString StatusPageModel::loadText() const {
  return L10n::t(QStringLiteral("负载")) + u' ' +
         kit::fillFormat(QStringLiteral("%.2f"), {m_monitor ? m_monitor->cpu().loadAvg1 : 0.0});
}
QString StatusPageModel::busyCoreText() const {
  return status::busyCoreText(m_monitor ? m_monitor->cpu().cores : kNoCpu.cores);
}
QString StatusPageModel::temperatureText() const {
  // The temperature is optional; without one the text is empty rather than 0 °C.
  if (!m_monitor || !m_monitor->cpu().tempC) return {};
  return QString::number(wholeNumber(*m_monitor->cpu().tempC)) + QStringLiteral("°C");
}
bool StatusPageModel::temperatureHot() const {
  // The order of the tests matters: the value is dereferenced only once both monitor and
  // temperature are known to exist.
  return m_monitor && m_monitor->cpu().tempC && isHot(*m_monitor->cpu().tempC);
}

// Memory card.
static const MemInfo& memOf(const SystemMonitor* m) { return m ? m->mem() : kNoMem; }
QString StatusPageModel::pressureText() const { return L10n::t(pressureKey(memOf(m_monitor).pressureLevel)); }
QColor StatusPageModel::pressureColor() const { return status::pressureColor(memOf(m_monitor).pressureLevel); }
QString StatusPageModel::memoryUsedText() const { return QString::number(memOf(m_monitor).usedGB, 'f', 1); }
QString StatusPageModel::memoryTotalText() const {
  return QStringLiteral("/ ") + kit::fillFormat(QStringLiteral("%.0f GB"), {memOf(m_monitor).totalGB});
}
// The gauge works in percent and the bar in 0 to 1: 62.5 becomes 0.625.
double StatusPageModel::memoryFraction() const { return clampUnit(memoryUsedPercent(memOf(m_monitor)) / 100); }
QString StatusPageModel::memoryShareText() const {
  return QString::number(wholeNumber(memoryUsedPercent(memOf(m_monitor)))) + QStringLiteral("% ") +
         L10n::t(QStringLiteral("已用"));
}
QString StatusPageModel::swapText() const {
  return L10n::t(QStringLiteral("交换")) + u' ' + kit::fillFormat(QStringLiteral("%.0f MB"), {memOf(m_monitor).swapMB});
}

// Disk tile.
static const DiskInfo& diskOf(const SystemMonitor* m) { return m ? m->disk() : kNoDisk; }
QString StatusPageModel::diskUsedText() const { return percentText(diskGauge()); }
double StatusPageModel::diskFraction() const { return diskGauge() / 100; }
QString StatusPageModel::diskFreeText() const {
  return L10n::t(QStringLiteral("可用")) + u' ' + kit::fillFormat(QStringLiteral("%.0f GB"), {diskOf(m_monitor).availableGB});
}
QString StatusPageModel::diskTotalText() const {
  return L10n::t(QStringLiteral("共")) + u' ' + kit::fillFormat(QStringLiteral("%.0f GB"), {diskOf(m_monitor).totalGB});
}
QString StatusPageModel::diskReadText() const {
  // Both rates are formatted as amounts, and the "/s" is added here.
  return decimalRateText(m_monitor ? m_monitor->diskIO().readPerSec : kNoDiskIO.readPerSec) + QStringLiteral("/s");
}
QString StatusPageModel::diskWriteText() const {
  return decimalRateText(m_monitor ? m_monitor->diskIO().writePerSec : kNoDiskIO.writePerSec) + QStringLiteral("/s");
}
QString StatusPageModel::diskFootnote() const {
  return status::diskFootnote(diskOf(m_monitor), facilitiesOf(m_monitor));
}

// Network tile.
static const NetInfo& netOf(const SystemMonitor* m) { return m ? m->net() : kNoNet; }
QString StatusPageModel::downText() const { return formatRate(netOf(m_monitor).downBps); }
QString StatusPageModel::upText() const { return formatRate(netOf(m_monitor).upBps); }
double StatusPageModel::networkChartTop() const { return status::networkChartTop(netOf(m_monitor).history); }
QString StatusPageModel::connectionText() const { return status::connectionText(netOf(m_monitor)); }
QString StatusPageModel::activityText() const {
  const NetInfo& net = netOf(m_monitor);
  // The two directions are added up, so traffic in either one is enough to count as active.
  return L10n::t(net.downBps + net.upBps > 0 ? QStringLiteral("活跃") : QStringLiteral("空闲"));
}

// Battery tile.
static const BatteryInfo& batteryOf(const SystemMonitor* m) { return m ? m->battery() : kNoBattery; }
bool StatusPageModel::hasBattery() const { return batteryOf(m_monitor).present; }
QString StatusPageModel::chargeText() const {
  // Tested first, so that a machine without a battery doesn't show a charge of 0%.
  if (!batteryOf(m_monitor).present) return L10n::t(QStringLiteral("无电池"));
  return percentText(batteryOf(m_monitor).percent);
}
double StatusPageModel::chargeFraction() const { return clampUnit(batteryOf(m_monitor).percent / 100); }
QString StatusPageModel::powerStateText() const {
  if (!batteryOf(m_monitor).present) return {};
  return L10n::t(batteryStateKey(batteryOf(m_monitor)));
}
bool StatusPageModel::charging() const { return batteryOf(m_monitor).isCharging; }
QStringList StatusPageModel::batteryFacts() const {
  const BatteryInfo& b = batteryOf(m_monitor);
  if (!b.present) return {};
  // The health fact comes first and is always listed when a battery is present; the cycle and
  // power facts are added only when they have a text, so the list holds one to three entries.
  QStringList facts{batteryHealthFact(b)};
  for (const QString& fact : {batteryCycleFact(b), batteryPowerFact(b)})
    if (!fact.isEmpty()) facts.append(fact);
  return facts;
}
QString StatusPageModel::topConsumerText() const {
  const BatteryInfo& b = batteryOf(m_monitor);
  // Needs both a battery and a named consumer; otherwise the line is empty.
  return b.present && b.topConsumer ? L10n::t(QStringLiteral("当前耗电最多")) + u' ' + *b.topConsumer : QString();
}

// Thermal tile.
ThermalTile StatusPageModel::thermal() const {
  // The tile is put together from fan, GPU and facilities in one step, with default readings in
  // place of a missing monitor.
  return thermalTile(m_monitor ? m_monitor->fan() : kNoFan, m_monitor ? m_monitor->gpu() : kNoGpu,
                     facilitiesOf(m_monitor));
}
QString StatusPageModel::fanButtonText() const {
  return L10n::t(m_readingFan ? QStringLiteral("读取中…") : QStringLiteral("读取风扇（需授权）"));
}
// Goes with the tooltip below, which gives the missing tool as the reason when the path is empty.
bool StatusPageModel::fanButtonEnabled() const { return !m_readingFan && !m_fanToolPath.isEmpty(); }
QString StatusPageModel::fanTooltip() const {
  return L10n::t(m_fanToolPath.isEmpty()
                     ? QStringLiteral("打包内缺少 smcprobe，重新执行 build-app.sh")
                     : QStringLiteral("通过一次管理员授权读取 SMC；常驻辅助进程需签名后才能免授权"));
}

// Process card.
QList<ProcessTableRow> StatusPageModel::visibleProcesses() const {
  QList<ProcessTableRow> rows;
  if (!m_monitor) return rows;
  // The shared function gets the own process id and the sort order and picks the rows; this loop
  // only formats them. Its order becomes the order of the table, which is updated by position.
  for (const ProcInfo& p : status::visibleProcesses(m_monitor->processes(), m_ownPid, m_procSort))
    rows.append({p.pid, p.name, kit::fillFormat(QStringLiteral("%.0f MB"), {p.memMB}),
                 kit::fillFormat(QStringLiteral("%.1f%%"), {p.cpuPercent}), p.cpuPercent > 50});
  return rows;
}

// Lifetime card.
QString StatusPageModel::cleanedText() const {
  // Without an app state the totals count as 0, here and in the two texts below.
  return lifetimeBytesText(m_state ? m_state->lifetimeTotals().cleanedBytes : 0);
}
QString StatusPageModel::uninstalledText() const {
  return QString::number(m_state ? m_state->lifetimeTotals().uninstalled : 0);
}
QString StatusPageModel::optimizedText() const {
  return QString::number(m_state ? m_state->lifetimeTotals().optimized : 0);
}
