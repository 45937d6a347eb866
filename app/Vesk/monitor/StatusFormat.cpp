/*
 * Turns the monitor's readings into the words, colours and numbers on screen. Nothing is stored
 * between calls: a result depends on the arguments, the theme and the current translation.
 * Functions ending in Key return Chinese source text untranslated, for the caller to translate,
 * while most of the others return finished text. A reading that is absent gets a dash, an empty
 * string or a neutral word instead of an invented figure. Scores pass through gradedScore() before
 * the grade and colour are chosen, and thermalTile() gathers fan and GPU readings into one record.
 */
#include "monitor/StatusFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/EngineRecords.h"
#include "L10n.h"
#include "TextFormat.h"
#include "Theme.h"
#include "monitor/Health.h"

namespace status {

namespace {
QColor rgb255(int r, int g, int b) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f); }
// Zero, negative values and NaN fail; positive infinity passes.
bool positiveNumber(double v) { return v > 0 && !std::isnan(v); }
}  // namespace

QColor amber() { return rgb255(255, 207, 122); }
QColor memoryTint() { return rgb255(176, 136, 255); }
QColor diskTint() { return rgb255(92, 200, 255); }

QColor healthColor(int score) {
  if (score >= 90) return Theme::veskSage();
  if (score >= 70) return amber();
  if (score >= 40) return Theme::veskCaution();
  return Theme::veskDanger();
}

// 89 is the highest score below the 90 step that healthColor() and healthGradeKey() share. A 95
// with a factor standing therefore reads "良好" in amber; move this number together with that step.
int gradedScore(int score, bool anyFactor) { return anyFactor ? std::min(score, 89) : score; }

// These steps differ from those of healthColor(): a score of 72 is amber like an 80, but its word
// is already "一般".
QString healthGradeKey(int score) {
  if (score >= 90) return QStringLiteral("很好");
  if (score >= 75) return QStringLiteral("良好");
  if (score >= 60) return QStringLiteral("一般");
  return QStringLiteral("需要留意");
}

long long wholeNumber(double value) {
  if (!std::isfinite(value)) return 0;
  // llround() has no defined result outside the range of long long, which ends near 9.22e18, so
  // huge values are clamped first.
  constexpr double kLimit = 9.0e18;  // inside long long
  return std::llround(std::clamp(value, -kLimit, kLimit));
}

