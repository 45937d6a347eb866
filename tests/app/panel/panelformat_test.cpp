// The panel's derived texts as tables of readings and what they show.
#include <QSettings>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/PanelFormat.h"

using namespace panel;

namespace {

// Stands for a reading that is not a number; the tables below fix what is shown for it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected texts are Chinese, so the language is set before each test.
class PanelFormat : public ::testing::Test {
 protected:
  void SetUp() override { QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans")); }
};

CPUInfo cpuOf(QList<double> cores, double load, std::optional<double> temp) {
  CPUInfo c;
  c.cores = std::move(cores);
  c.loadAvg1 = load;
  c.tempC = temp;
  return c;
}

}  // namespace

// The busy limit is strict: of 10, 20, 20.5 and 95, two cores count, as exactly 20 does not. A
// missing temperature drops its part of the text, while a temperature of 0 is a reading and shows
// as 0°C.
TEST_F(PanelFormat, CpuCardCountsCoresAbove20AndRoundsLoadAndTemperature) {
  struct Case {
    CPUInfo cpu;
    const char* detail;
  };
  const Case cases[] = {
      {cpuOf({10, 20, 20.5, 95}, 2.345, 47.6), "2 核繁忙 · 负载 2.3 · 48°C"},
      {cpuOf({10, 20, 20.5, 95}, 2.345, std::nullopt), "2 核繁忙 · 负载 2.3"},
      {cpuOf({}, 0, std::nullopt), "0 核繁忙 · 负载 0.0"},
      {cpuOf({100, 100}, 12.96, 0), "2 核繁忙 · 负载 13.0 · 0°C"},
  };
  for (const Case& c : cases) EXPECT_EQ(cpuDetail(c.cpu), QString::fromUtf8(c.detail));

  struct Usage {
    double usage;
    const char* shown;
  };
  // Halves round up, so 42.5 gives 43%, and a usage that is not a number reads 0%.
  for (const Usage& u : {Usage{42.5, "43%"}, Usage{42.4, "42%"}, Usage{0, "0%"}, Usage{kNaN, "0%"}}) {
    CPUInfo cpu;
    cpu.usage = u.usage;
    EXPECT_EQ(cpuValue(cpu), QString::fromUtf8(u.shown)) << u.usage;
  }
}

// Figure and detail are chosen separately: a missing usage shows a dash even when the power is
// known. In the third row temperature and power are both present and the temperature wins.
TEST_F(PanelFormat, GpuCardFallsBackFromTemperatureToPowerToReading) {
  struct Case {
    std::optional<double> usage, tempC, powerW;
    const char* value;
    const char* detail;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "—", "读取中"},
      {std::nullopt, std::nullopt, 3.46, "—", "3.5 W"},
      {18.4, 51.5, 3.46, "18%", "52°C"},
      {99.6, std::nullopt, std::nullopt, "100%", "读取中"},
  };
  for (const Case& c : cases) {
    GPUInfo gpu;
    gpu.usage = c.usage;
    gpu.tempC = c.tempC;
    gpu.powerW = c.powerW;
    EXPECT_EQ(gpuValue(gpu), QString::fromUtf8(c.value));
    EXPECT_EQ(gpuDetail(gpu), QString::fromUtf8(c.detail));
  }
}

// The text and the bar part ways above the total: 20.8 of 16 GB reads 130%, but the bar stops at
// 1. A total of 0 gives 0% instead of a division by zero.
TEST_F(PanelFormat, MemoryAndDiskMetersGuardTheirTotalsAndClampTheBar) {
  struct MemCase {
    double used, total;
    const char* value;
    double progress;
    const char* detail;
  };
  const MemCase mems[] = {
      {11.26, 16, "70%", 11.26 / 16, "11.3 / 16 GB"},
      {4, 0, "0%", 0, "4.0 / 0 GB"},
      {0, 0, "0%", 0, "0.0 / 0 GB"},
      {20.8, 16, "130%", 1, "20.8 / 16 GB"},  // a swap-heavy reading: the bar stays full
  };
  for (const MemCase& c : mems) {
    MemInfo mem;
    mem.usedGB = c.used;
    mem.totalGB = c.total;
    const Meter m = memoryMeter(mem);
    EXPECT_EQ(m.value, QString::fromUtf8(c.value));
    EXPECT_DOUBLE_EQ(m.progress, c.progress);
    EXPECT_EQ(m.detail, QString::fromUtf8(c.detail));
  }

  struct DiskCase {
    double available, total;
    const char* value;
    double progress;
    const char* detail;
  };
  // Used space is the total less what is available: 500 - 123.4 = 376.6, shown as 377 GB and 75%.
  // More available than the total counts as nothing used, not as a negative amount.
  const DiskCase disks[] = {
      {123.4, 500, "123 GB", 376.6 / 500, "已用 377 GB · 75%"},
      {600, 500, "600 GB", 0, "已用 0 GB · 0%"},
      {0, 0, "0 GB", 0, "已用 0 GB · 0%"},
      {0, 1000, "0 GB", 1, "已用 1000 GB · 100%"},
  };
  for (const DiskCase& c : disks) {
    DiskInfo disk;
    disk.availableGB = c.available;
    disk.totalGB = c.total;
    const Meter m = diskMeter(disk);
    EXPECT_EQ(m.value, QString::fromUtf8(c.value));
    // The subtraction 500 - 123.4 need not give the same double as 376.6, hence the small
    // tolerance.
    EXPECT_NEAR(m.progress, c.progress, 1e-12);
    EXPECT_EQ(m.detail, QString::fromUtf8(c.detail));
  }
}

