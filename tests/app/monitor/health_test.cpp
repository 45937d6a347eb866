/*
 * Checks how system figures turn into a health verdict. A table of HealthInputs goes through
 * health::factors, and the resulting list feeds both health::score and health::summary. A second
 * test reads the same verdict from a SystemMonitor that has taken no sample.
 */
#include <gtest/gtest.h>

#include "L10n.h"
#include "monitor/Health.h"
#include "monitor/SystemMonitor.h"

namespace {

// Keeps the factors' order, so penalties can be compared position by position with the row's list.
QList<int> penalties(const QList<HealthFactor>& factors) {
  QList<int> out;
  for (const auto& f : factors) out.append(f.penalty);
  return out;
}

TEST(Health, ScoreFactorsAndSummary) {
  struct Case {
    const char* what;
    HealthInputs in;
    QList<const char*> keys;
    QList<int> penalties;
    int score;
    const char* summary;
  };
  // Each score is 100 minus the sum of the row's penalties, and the summary speaks for the largest
  // one. In the second row 10 + 14 + 7 + 10 + 8 + 5 = 54 leaves 46, and memory's 14 decides the
  // wording. Fields a row does not name keep their defaults, which add no penalty.
  const Case cases[] = {
      {"initial figures", {}, {}, {}, 100, "当前指标正常"},
      {"everything bad",
       {.cpuUsage = 100, .cpuTempC = 130.0, .pressureLevel = 4, .diskTotalGB = 100, .diskAvailableGB = 0,
        .batteryHealth = 50.0, .uptimeSeconds = 40 * 86400.0},
       {"cpu", "memory", "disk", "thermal", "battery", "uptime"}, {10, 14, 7, 10, 8, 5}, 46, "内存压力偏高"},
      {"equal penalties: the first wins", {.cpuUsage = 70, .diskTotalGB = 100, .diskAvailableGB = 10}, {"cpu", "disk"}, {2, 2}, 96, "CPU 负载偏高"},
      {"63.99 % truncates to nothing", {.cpuUsage = 63.99}, {}, {}, 100, "当前指标正常"},
      {"pressure 2", {.pressureLevel = 2}, {"memory"}, {6}, 94, "内存压力偏高"},
      {"pressure 3 is no factor", {.pressureLevel = 3}, {}, {}, 100, "当前指标正常"},
      {"disk unreadable", {.diskTotalGB = 0, .diskAvailableGB = 0}, {}, {}, 100, "当前指标正常"},
      {"disk first listed at 87 %", {.diskTotalGB = 100, .diskAvailableGB = 13}, {"disk"}, {1}, 99, "磁盘空间不足"},
      // df's Use%: root's reserve (264 − 20 − 200 GB) is neither used nor available.
      {"df: 200 of 220 GB", {.diskTotalGB = 264, .diskAvailableGB = 20, .diskUsedGB = 200.0}, {"disk"}, {2}, 98, "磁盘空间不足"},
      {"df: 19.6 of 100.4 GB", {.diskTotalGB = 264, .diskAvailableGB = 80.8, .diskUsedGB = 19.6}, {}, {}, 100, "当前指标正常"},
      {"88 °C", {.cpuTempC = 88.0}, {"thermal"}, {1}, 99, "温度偏高"},
      {"87.9 °C", {.cpuTempC = 87.9}, {}, {}, 100, "当前指标正常"},
      {"battery 79 %", {.batteryHealth = 79.0}, {"battery"}, {4}, 96, "电池健康度偏低"},
      {"8 days up", {.uptimeSeconds = 8 * 86400.0}, {"uptime"}, {3}, 97, "很久没重启了"},
  };
  for (const auto& c : cases) {
    const auto factors = health::factors(c.in);
    QList<QString> keys;
    for (const auto& f : factors) keys.append(f.key);
    QList<QString> expectedKeys;
    for (const char* k : c.keys) expectedKeys.append(QString::fromUtf8(k));
    EXPECT_EQ(keys, expectedKeys) << c.what;
    EXPECT_EQ(penalties(factors), c.penalties) << c.what;
    EXPECT_EQ(health::score(factors), c.score) << c.what;
    // The expected text goes through the same lookup, so the row holds in whichever language is
    // set.
    EXPECT_EQ(health::summary(factors), L10n::t(QString::fromUtf8(c.summary))) << c.what;
  }
}

TEST(Health, ANewMonitorIsHealthy) {
  SystemMonitor::Dependencies deps;
  // Drops every job, so no sample can run and the monitor keeps its initial figures.
  deps.worker = [](std::function<void()>) {};
  SystemMonitor monitor(std::move(deps));
  EXPECT_EQ(monitor.healthScore(), 100);
  EXPECT_TRUE(monitor.healthFactors().isEmpty());
  EXPECT_EQ(monitor.healthSummary(), L10n::t(QStringLiteral("当前指标正常")));
}

}  // namespace
