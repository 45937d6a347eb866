/*
 * Each test lays out a small tree of sysfs files under a fixture root, hands that root to a reader
 * and compares the answer with figures worked out by hand. The readers get the root as an
 * argument, so the sensors of the machine running the tests play no part. Temperatures are written
 * in thousandths of a degree and expected in degrees. An implausible temperature or fan speed must
 * come back as no reading, not as a number.
 */
#include <gtest/gtest.h>

#include "fixture_root.h"
#include "platform/monitor/readers.h"

namespace vesk::platform::monitor {
namespace {

using vesk::testing::FixtureRoot;

// With an empty label no _label file is written, which gives the reader a sensor it cannot
// recognise by label.
void temp(const FixtureRoot& fx, const std::string& hw, int index, const std::string& label, long milli) {
  const std::string base = "sys/class/hwmon/" + hw + "/temp" + std::to_string(index);
  fx.file(base + "_input", std::to_string(milli) + "\n");
  if (!label.empty()) fx.file(base + "_label", label + "\n");
}

TEST(Temperature, KeysInOrderFirstPlausibleWins) {
  FixtureRoot fx;
  fx.file("sys/class/hwmon/hwmon0/name", "applesmc\n");
  temp(fx, "hwmon0", 1, "TC0P", 131000);  // implausible: next key
  temp(fx, "hwmon0", 2, "TP0P", 50000);
  temp(fx, "hwmon0", 3, "Tp09", 61500);
  // 131 degrees is dropped, then Tp09 wins over TP0P although its sensor number is higher: the key
  // list decides, not the order of the files.
  EXPECT_EQ(readTemperature(fx.root(), cpuTemperatureKeys()), 61.5);
  EXPECT_EQ(readTemperature(fx.root(), {"TC0P"}), std::nullopt);
  EXPECT_EQ(readTemperature(fx.root(), {"TC0P", "TP0P"}), 50.0);

  FixtureRoot edges;
  // 4.999 degrees falls just under the lower bound, so the search must go on to Tp01 at exactly 5.
  temp(edges, "hwmon0", 1, "TC0P", 4999);
  temp(edges, "hwmon0", 2, "Tp01", 5000);
  EXPECT_EQ(readTemperature(edges.root(), cpuTemperatureKeys()), 5.0) << "both bounds are included";
}

TEST(Temperature, CpuSensorsElseTheHighest) {
  FixtureRoot amd;
  amd.file("sys/class/hwmon/hwmon1/name", "k10temp\n");
  temp(amd, "hwmon0", 1, "Composite", 70000);  // an NVMe disk, hotter
  temp(amd, "hwmon1", 1, "Tctl", 55000);
  temp(amd, "hwmon1", 2, "Tdie", 52000);
  EXPECT_EQ(cpuCelsius(amd.root()), 55.0);

  FixtureRoot intel;
  temp(intel, "hwmon2", 1, "Package id 0", 48000);
  temp(intel, "hwmon2", 2, "Core 0", 60000);
  // The package figure wins over a hotter core, so the maximum is not taken once a CPU sensor is
  // recognised.
  EXPECT_EQ(cpuCelsius(intel.root()), 48.0);

  FixtureRoot other;
  temp(other, "hwmon0", 1, "", 41000);
  temp(other, "hwmon10", 1, "", 63000);
  temp(other, "hwmon9", 1, "", 155000);  // not a plausible reading
  EXPECT_EQ(cpuCelsius(other.root()), 63.0);
  const auto sensors = temperatureSensors(other.root());
  // The 155 degree sensor is missing from the list too, not just from the choice of the highest.
  ASSERT_EQ(sensors.size(), 2u);
  EXPECT_EQ(sensors[1].celsius, 63.0) << "hwmon10 comes after hwmon9";

  FixtureRoot none;
  EXPECT_EQ(cpuCelsius(none.root()), std::nullopt);
}

TEST(PrimaryFan, TheFirstFanWithItsLimitsModeAndCount) {
  FixtureRoot fx;
  fx.file("sys/class/hwmon/hwmon3/name", "thinkpad\n");
  fx.file("sys/class/hwmon/hwmon3/fan1_input", "2100\n");
  fx.file("sys/class/hwmon/hwmon3/fan1_min", "1200\n");
  fx.file("sys/class/hwmon/hwmon3/fan1_max", "6000\n");
  fx.file("sys/class/hwmon/hwmon3/pwm1_enable", "2\n");
  fx.file("sys/class/hwmon/hwmon3/fan2_input", "0\n");
  const auto fan = readPrimaryFan(fx.root());
  ASSERT_TRUE(fan);
  // The stopped second fan still counts towards the 2, and a pwm1_enable of 2 reads as automatic.
  EXPECT_EQ(*fan, (FanReading{2, 2100, 1200, 6000, true}));
  fx.file("sys/class/hwmon/hwmon3/pwm1_enable", "1\n");
  EXPECT_FALSE(readPrimaryFan(fx.root())->automatic);

  FixtureRoot mac;
  mac.file("sys/class/hwmon/hwmon0/name", "applesmc\n");
  mac.file("sys/class/hwmon/hwmon0/fan1_input", "1800\n");
  mac.file("sys/class/hwmon/hwmon0/fan1_manual", "1\n");
  mac.file("sys/class/hwmon/hwmon0/pwm1_enable", "2\n");
  const auto macFan = readPrimaryFan(mac.root());
  ASSERT_TRUE(macFan);
  EXPECT_FALSE(macFan->automatic) << "applesmc has its own switch";
  EXPECT_EQ(macFan->minRpm, 0) << "absent limits read 0";
}

TEST(PrimaryFan, NoReadingWhenImplausible) {
  struct Case {
    const char* what;
    int fans;
    const char* firstInput;
  };
  const Case cases[] = {
      {"no fan inputs", 0, "1000"},
      {"more than 8 fans", 9, "1000"},
      {"above 12000 rpm", 1, "12001"},
      {"negative", 1, "-5"},
      {"unreadable", 1, "n/a"},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    fx.folder("sys/class/hwmon/hwmon0");
    // Only the first fan gets the case's value. The others turn at a plausible 900, so the
    // nine-fan case can fail only by its count.
    for (int i = 1; i <= c.fans; ++i) {
      fx.file("sys/class/hwmon/hwmon0/fan" + std::to_string(i) + "_input", i == 1 ? c.firstInput : "900");
    }
    EXPECT_EQ(readPrimaryFan(fx.root()), std::nullopt) << c.what;
  }
  FixtureRoot limit;
  limit.file("sys/class/hwmon/hwmon0/fan1_input", "12000\n");
  EXPECT_TRUE(readPrimaryFan(limit.root())) << "12000 itself is plausible";
}

TEST(FanSpeeds, CountsEveryInputAndReadsTheFirstEight) {
  FixtureRoot fx;
  // Odd fans go to hwmon1 and even ones to hwmon0, six each, so the limit of eight must hold
  // across chips.
  for (int i = 1; i <= 12; ++i) {
    fx.file("sys/class/hwmon/hwmon" + std::to_string(i % 2) + "/fan" + std::to_string(i) + "_input",
            std::to_string(1000 + i) + "\n");
  }
  const FanSpeeds speeds = readFanSpeeds(fx.root());
  EXPECT_EQ(speeds.count, 12);
  EXPECT_EQ(speeds.rpm.size(), 8u);
}

}  // namespace
}  // namespace vesk::platform::monitor
