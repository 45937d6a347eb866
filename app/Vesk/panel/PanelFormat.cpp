/*
 * Turns single monitor records into card texts, ring fractions and chart corners, without state of
 * its own. Percentages, rates and process filtering come from the status helpers, and the
 * functions here add the panel's wording, fallbacks and limits. Missing optional readings become a
 * dash, a shorter text or an absent result. The battery status is returned as a key, which the
 * caller translates.
 */
#include "panel/PanelFormat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "L10n.h"
#include "TextFormat.h"
#include "monitor/StatusFormat.h"

namespace panel {

namespace {
QString percentText(double percent) { return QString::number(status::wholeNumber(percent)) + u'%'; }
}  // namespace

QString cpuDetail(const CPUInfo& cpu) {
  // Strictly above 20: cores at 20, 21 and 90 count as 2 busy.
  const auto busy = std::count_if(cpu.cores.begin(), cpu.cores.end(), [](double v) { return v > 20; });
  QString text = kit::fillFormat(L10n::t(QStringLiteral("%d 核繁忙")), {qlonglong(busy)}) +
                 QStringLiteral(" · ") +
                 kit::fillFormat(L10n::t(QStringLiteral("负载 %@")), {QString::asprintf("%.1f", cpu.loadAvg1)});
  if (cpu.tempC) text += kit::fillFormat(QStringLiteral(" · %.0f°C"), {*cpu.tempC});
  return text;
}

QString gpuDetail(const GPUInfo& gpu, const vesk::platform::monitor::Facilities& facilities) {
  // Tests whether a reading exists, so 0 °C is still shown, and a temperature hides the power
  // figure.
  if (gpu.tempC) return kit::fillFormat(QStringLiteral("%.0f°C"), {*gpu.tempC});
  if (gpu.powerW) return kit::fillFormat(QStringLiteral("%.1f W"), {*gpu.powerW});
  // Only where an unread GPU is a known kind do its figures come later.
  if (!facilities.gpuIntegratedWhenUnread) return QStringLiteral("—");
  return L10n::t(QStringLiteral("读取中"));
}

QString cpuValue(const CPUInfo& cpu) { return percentText(cpu.usage); }

QString gpuValue(const GPUInfo& gpu) {
  if (!gpu.usage) return QStringLiteral("—");
  return kit::fillFormat(QStringLiteral("%.0f%%"), {*gpu.usage});
}

Meter memoryMeter(const MemInfo& mem) {
  const double p = status::memoryUsedPercent(mem);
  return {percentText(p), status::clampUnit(p / 100),
          kit::fillFormat(QStringLiteral("%.1f / %.0f GB"), {mem.usedGB, mem.totalGB})};
}

// The large figure is the space still available, but the ring shows the share used: at 76 percent
// used, progress is 0.76.
Meter diskMeter(const DiskInfo& disk) {
  const double u = status::diskUsedPercent(disk);
  // More available than the total (a volume that reports odd figures) would
  // read as a negative amount used.
  const double used = status::diskUsedGB(disk);
  return {kit::fillFormat(QStringLiteral("%.0f GB"), {disk.availableGB}), status::clampUnit(u / 100),
          kit::fillFormat(L10n::t(QStringLiteral("已用 %@ GB · %d%%")),
                          {QString::asprintf("%.0f", used), status::wholeNumber(u)})};
}

QString miniRate(double bytesPerSecond) { return status::formatRate(bytesPerSecond); }

double shownRPM(const FanInfo& fan) {
  if (fan.rpm > 0) return fan.rpm;
  // A manual fan reading 0 with a minimum of 1200 shows 1200; under automatic control the same
  // reading stays 0.
  if (!fan.automatic && fan.minRPM > 0) return fan.minRPM;
  return fan.rpm;
}

QString groupedRPM(const FanInfo& fan) {
  const long long whole = status::wholeNumber(shownRPM(fan));
  QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(whole);
  if (text.isEmpty()) text = QString::number(whole);
  return text + QStringLiteral(" RPM");
}

std::optional<double> fanShare(const FanInfo& fan) {
  // Written as a negated comparison so that not-a-number is refused as well as zero and negatives;
  // the test on share below works the same way.
  if (!(fan.maxRPM > 0)) return std::nullopt;
  // Uses the shown speed, so the share agrees with groupedRPM: 1200 of 6000 gives 20, and 7000 of
  // 6000 is capped at 100.
  const double share = std::min(shownRPM(fan) / fan.maxRPM * 100, 100.0);
  if (!(share > 0)) return std::nullopt;
  return share;
}

QString batteryStatusKey(const BatteryInfo& battery) {
  // Charging is tested first, because a charging battery is normally on external power too and
  // would otherwise read as not charging.
  if (battery.isCharging) return QStringLiteral("充电中");
  if (battery.onAC) return QStringLiteral("已接电 · 未充电");
  return QStringLiteral("使用电池");
}

QString batteryDetail(const BatteryInfo& battery) {
  const QString watts = status::batteryPowerFact(battery);
  // Without a cycle count the power text stands alone, and may itself be empty; the separator is
  // added just when both parts exist.
  if (!battery.cycleCount) return watts;
  QString text = status::batteryCycleFact(battery);
  if (!watts.isEmpty()) text += QStringLiteral(" · ") + watts;
  return text;
}

double markFraction(double fraction) {
  // std::min and std::max would pass not-a-number through in this argument order, hence the
  // explicit test. 1.04 becomes 1 and -0.1 becomes 0.
  const double capped = std::isnan(fraction) ? 1.0 : std::min(fraction, 1.0);
  return std::max(capped, 0.0);
}

QList<ProcInfo> topProcesses(const QList<ProcInfo>& heavyApps, const QList<ProcInfo>& processes, qint64 ownPid) {
  // The list is chosen before filtering, so heavy applications that are all filtered out give no
  // rows instead of falling back to processes.
  QList<ProcInfo> rows =
      status::visibleProcesses(heavyApps.isEmpty() ? processes : heavyApps, ownPid, status::ProcSort::memory);
  // The size test matters: resize on a shorter list would pad it with blank records.
  if (rows.size() > 5) rows.resize(5);
  return rows;
}

QString menuMemory(double megabytes) {
  // Decimal steps: 999 gives "999 MB" and 1536 gives "1.54 GB".
  if (megabytes < 1000) return kit::fillFormat(QStringLiteral("%.0f MB"), {megabytes});
  return kit::fillFormat(QStringLiteral("%.2f GB"), {megabytes / 1000});
}

QList<QPointF> sparklinePoints(const QList<double>& values, double width, double height) {
  QList<QPointF> points;
  // A single value would make last 0 and the x position 0 / 0.
  if (values.size() < 2) return points;
  // Starting at 1 prevents division by zero for an all-zero history and keeps tiny values low. For
  // 0, 2, 4 in a 100 by 20 chart the corners are (0, 20), (50, 10) and (100, 0).
  double peak = 1;
  for (double v : values) peak = std::max(peak, v);
  const qsizetype last = values.size() - 1;
  points.reserve(values.size());
  for (qsizetype i = 0; i < values.size(); ++i)
    points.append(QPointF(width * double(i) / double(last), height * (1 - values[i] / peak)));
  return points;
}

}  // namespace panel