double clampUnit(double value) {
  // std::clamp() would hand NaN straight back, because its comparisons are false; infinities do
  // clamp, to 0 or 1.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

double memoryUsedPercent(const MemInfo& mem) {
  // A total of 0, as before the first sample, gives 0 instead of a division by zero. 12 of 16 GB
  // gives 75.
  return positiveNumber(mem.totalGB) ? mem.usedGB / mem.totalGB * 100 : 0;
}

double diskUsedGB(const DiskInfo& disk) { return health::diskUsedGB(disk.totalGB, disk.availableGB, disk.usedGB); }

double diskUsedPercent(const DiskInfo& disk) {
  return health::diskUsedPercent(disk.totalGB, disk.availableGB, disk.usedGB);
}

QString machineWord(const Facilities& facilities) {
  switch (facilities.machine) {
    case Facilities::Machine::mac: return QStringLiteral("Mac");
    case Facilities::Machine::laptop: return L10n::t(QStringLiteral("笔记本电脑"));
    case Facilities::Machine::desktop: return L10n::t(QStringLiteral("台式电脑"));
    case Facilities::Machine::unknown: break;
  }
  return L10n::t(QStringLiteral("这台电脑"));
}

Link linkOf(const NetInfo& net) {
  // The order decides when several links exist: a named Wi-Fi network wins over a cable, and a
  // cable wins over a radio that is merely switched on.
  if (net.ssid) return Link::wifiNamed;
  if (net.wiredName) return Link::wired;
  if (net.wifiOn) return Link::wifiUnnamed;
  return Link::none;
}

QString connectionText(const NetInfo& net) {
  switch (linkOf(net)) {
    // linkOf() returns wifiNamed and wired only when the matching optional holds a value, so both
    // dereferences here depend on its tests.
    case Link::wifiNamed: return *net.ssid;
    case Link::wired: return *net.wiredName;
    case Link::wifiUnnamed: return L10n::t(QStringLiteral("Wi-Fi 已连接"));
    case Link::none: break;
  }
  return L10n::t(QStringLiteral("未连接网络"));
}

QString busyCoreText(const QList<double>& cores) {
  if (cores.isEmpty()) return L10n::t(QStringLiteral("采样中"));
  // A core at exactly 50 counts as busy: loads of 50, 49.9 and 80 give 2.
  const auto busy = std::count_if(cores.begin(), cores.end(), [](double v) { return v >= 50; });
  if (busy == 0) return L10n::t(QStringLiteral("全部空闲"));
  if (busy == 1) return L10n::t(QStringLiteral("1 核繁忙"));
  return kit::fillFormat(L10n::t(QStringLiteral("%d 核繁忙")), {qlonglong(busy)});
}

// Only 2 and 4 have words of their own; a level such as 0, 1 or 3 reads as normal.
QString pressureKey(int level) {
  if (level == 2) return QStringLiteral("压力偏高");
  if (level == 4) return QStringLiteral("压力紧张");
  return QStringLiteral("压力正常");
}

QColor pressureColor(int level) {
  if (level == 2) return amber();
  if (level >= 4) return Theme::veskCaution();
  return Theme::veskSage();
}

bool isHot(double celsius) { return celsius > 85; }

QString diskFootnote(const DiskInfo& disk, const Facilities& facilities) {
  if (!facilities.reclaimableSpace) return {};
  const QString free = QString::number(disk.freeGB, 'f', 0);
  const double reclaimable = disk.availableGB - disk.freeGB;
  // The negated test also sends NaN to the short text. With 120 GB available and 100 GB free, the
  // difference of 20 gets the long one.
  if (!(reclaimable >= 1)) return kit::fillFormat(L10n::t(QStringLiteral("Finder 口径 %@ GB")), {free});
  return kit::fillFormat(L10n::t(QStringLiteral("其中 %@ GB 需系统回收后可用 · Finder 显示 %@ GB")),
                         {QString::number(reclaimable, 'f', 0), free});
}

QString decimalRateText(double bytesPerSecond) {
  const double whole = positiveNumber(bytesPerSecond) ? std::trunc(bytesPerSecond) : 0;
  // Kilobytes are the smallest unit shown; gigabytes the largest.
  if (whole < 1e6) return QString::number(whole / 1e3, 'f', 0) + QStringLiteral(" KB");
  // The switch comes at 995 MB, before a full gigabyte, so 997 million bytes read "1.00 GB" and
  // not "997.0 MB".
  if (whole < 1e9 - 5e6) return QString::number(whole / 1e6, 'f', 1) + QStringLiteral(" MB");
  return QString::number(whole / 1e9, 'f', 2) + QStringLiteral(" GB");
}

QString formatRate(double bytesPerSecond) {
  if (!positiveNumber(bytesPerSecond)) return QStringLiteral("0 KB/s");
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  double x = bytesPerSecond;
  int k = 0;
  // The bound on k keeps the index inside kUnits, so larger rates stay in GB/s. 1536 becomes "1.5
  // KB/s", and 153600 becomes "150 KB/s" because the decimal goes from 100 up.
  while (x >= 1024 && k < 3) {
    x /= 1024;
    ++k;
  }
  return kit::fillFormat(x < 100 ? QStringLiteral("%.1f %@") : QStringLiteral("%.0f %@"),
                         {x, QString::fromLatin1(kUnits[k])});
}

double networkChartTop(const QList<double>& history) {
  double top = 0;
  for (double v : history)
    if (v > top) top = v;
  // The 15 % leaves room above the peak: 10000 gives 11500. The floor of 2048 keeps an empty or
  // idle history from giving a zero-height axis or magnifying tiny traffic.
  return std::max(2048.0, top * 1.15);
}

QString batteryHealthFact(const BatteryInfo& battery) {
  if (!battery.health) return L10n::t(QStringLiteral("健康 —"));
  return kit::fillFormat(L10n::t(QStringLiteral("健康 %d%%")), {wholeNumber(*battery.health)});
}

QString batteryCycleFact(const BatteryInfo& battery) {
  if (!battery.cycleCount) return {};
  return L10n::t(QStringLiteral("循环")) + u' ' + QString::number(*battery.cycleCount);
}

QString batteryPowerFact(const BatteryInfo& battery) {
  // The adapter's figure comes first, and the battery's is used when that is absent or at most 0.2
  // W. The battery's is compared by magnitude, so a negative reading counts too.
  if (battery.adapterPowerWatts && *battery.adapterPowerWatts > 0.2)
    return kit::fillFormat(QStringLiteral("%.0f W"), {*battery.adapterPowerWatts});
  if (battery.batteryWatts && std::abs(*battery.batteryWatts) > 0.2)
    return kit::fillFormat(QStringLiteral("%.1f W"), {*battery.batteryWatts});
  return {};
}

QString batteryStateKey(const BatteryInfo& battery) {
  if (battery.isCharging) return QStringLiteral("充电中");
  if (battery.onAC) return QStringLiteral("已接电 · 未充电");
  return QStringLiteral("电池供电");
}

QString gpuText(const GPUInfo& gpu, const Facilities& facilities) {
  if (gpu.usage) return QStringLiteral("GPU ") + QString::number(wholeNumber(*gpu.usage)) + u'%';
  return facilities.gpuIntegratedWhenUnread ? L10n::t(QStringLiteral("GPU 集显")) : QStringLiteral("GPU —");
}

ThermalTile thermalTile(const FanInfo& fan, const GPUInfo& gpu, const Facilities& facilities) {
  ThermalTile t;
  // An unknown fan count alone does not end here: where a privileged read is possible, the tile is
  // still built from what is known.
  if (!fan.count && !facilities.privilegedFanRead) {
    // Nothing to read, and nobody who could read more: no speed, no mode,
    // no cooling state made up from a speed of 0.
    t.noSensor = true;
    t.gpuText = gpuText(gpu, facilities);
    t.stateText = gpu.tempC ? QString::number(wholeNumber(*gpu.tempC)) + QStringLiteral("°C") : QStringLiteral("—");
    return t;
  }
  const bool manual = !fan.automatic;
  // A manually controlled fan that reads 0 rpm is shown at its minimum speed: with rpm 0 and
  // minRPM 1200 the tile says 1200.
  const bool minimumShown = manual && fan.minRPM > 0;
  const double shown = fan.rpm > 0 ? fan.rpm : (minimumShown ? fan.minRPM : fan.rpm);
  t.fanShown = fan.rpm > 0 || minimumShown;
  // A count of 0 means no fans; an absent count means unknown and must not set this.
  t.noFan = !t.fanShown && fan.count && *fan.count == 0;
  if (t.fanShown) t.speedText = QString::number(static_cast<long long>(std::trunc(shown)));
  const bool hasMax = fan.maxRPM > 0;
  const double share = hasMax ? std::min(shown / fan.maxRPM * 100, 100.0) : 0;
  if (hasMax && share > 0)
    t.rightText = kit::fillFormat(L10n::t(QStringLiteral("转速 %d%%")), {wholeNumber(share)});
  else if (!fan.count || *fan.count != 0)
    t.rightText = fan.mode();
  else
    t.rightText = L10n::t(QStringLiteral("被动散热"));
  // Without a maximum the meter measures the speed against 6000, so 3000 rpm gives 0.5. With one,
  // 1500 of 6000 gives a share of 25 and a meter of 0.25.
  t.meter = clampUnit(hasMax ? share / 100 : fan.rpm / 6000);
  t.gpuText = gpuText(gpu, facilities);
  // The first match wins: a fan running automatically hides the GPU temperature, and the wording
  // by speed is used only when there is no temperature.
  if (fan.rpm > 0 && fan.automatic)
    t.stateText = L10n::t(QStringLiteral("由系统自动调节"));
  else if (gpu.tempC)
    t.stateText = QString::number(wholeNumber(*gpu.tempC)) + QStringLiteral("°C");
  else if (fan.rpm > 1500)
    t.stateText = L10n::t(QStringLiteral("散热中"));
  else
    t.stateText = L10n::t(QStringLiteral("正常"));
  return t;
}

QList<ProcInfo> visibleProcesses(const QList<ProcInfo>& processes, qint64 ownPid, ProcSort sort) {
  QList<ProcInfo> rows;
  rows.reserve(processes.size());
  for (const ProcInfo& p : processes) {
    // The pid test lets an unknown ownPid of 0 match no row.
    if (p.pid >= 1 && p.pid == ownPid) continue;
    if (p.name == QLatin1String("Vesk") || p.name == QLatin1String("VeskHelper")) continue;
    rows.append(p);
  }
  std::stable_sort(rows.begin(), rows.end(), [sort](const ProcInfo& a, const ProcInfo& b) {
    return sort == ProcSort::cpu ? a.cpuPercent > b.cpuPercent : a.memMB > b.memMB;
  });
  // Cutting after the sort keeps the 12 largest; ties stay in the order they arrived.
  if (rows.size() > 12) rows.resize(12);
  return rows;
}

QString lifetimeBytesText(quint64 bytes) {
  const quint64 capped = std::min<quint64>(bytes, std::numeric_limits<qint64>::max());
  return QString::fromStdString(byteCountText(capped));
}

}  // namespace status
