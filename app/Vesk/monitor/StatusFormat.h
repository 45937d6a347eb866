// StatusFormat: the figures the status page derives from the monitor's
// readings, as plain functions of those readings. The menu-bar panel uses
// the health colour, the grade thresholds and the rate text from here too.
#ifndef VESK_APP_STATUS_STATUSFORMAT_H_
#define VESK_APP_STATUS_STATUSFORMAT_H_

#include <QColor>
#include <QList>
#include <QString>
#include <cstdint>

#include "monitor/MonitorRecords.h"
#include "platform/monitor/records.h"

namespace status {

// The literal colours shared by the status page and the panel.
QColor amber();
QColor memoryTint();  // the memory card's and header gauge's violet
QColor diskTint();

// Sage from 90, amber from 70, caution from 40, danger below (a machine at
// 1 does not look like one at 57).
QColor healthColor(int score);
// Chinese source key of the badge: "很好" from 90, "良好" from 75,
// "一般" from 60, "需要留意" below.
QString healthGradeKey(int score);
// The score the grade and its colour are read from: while a factor stands
// (the header names a fault, "CPU load high"), never the top grade, so the
// badge does not read "Great" in green beside it.
int gradedScore(int score, bool anyFactor);

// Rounded to the nearest whole number, halves away from zero; a value that is
// not finite gives 0.
long long wholeNumber(double value);
// value clamped to 0...1; not a number gives 0.
double clampUnit(double value);

// Header gauges, in percent.
double memoryUsedPercent(const MemInfo& mem);  // not clamped above
// The disk's rule of health::diskUsedPercent, shared with the panel and the
// score.
double diskUsedGB(const DiskInfo& disk);
double diskUsedPercent(const DiskInfo& disk);  // 0...100

using Facilities = vesk::platform::monitor::Facilities;
// The machine's name where it has no model name: "Mac" on the platform the
// design knows, otherwise the localised kind (laptop, desktop, computer).
QString machineWord(const Facilities& facilities);

// How the machine is connected, one rule for the status page and the panel:
// a Wi-Fi network by name, a wired link that is up, a powered Wi-Fi radio
// whose network has no name, or nothing.
enum class Link { wifiNamed, wired, wifiUnnamed, none };
Link linkOf(const NetInfo& net);
// The connection text of the network tile: the network's or the wired
// interface's name, "Wi-Fi 已连接" or "未连接网络" (translated).
QString connectionText(const NetInfo& net);

// "采样中", "全部空闲", "1 核繁忙" or "%d 核繁忙" filled in, translated.
QString busyCoreText(const QList<double>& cores);
QString pressureKey(int level);
QColor pressureColor(int level);
// The temperature is hot above 85 °C, judged on the unrounded value.
bool isHot(double celsius);

// The disk tile's last line, translated where it has words.
// Empty where the platform has no reclaimable figure to compare with.
QString diskFootnote(const DiskInfo& disk, const Facilities& facilities = {});
// Decimal byte count with KB, MB or GB only: a disk I/O rate.
QString decimalRateText(double bytesPerSecond);
// Binary steps of 1024 up to GB/s: a network rate.
QString formatRate(double bytesPerSecond);
// Top of the network chart's y axis.
double networkChartTop(const QList<double>& history);

// Battery tile facts; an empty text means the fact is absent.
QString batteryHealthFact(const BatteryInfo& battery);
QString batteryCycleFact(const BatteryInfo& battery);
QString batteryPowerFact(const BatteryInfo& battery);
// "充电中", "已接电 · 未充电" or "电池供电" (keys).
QString batteryStateKey(const BatteryInfo& battery);

// Thermal tile.
struct ThermalTile {
  bool fanShown = false;
  bool noFan = false;          // the machine has no fans
  bool noSensor = false;       // no fan reading exists here at all
  QString speedText;           // whole rpm, when the fan is shown
  QString rightText;           // speed share, fan mode or passive cooling
  double meter = 0;            // 0...1
  QString gpuText;
  QString stateText;           // bottom right
};
ThermalTile thermalTile(const FanInfo& fan, const GPUInfo& gpu, const Facilities& facilities = {});
// "GPU n%", else "GPU 集显" where an unread GPU is the integrated one, else
// "GPU —".
QString gpuText(const GPUInfo& gpu, const Facilities& facilities);

// The process card's rows: own process and the app's helpers dropped,
// stable sort by the key, at most 12.
enum class ProcSort { cpu, memory };
QList<ProcInfo> visibleProcesses(const QList<ProcInfo>& processes, qint64 ownPid, ProcSort sort);

// The lifetime byte count, capped at the largest signed 64-bit value.
QString lifetimeBytesText(quint64 bytes);

}  // namespace status

#endif  // VESK_APP_STATUS_STATUSFORMAT_H_
