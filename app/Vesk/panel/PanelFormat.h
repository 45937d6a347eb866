// PanelFormat: the texts and fractions the menu-bar panel derives from the
// monitor's readings, as plain functions of those readings. Where the status
// page already has the same rule (health colour, grades, rates, shares, the
// process filter) it is used from there.
#ifndef VESK_APP_PANEL_PANELFORMAT_H_
#define VESK_APP_PANEL_PANELFORMAT_H_

#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

#include "monitor/MonitorRecords.h"
#include "platform/monitor/records.h"

namespace panel {

// "%d 核繁忙 · 负载 %@" with the 1-minute load to one decimal, then
// " · %.0f°C" when the temperature is known. Busy: above 20 percent.
QString cpuDetail(const CPUInfo& cpu);
// Temperature, else power, else "读取中" where the platform has those
// figures to wait for, "—" where it has none.
QString gpuDetail(const GPUInfo& gpu, const vesk::platform::monitor::Facilities& facilities = {});
// The large figures of the CPU and GPU cards.
QString cpuValue(const CPUInfo& cpu);
QString gpuValue(const GPUInfo& gpu);  // "—" without a usage

struct Meter {
  QString value;
  double progress = 0;  // 0...1
  QString detail;
};
Meter memoryMeter(const MemInfo& mem);
Meter diskMeter(const DiskInfo& disk);

// Bytes per second in binary steps up to GB/s; "0 KB/s" for nothing.
QString miniRate(double bytesPerSecond);

// The fan speed the card shows: the reading, or the manual minimum while the
// fan reads 0.
double shownRPM(const FanInfo& fan);
// "1,234 RPM" (en_US grouping whatever the language).
QString groupedRPM(const FanInfo& fan);
// Shown speed against the maximum in percent, capped at 100; absent without
// a maximum or a speed.
std::optional<double> fanShare(const FanInfo& fan);

QString batteryStatusKey(const BatteryInfo& battery);
// "循环 n · 61 W", "循环 n", "61 W" or empty.
QString batteryDetail(const BatteryInfo& battery);
// A ring's fraction: at most 1 (not a number counts as 1), at least 0.
double markFraction(double fraction);

// Heavy applications when there are any, else single processes; without
// this program, "Vesk" and "VeskHelper"; heaviest memory first, at most 5.
QList<ProcInfo> topProcesses(const QList<ProcInfo>& heavyApps, const QList<ProcInfo>& processes, qint64 ownPid);
// "%.0f MB" below 1000, "%.2f GB" (decimal) from there.
QString menuMemory(double megabytes);


// The line chart's corners, y growing downwards: the peak (at least 1)
// touches the top, 0 the bottom; nothing for fewer than 2 values.
QList<QPointF> sparklinePoints(const QList<double>& values, double width, double height);

}  // namespace panel

#endif  // VESK_APP_PANEL_PANELFORMAT_H_