// From 100 upwards the decimal is dropped: 150,000 / 1024 = 146.5 reads 146 KB/s, while 99.5 keeps
// its digit. Zero, negative and not-a-number rates all read 0 KB/s, not 0 B/s.
TEST_F(PanelFormat, MiniRateStepsBy1024AndSwitchesDecimalsAt100) {
  struct Case {
    double bps;
    const char* text;
  };
  const Case cases[] = {{0, "0 KB/s"},          {-5, "0 KB/s"},          {kNaN, "0 KB/s"},
                        {512, "512 B/s"},       {99.5, "99.5 B/s"},      {1536, "1.5 KB/s"},
                        {150'000, "146 KB/s"},  {1024.0 * 1024, "1.0 MB/s"},
                        {5e12, "4657 GB/s"}};  // no unit past GB/s
  for (const Case& c : cases) EXPECT_EQ(miniRate(c.bps), QString::fromUtf8(c.text)) << c.bps;
}

// The share uses the speed that is shown, so a manual fan reading 0 is judged by its minimum: 1200
// / 6000 is 20%. There is no share for an automatic fan at 0 or for an unknown maximum of 0, and
// 7000 of 5000 is capped at 100.
TEST_F(PanelFormat, FanSpeedIsGroupedAndItsShareCapped) {
  struct Case {
    double rpm, minRPM, maxRPM;
    bool automatic;
    const char* grouped;
    std::optional<double> share;
  };
  const Case cases[] = {
      {1234.5, 0, 4900, true, "1,235 RPM", 1234.5 / 4900 * 100},
      {0, 1200, 6000, false, "1,200 RPM", 20},  // manual: the minimum while the fan reads 0
      {0, 1200, 6000, true, "0 RPM", std::nullopt},
      {7000, 0, 5000, true, "7,000 RPM", 100},
      {2400, 0, 0, true, "2,400 RPM", std::nullopt},
      {123456, 0, 0, true, "123,456 RPM", std::nullopt},
  };
  for (const Case& c : cases) {
    FanInfo fan;
    fan.rpm = c.rpm;
    fan.minRPM = c.minRPM;
    fan.maxRPM = c.maxRPM;
    fan.automatic = c.automatic;
    EXPECT_EQ(groupedRPM(fan), QString::fromUtf8(c.grouped));
    // Asserted, because the comparison below dereferences the result and may do so only if it has
    // a value.
    ASSERT_EQ(fanShare(fan).has_value(), c.share.has_value()) << c.rpm;
    if (c.share) {
      EXPECT_DOUBLE_EQ(*fanShare(fan), *c.share);
    }
  }
}

// The adapter's power comes first, in whole watts, even if the battery has a reading too.
// Otherwise the battery's is shown, signed and with one decimal: -7.46 gives -7.5 W. A reading of
// exactly 0.2 is still too small to show.
TEST_F(PanelFormat, BatteryStatusPowerAndCycleTexts) {
  struct Case {
    bool charging, onAC;
    std::optional<int> cycles;
    std::optional<double> adapter, battery;
    const char* status;
    const char* detail;
  };
  const Case cases[] = {
      {true, true, 312, 61.4, -3, "充电中", "循环 312 · 61 W"},
      {false, true, std::nullopt, 61.4, std::nullopt, "已接电 · 未充电", "61 W"},
      {false, false, std::nullopt, 0.2, -7.46, "使用电池", "-7.5 W"},
      {false, false, 5, 0.2, 0.2, "使用电池", "循环 5"},  // both at the limit: no power text
      {false, false, std::nullopt, std::nullopt, std::nullopt, "使用电池", ""},
  };
  for (const Case& c : cases) {
    BatteryInfo b;
    b.isCharging = c.charging;
    b.onAC = c.onAC;
    b.cycleCount = c.cycles;
    b.adapterPowerWatts = c.adapter;
    b.batteryWatts = c.battery;
    EXPECT_EQ(batteryStatusKey(b), QString::fromUtf8(c.status));
    EXPECT_EQ(batteryDetail(b), QString::fromUtf8(c.detail));
  }
  // Fractions are held between 0 and 1, and one that is not a number comes out as 1, not 0.
  for (auto [in, out] : {std::pair{1.04, 1.0}, {0.5, 0.5}, {-0.2, 0.0}, {kNaN, 1.0}, {0.0, 0.0}})
    EXPECT_DOUBLE_EQ(markFraction(in), out) << in;
}

TEST_F(PanelFormat, TopProcessesDropThisProgramAndKeepFiveHeaviestInStableOrder) {
  const QList<ProcInfo> processes{{10, "a", 100, 1},    {11, "b", 500, 1},       {42, "self", 9000, 1},
                                  {12, "Vesk", 8000, 1}, {13, "VeskHelper", 7000, 1}, {14, "c", 500, 1},
                                  {15, "d", 50, 1},     {16, "e", 300, 1},       {17, "f", 20, 1},
                                  {18, "vesk", 10, 1}};
  const auto names = [](const QList<ProcInfo>& rows) {
    QStringList out;
    for (const ProcInfo& p : rows) out << p.name;
    return out;
  };
  // Rows are ordered by memory, and b stays ahead of c because both have 500 and b came first. Pid
  // 42 is dropped in spite of its 9000, Vesk and VeskHelper by name. Of the rest, f with 20 is the
  // sixth and falls out.
  EXPECT_EQ(names(topProcesses({}, processes, 42)), (QStringList{"b", "c", "e", "a", "d"}));
  // Grouped applications win over single processes; ranks below 0 are never
  // taken for this program.
  const QList<ProcInfo> apps{{-1, "Firefox", 1200, 3}, {-2, "Code", 900, 2}};
  // The own pid is given as -1, the very number of the Firefox row, and that row must still stay.
  // Single processes do not fill up the list: two applications give two rows.
  EXPECT_EQ(names(topProcesses(apps, processes, -1)), (QStringList{"Firefox", "Code"}));
  // Only this program and its helper: nothing to show.
  EXPECT_TRUE(topProcesses({}, {{42, "Vesk", 300, 1}, {43, "VeskHelper", 20, 0}}, 42).isEmpty());
}

// The unit is chosen before rounding, so 999.6 reads 1000 MB and not 1.00 GB. A gigabyte is 1000
// MB here: 15360 gives 15.36 GB.
TEST_F(PanelFormat, MemoryAndLifetimeFigures) {
  struct Case {
    double mb;
    const char* text;
  };
  for (const Case& c : {Case{999.6, "1000 MB"}, Case{1000, "1.00 GB"}, Case{0, "0 MB"}, Case{15360, "15.36 GB"}})
    EXPECT_EQ(menuMemory(c.mb), QString::fromUtf8(c.text)) << c.mb;
}

// Fewer than two values make no line. The points are spread evenly over the width, 90 / 3 = 30
// apart in the last case, and y grows downwards: 1000 of a peak of 4000 lies at 16 x (1 - 0.25) =
// 12.
TEST_F(PanelFormat, SparklineTouchesTopAtThePeakAndBottomAtZero) {
  EXPECT_TRUE(sparklinePoints({}, 100, 16).isEmpty());
  EXPECT_TRUE(sparklinePoints({5}, 100, 16).isEmpty());
  EXPECT_EQ(sparklinePoints({0, 0, 0}, 100, 16), (QList<QPointF>{{0, 16}, {50, 16}, {100, 16}}));
  // The scale does not shrink below 1, so a peak of 0.5 rises only halfway, to 8. The same floor
  // keeps a row of zeros at the bottom without dividing by zero.
  EXPECT_EQ(sparklinePoints({0.5, 0.25}, 100, 16), (QList<QPointF>{{0, 8}, {100, 12}}));
  EXPECT_EQ(sparklinePoints({1000, 4000, 0, 2000}, 90, 16),
            (QList<QPointF>{{0, 12}, {30, 0}, {60, 16}, {90, 8}}));
}
