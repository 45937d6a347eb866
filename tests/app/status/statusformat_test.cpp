// The status page's derived figures as tables of readings and what they show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "L10n.h"
#include "monitor/StatusFormat.h"
#include "status/StatusGauges.h"
#include "TextFormat.h"
#include "Theme.h"

using namespace status;

namespace {
// Pins the functions that turn monitor readings into the status page's percentages, texts, colours
// and bar sizes, mostly as tables of an input and its expected result. Each test builds plain
// structs and calls the functions directly, without a monitor or a page. Some expectations are
// literal Chinese texts or keys and others go through L10n::t, so the literal ones also depend on
// the language in force. NaN appears in many tables because ordinary comparisons with it are
// false, which lets it slip through a simple range check.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(FillFormat, ReplacesOnlyItsPlaceholdersInOrder) {
  struct Case {
    QString format;
    QVariantList values;
    QString expected;
  };
  // The last four rows are the refusals: an unknown conversion consumes no value, a placeholder
  // without a value stays as written, a lone percent sign is kept, and a precision needs its
  // digit.
  const Case cases[] = {
      {"%d 核繁忙", {2}, "2 核繁忙"},
      {"健康 %d%%", {94}, "健康 94%"},
      {"%lld", {qlonglong(9'000'000'000)}, "9000000000"},
      {"其中 %@ GB · %@ GB", {"12", "412"}, "其中 12 GB · 412 GB"},
      {"%.1f %@", {1.5, "KB/s"}, "1.5 KB/s"},
      {"%.0f GB ", {15.6}, "16 GB "},
      {"%.2f", {2.346}, "2.35"},
      {"%.1f W", {-7.26}, "-7.3 W"},
      // Anything else stays text; nothing reaches printf.
      {"%s %n %x 50%", {1, 2}, "%s %n %x 50%"},
      {"%d and %d", {1}, "1 and %d"},
      {"100%", {}, "100%"},
      {"%.f", {3.0}, "%.f"},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::fillFormat(c.format, c.values), c.expected) << c.format.toStdString();
}

// The colour changes at 90, 70 and 40 but the badge at 90, 75 and 60, so the rows sit on both
// sides of each step. A score of 74 keeps the amber of 75 under a lower badge, and 59 keeps the
// colour of 60.
TEST(HealthGrade, ColourAndBadgeFollowTheirOwnThresholds) {
  struct Case {
    int score;
    QColor color;
    const char* badge;
  };
  const QColor sage = Theme::veskSage(), caution = Theme::veskCaution(), danger = Theme::veskDanger();
  const Case cases[] = {{100, sage, "很好"},    {90, sage, "很好"},    {89, amber(), "良好"},
                        {75, amber(), "良好"},  {74, amber(), "一般"}, {70, amber(), "一般"},
                        {69, caution, "一般"},  {60, caution, "一般"}, {59, caution, "需要留意"},
                        {40, caution, "需要留意"}, {39, danger, "需要留意"}, {1, danger, "需要留意"},
                        {0, danger, "需要留意"}};
  for (const Case& c : cases) {
    EXPECT_EQ(healthColor(c.score), c.color) << c.score;
    EXPECT_EQ(healthGradeKey(c.score), QString::fromUtf8(c.badge)) << c.score;
  }
}

TEST(HeaderGauges, GuardAgainstEmptyAndImpossibleTotals) {
  EXPECT_EQ(memoryUsedPercent(MemInfo{.usedGB = 8, .totalGB = 0}), 0);
  EXPECT_EQ(memoryUsedPercent(MemInfo{.usedGB = 8, .totalGB = 16}), 50);
  // 20 of 16 GB gives 125%; this function must not clamp.
  EXPECT_GT(memoryUsedPercent(MemInfo{.usedGB = 20, .totalGB = 16}), 100);  // the footer may pass 100
  struct Case {
    double available, total, used;
  };
  // Unlike memory, the disk share is clamped: 1200 GB available of 1000 would come out as −20% and
  // must read 0. A zero or NaN total also gives 0 instead of a division result.
  const Case disks[] = {{10, 0, 0}, {1200, 1000, 0}, {0, 1000, 100}, {250, 1000, 75}, {kNaN, 1000, 0}, {1, kNaN, 0}};
  for (const Case& c : disks)
    EXPECT_EQ(diskUsedPercent(DiskInfo{.availableGB = c.available, .totalGB = c.total, .usedGB = std::nullopt}), c.used)
        << c.available << "/" << c.total;
  EXPECT_EQ(StatusGauges::percentText(42.5), "43%");
  EXPECT_EQ(StatusGauges::percentText(100), "100%");
  EXPECT_EQ(StatusGauges::percentText(kNaN), "0%");
  EXPECT_EQ(StatusGauges::percentFraction(42.5), 0.425);
}

TEST(CpuCard, BusyCoresCountFromFiftyPercent) {
  struct Case {
    QList<double> cores;
    const char* key;
    QString expected;
  };
  // A null key means the text carries a number and is compared with `expected`. One busy core has
  // a fixed text of its own, and an empty list means no sample yet, which differs from all cores
  // being idle.
  const Case cases[] = {
      {{}, "采样中", {}},
      {{1, 2, 49.9}, "全部空闲", {}},
      {{49.9, 50.0}, "1 核繁忙", {}},
      {{49.9, 50.0, 80.0}, nullptr, kit::fillFormat(L10n::t("%d 核繁忙"), {2})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(busyCoreText(c.cores), c.key ? L10n::t(QString::fromUtf8(c.key)) : c.expected);
  // The limit itself is not hot; only a value above 85 is.
  EXPECT_FALSE(isHot(85.0));
  EXPECT_TRUE(isHot(85.4));  // shown as 85°C, judged on the unrounded value
  EXPECT_EQ(wholeNumber(85.4), 85);
  EXPECT_EQ(wholeNumber(37.6), 38);
  // Halves round away from zero, so −2.5 becomes −3 and not −2.
  EXPECT_EQ(wholeNumber(-2.5), -3);
}

TEST(MemoryCard, PressureLevelsPickTextAndColour) {
  struct Case {
    int level;
    const char* key;
    QColor color;
  };
  // Levels are matched exactly, not as a rising scale: 3 falls back to the normal text and colour
  // although it lies between two raised levels.
  const Case cases[] = {{1, "压力正常", Theme::veskSage()},
                        {2, "压力偏高", amber()},
                        {3, "压力正常", Theme::veskSage()},
                        {4, "压力紧张", Theme::veskCaution()}};
  for (const Case& c : cases) {
    EXPECT_EQ(pressureKey(c.level), QString::fromUtf8(c.key)) << c.level;
    EXPECT_EQ(pressureColor(c.level), c.color) << c.level;
  }
}

TEST(NetworkTile, FormatRateStepsInBinaryUnits) {
  struct Case {
    double bytes;
    const char* text;
  };
  // Values below 100 in their unit keep one decimal and larger ones none: 1536 ÷ 1024 is 1.5 KB/s,
  // 102400 ÷ 1024 is 100 KB/s. GB is the last unit, so 3 × 2^40 bytes reads 3072 GB/s. Zero,
  // negative and NaN rates share one text, in KB rather than B.
  const Case cases[] = {{0, "0 KB/s"},          {-5, "0 KB/s"},         {kNaN, "0 KB/s"},
                        {50, "50.0 B/s"},       {512, "512 B/s"},       {1536, "1.5 KB/s"},
                        {102400, "100 KB/s"},   {1048576, "1.0 MB/s"},  {std::ldexp(3.0, 40), "3072 GB/s"}};
  for (const Case& c : cases) EXPECT_EQ(formatRate(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
  // The top of the chart is the peak plus 15%, but at least 2048, so near-idle traffic does not
  // fill the plot: 1000 gives 1150 and is raised to 2048, while 10000 gives 11500.
  EXPECT_EQ(networkChartTop({}), 2048);
  EXPECT_EQ(networkChartTop({100, 1000}), 2048);
  EXPECT_DOUBLE_EQ(networkChartTop({10000, 3}), 11500);
}

TEST(DiskTile, RatesAreDecimalAndTheFootnoteNamesReclaimableSpace) {
  struct Rate {
    double bytes;
    const char* text;
  };
  // Units step by 1000 here, with no decimals for KB, one for MB and two for GB. 1.25 MB is an
  // exact tie that must go up to 1.3; printf's usual ties-to-even rounding would print 1.2.
  const Rate rates[] = {{0, "0 KB"},        {-1, "0 KB"},          {kNaN, "0 KB"},
                        {999.9, "1 KB"},    {86'000, "86 KB"},     {1'250'000, "1.3 MB"},
                        {98'500'000, "98.5 MB"}, {2'400'000'000, "2.40 GB"}};
  for (const Rate& r : rates) EXPECT_EQ(decimalRateText(r.bytes), QString::fromUtf8(r.text)) << r.bytes;

  // A gap of 0.6 GB between available and free space, or a negative one, gives the short note. The
  // 12.4 GB gap further down is large enough to be named, as 12.
  EXPECT_EQ(diskFootnote(DiskInfo{.freeGB = 100, .availableGB = 100.6, .totalGB = 500, .usedGB = std::nullopt}), "Finder 口径 100 GB");
  EXPECT_EQ(diskFootnote(DiskInfo{.freeGB = 100, .availableGB = 99, .totalGB = 500, .usedGB = std::nullopt}), "Finder 口径 100 GB");
  EXPECT_EQ(diskFootnote(DiskInfo{.freeGB = 100.2, .availableGB = 112.6, .totalGB = 500, .usedGB = std::nullopt}),
            kit::fillFormat(L10n::t("其中 %@ GB 需系统回收后可用 · Finder 显示 %@ GB"), {"12", "100"}));
  // A file system with no purgeable figure (Linux) has no footnote at all.
  Facilities noPurgeable;
  noPurgeable.reclaimableSpace = false;
  EXPECT_TRUE(diskFootnote(DiskInfo{.freeGB = 100.2, .availableGB = 112.6, .totalGB = 500, .usedGB = std::nullopt}, noPurgeable).isEmpty());
  EXPECT_TRUE(diskFootnote(DiskInfo{.freeGB = 100, .availableGB = 100, .totalGB = 500, .usedGB = std::nullopt}, noPurgeable).isEmpty());
}

TEST(DiskTile, UsedShareIsDfsWhereTheFileSystemCountsUsedSpace) {
  // 264 GB with 19.6 GB used and 80.8 GB available to users: df says 20 %.
  const DiskInfo df{.freeGB = 80.8, .availableGB = 80.8, .totalGB = 264.2, .usedGB = 19.6};
  // The share is used ÷ (used + available), 19.6 ÷ 100.4 = 19.52%. Dividing by the total of 264.2
  // would give 7.4%, because reserved space belongs to neither figure.
  EXPECT_NEAR(diskUsedPercent(df), 19.52, 0.01);
  EXPECT_DOUBLE_EQ(diskUsedGB(df), 19.6);
  // A used figure of 0 is a real reading, distinct from an absent one. A zero total still gives 0%
  // even when used and available space are known.
  EXPECT_EQ(diskUsedPercent(DiskInfo{.totalGB = 100, .usedGB = 0.0}), 0);
  EXPECT_EQ(diskUsedPercent(DiskInfo{.availableGB = 0, .totalGB = 100, .usedGB = 5.0}), 100);
  EXPECT_EQ(diskUsedPercent(DiskInfo{.availableGB = 10, .totalGB = 0, .usedGB = 5.0}), 0);
}

TEST(BatteryTile, FactsAndPowerState) {
  BatteryInfo b;
  EXPECT_EQ(batteryHealthFact(b), L10n::t("健康 —"));
  EXPECT_TRUE(batteryCycleFact(b).isEmpty());
  EXPECT_TRUE(batteryPowerFact(b).isEmpty());
  b.health = 93.6;
  b.cycleCount = 212;
  EXPECT_EQ(batteryHealthFact(b), kit::fillFormat(L10n::t("健康 %d%%"), {94}));
  EXPECT_EQ(batteryCycleFact(b), L10n::t("循环") + " 212");
  struct Power {
    std::optional<double> adapter, battery;
    const char* text;
  };
  // The adapter figure wins when it is more than a trickle: 61.4 hides the battery's −7.26, but
  // 0.1 and 0.2 do not. The battery figure has a similar cut-off on its magnitude, so 0.2 shows
  // nothing while −0.21 shows −0.2 W with its sign.
  const Power powers[] = {{0.1, -7.26, "-7.3 W"}, {61.4, -7.26, "61 W"}, {61.4, std::nullopt, "61 W"},
                          {std::nullopt, 0.2, ""}, {std::nullopt, -0.21, "-0.2 W"}, {0.2, 3.0, "3.0 W"}};
  for (const Power& p : powers) {
    b.adapterPowerWatts = p.adapter;
    b.batteryWatts = p.battery;
    EXPECT_EQ(batteryPowerFact(b), QString::fromUtf8(p.text));
  }
  b.isCharging = true;
  b.onAC = true;
  EXPECT_EQ(batteryStateKey(b), "充电中");
  b.isCharging = false;
  EXPECT_EQ(batteryStateKey(b), "已接电 · 未充电");
  b.onAC = false;
  EXPECT_EQ(batteryStateKey(b), "电池供电");
}

TEST(ThermalTile, EveryFanState) {
  // Both mode texts are taken from FanInfo itself, so the table checks where the mode is shown and
  // not how it is worded.
  const QString autoMode = FanInfo{}.mode();
  FanInfo manual;
  manual.automatic = false;
  const QString manualMode = manual.mode();
  struct Case {
    const char* name;
    FanInfo fan;
    GPUInfo gpu;
    bool shown, noFan;
    QString speed, right;
    double meter;
    QString gpuText, state;
  };
  const QString share37 = kit::fillFormat(L10n::t("转速 %d%%"), {37});
  const QString share20 = kit::fillFormat(L10n::t("转速 %d%%"), {20});
  // The fan fields are speed, minimum, maximum, automatic and count. Speed text is cut, not
  // rounded (1850.9 shows 1850), and the meter is speed ÷ maximum. Without a maximum it divides by
  // 6000: 1800 gives 0.3, and 9000 gives 1.5, held at 1. A count of 0 means a fanless machine,
  // while an absent count means unknown and must not be reported as fanless.
  const Case cases[] = {
      {"spinning", {1850.9, 1200, 5000, true, 2}, {}, true, false, "1850", share37, 0.37018,
       L10n::t("GPU 集显"), L10n::t("由系统自动调节")},
      {"manual at rest shows its minimum", {0, 1200, 6000, false, 1}, {37.4, 66.5, std::nullopt, std::nullopt}, true, false, "1200", share20,
       0.2, "GPU 37%", "67°C"},
      {"no maximum", {9000, 0, 0, true, 1}, {}, true, false, "9000", autoMode, 1, L10n::t("GPU 集显"),
       L10n::t("由系统自动调节")},
      {"fanless", {0, 0, 0, true, 0}, {}, false, true, "", L10n::t("被动散热"), 0, L10n::t("GPU 集显"),
       L10n::t("正常")},
      {"standing still", {0, 0, 6000, true, 2}, {}, false, false, "", autoMode, 0, L10n::t("GPU 集显"),
       L10n::t("正常")},
      {"unreadable", {0, 0, 0, true, std::nullopt}, {}, false, false, "", autoMode, 0, L10n::t("GPU 集显"),
       L10n::t("正常")},
      {"manual and fast", {1800, 1200, 0, false, 1}, {}, true, false, "1800", manualMode, 0.3,
       L10n::t("GPU 集显"), L10n::t("散热中")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThermalTile t = thermalTile(c.fan, c.gpu);
    EXPECT_EQ(t.fanShown, c.shown);
    EXPECT_EQ(t.noFan, c.noFan);
    EXPECT_EQ(t.speedText, c.speed);
    EXPECT_EQ(t.rightText, c.right);
    EXPECT_NEAR(t.meter, c.meter, 1e-4);
    EXPECT_EQ(t.gpuText, c.gpuText);
    EXPECT_EQ(t.stateText, c.state);
  }
}

TEST(ProcessCard, VisibleProcessesDropOwnAndHelpersAndSortStably) {
  // The helper is dropped by its exact name, so the lower-case `veskhelper` must survive. `b` and
  // `a` tie on CPU and are listed in reverse alphabetical order, which would expose a sort that
  // falls back on names.
  QList<ProcInfo> list = {{0, "kernel_task", 10, 5}, {42, "Vesk", 900, 90},   {7, "VeskHelper", 800, 80},
                          {8, "veskhelper", 5, 1},   {11, "b", 200, 20},      {12, "a", 100, 20},
                          {13, "c", 300, 50.1}};
  const auto names = [](const QList<ProcInfo>& rows) {
    QStringList out;
    for (const auto& p : rows) out << p.name;
    return out;
  };
  list[1].name = "me";  // our own pid, under any name
  EXPECT_EQ(names(visibleProcesses(list, 42, ProcSort::cpu)), (QStringList{"c", "b", "a", "kernel_task", "veskhelper"}));
  EXPECT_EQ(names(visibleProcesses(list, 42, ProcSort::memory)),
            (QStringList{"c", "b", "a", "kernel_task", "veskhelper"}));
  // pid 0 is never taken for our own process.
  EXPECT_TRUE(names(visibleProcesses(list, 0, ProcSort::cpu)).contains("kernel_task"));
  // With 0 as our own pid nothing is removed by pid, so the row with pid 42 comes back.
  EXPECT_TRUE(names(visibleProcesses(list, 0, ProcSort::cpu)).contains("me"));

  QList<ProcInfo> many;
  for (int i = 0; i < 30; ++i) many.append({100 + i, QString::number(i), 1, 1});
  const auto top = visibleProcesses(many, 1, ProcSort::cpu);
  // The list is cut to 12 rows after sorting; a shorter list, as in the last check, is returned
  // whole.
  ASSERT_EQ(top.size(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(top[i].pid, 100 + i) << "ties keep the monitor's order";
  EXPECT_EQ(visibleProcesses(many.mid(0, 5), 1, ProcSort::memory).size(), 5);
}

TEST(LifetimeCard, BytesAboveTheSignedRangeShowTheMaximum) {
  EXPECT_EQ(lifetimeBytesText(0), "零 KB");  // as the byte formatter reads it in Chinese
  const QString max = lifetimeBytesText(quint64(std::numeric_limits<qint64>::max()));
  // The byte count is held at the signed 64-bit maximum before formatting; converting the largest
  // unsigned value directly would turn it into −1.
  EXPECT_EQ(lifetimeBytesText(std::numeric_limits<quint64>::max()), max);
  EXPECT_EQ(lifetimeBytesText(1'500'000), "1.5 MB");
}

TEST(Gauges, CoreBarsAndMeterGeometry) {
  // The width is what the gaps leave, shared out: (300 − 9 × 4) ÷ 10 = 26.4. It is held between 3
  // and the given maximum of 34, so 4 bars stop at 34 instead of 72, and 10 bars in 10 pixels stay
  // 3 wide although the gaps alone need 36. Zero bars return the maximum without dividing.
  EXPECT_DOUBLE_EQ(StatusGauges::coreBarWidth(300, 10, 4, 34), 26.4);
  EXPECT_DOUBLE_EQ(StatusGauges::coreBarWidth(300, 4, 4, 34), 34);
  EXPECT_DOUBLE_EQ(StatusGauges::coreBarWidth(10, 10, 4, 34), 3);
  EXPECT_DOUBLE_EQ(StatusGauges::coreBarWidth(300, 0, 4, 34), 34);
  // With no per-core readings yet, the known core count decides how many bars to draw; once
  // readings exist, their own number wins.
  EXPECT_EQ(StatusGauges::barCount(0, 8), 8);
  EXPECT_EQ(StatusGauges::barCount(0, 0), 0);
  EXPECT_EQ(StatusGauges::barCount(3, 8), 3);
  struct Fill {
    double value, height;
    bool caution;
  };
  // Load is clamped to 0–100 and scaled to the 46-pixel track, with at least 3 pixels so an idle
  // core stays visible. The caution colour starts at exactly 80.
  const Fill fills[] = {{150, 46, true}, {-5, 3, false}, {kNaN, 3, false}, {79.9, 46 * 0.799, false},
                        {80, 46 * 0.8, true}, {0, 3, false}};
  for (const Fill& f : fills) {
    EXPECT_NEAR(StatusGauges::coreFillHeight(f.value, 46), f.height, 1e-9) << f.value;
    EXPECT_EQ(StatusGauges::coreCaution(f.value), f.caution) << f.value;
  }
  EXPECT_EQ(StatusGauges::meterFraction(1.7), 1);
  EXPECT_EQ(StatusGauges::meterFraction(-0.2), 0);
  EXPECT_EQ(StatusGauges::meterFraction(kNaN), 0);
  // Y grows downwards: 50 of 100 on a height of 32 lands at 16, and a value above the top is held
  // at 0. A top of 0 puts the point on the baseline instead of dividing by zero.
  EXPECT_EQ(StatusGauges::chartY(50, 100, 32), 16);
  EXPECT_EQ(StatusGauges::chartY(500, 100, 32), 0);
  EXPECT_EQ(StatusGauges::chartY(10, 0, 32), 32);
}
