// Health: the 0–100 score of the machine's current figures, the factors that
// lowered it and the one-line summary. Pure functions of the figures; the
// monitor exposes them as derived properties.
#ifndef VESK_APP_MONITOR_HEALTH_H_
#define VESK_APP_MONITOR_HEALTH_H_

#include <QList>
#include <QString>
#include <optional>

#include "monitor/MonitorRecords.h"

struct HealthInputs {
  double cpuUsage = 0;
  std::optional<double> cpuTempC = std::nullopt;
  int pressureLevel = 1;
  double diskTotalGB = 0;
  double diskAvailableGB = 0;
  std::optional<double> batteryHealth = std::nullopt;
  double uptimeSeconds = 0;
  std::optional<double> diskUsedGB = std::nullopt;  // the file system's own count
};

namespace health {
// The disk's used space and share: one rule for the score, the status page
// and the panel. Used over used plus available (df's Use%), used being the
// file system's own count where it gives one and total − available
// otherwise, never below 0; 0 % without a total. The share is 0...100.
double diskUsedGB(double totalGB, double availableGB, std::optional<double> usedGB);
double diskUsedPercent(double totalGB, double availableGB, std::optional<double> usedGB);

// The factors with a penalty above 0, in the fixed order cpu, memory, disk,
// thermal, battery, uptime.
QList<HealthFactor> factors(const HealthInputs& in);
// 100 minus the penalties, never below 0.
int score(const QList<HealthFactor>& factors);
// The label of the largest penalty (the first of equals), localised; "all
// metrics normal" without factors.
QString summary(const QList<HealthFactor>& factors);
}  // namespace health

#endif  // VESK_APP_MONITOR_HEALTH_H_
