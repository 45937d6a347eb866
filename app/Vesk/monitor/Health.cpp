/*
 * Rates the machine from its current figures. factors() turns them into capped penalties, and
 * score() and summary() both work from that list, so the number and the sentence agree when given
 * the same one. No state is kept between calls.
 */
#include "monitor/Health.h"

#include <algorithm>
#include <cmath>

#include "L10n.h"

namespace health {

namespace {
bool positiveNumber(double v) { return v > 0 && !std::isnan(v); }
}  // namespace

double diskUsedGB(double totalGB, double availableGB, std::optional<double> usedGB) {
  const double used = usedGB ? *usedGB : totalGB - availableGB;
  return positiveNumber(used) ? used : 0;
}

double diskUsedPercent(double totalGB, double availableGB, std::optional<double> usedGB) {
  if (!positiveNumber(totalGB)) return 0;
  const double used = diskUsedGB(totalGB, availableGB, usedGB);
  // The base is what can be filled, not the total. With total 500, available 100 and a count of
  // 380 used, the share is 380 / 480, about 79 %, where 380 / 500 would give 76 %.
  const double reachable = used + (positiveNumber(availableGB) ? availableGB : 0);
  if (!positiveNumber(reachable)) return 0;
  return std::clamp(used / reachable * 100, 0.0, 100.0);
}

QList<HealthFactor> factors(const HealthInputs& in) {
  QList<HealthFactor> out;
  // Penalties are truncated toward zero before the cap; a 0 drops the factor.
  const auto add = [&](const char* key, const char* label, double penalty, int cap) {
    const int points = std::min(static_cast<int>(std::trunc(penalty)), cap);
    if (points > 0) out.append(HealthFactor{QString::fromUtf8(key), QString::fromUtf8(label), points});
  };
  // At 63 % the penalty is 0.75, which truncates to 0 and adds no factor; at 90 % it is 7.5 and
  // costs 7 points.
  if (in.cpuUsage > 60) add("cpu", "CPU 负载偏高", (in.cpuUsage - 60) * 0.25, 12);
  if (in.pressureLevel == 2) add("memory", "内存压力偏高", 6, 6);
  if (in.pressureLevel >= 4) add("memory", "内存压力偏高", 14, 14);
  if (in.diskTotalGB > 0) {
    const double used = diskUsedPercent(in.diskTotalGB, in.diskAvailableGB, in.diskUsedGB);
    if (used > 85) add("disk", "磁盘空间不足", (used - 85) * 0.5, 15);
  }
  if (in.cpuTempC && *in.cpuTempC > 85) add("thermal", "温度偏高", (*in.cpuTempC - 85) / 3, 10);
  if (in.batteryHealth && *in.batteryHealth < 80) add("battery", "电池健康度偏低", *in.batteryHealth < 60 ? 8 : 4, 8);
  // The limits are 7 and 30 days in seconds.
  if (in.uptimeSeconds > 604800) add("uptime", "很久没重启了", in.uptimeSeconds > 2592000 ? 5 : 3, 5);
  return out;
}

int score(const QList<HealthFactor>& factors) {
  int sum = 0;
  for (const auto& f : factors) sum += f.penalty;
  // The caps in factors() add up to 64, so its lists score at least 36; the floor at 0 matters for
  // other lists.
  return sum <= 100 ? 100 - sum : 0;
}

QString summary(const QList<HealthFactor>& factors) {
  const HealthFactor* top = nullptr;
  for (const auto& f : factors) {
    if (top == nullptr || f.penalty > top->penalty) top = &f;
  }
  // Labels are translated here, at the call, so the factors themselves do not depend on the
  // language.
  return L10n::t(top != nullptr ? top->label : QStringLiteral("当前指标正常"));
}

}  // namespace health
