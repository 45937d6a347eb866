/*
 * Runs the whole sampler on one furnished fixture tree and checks which parts of the result each
 * depth fills in. An empty optional means the part was not read at that depth; the tree holds a
 * battery, a graphics card, a fan and a process, so their absence cannot come from missing files.
 * One sampler keeps its state across calls, so the order of the samples and their rising times
 * shape the later results. The network name comes from a callback, and the last test tries the
 * real lookup without a bus.
 */
#include "platform/monitor/sampler.h"

#include <gtest/gtest.h>

#include "fixture_root.h"
#include "platform/monitor/network_manager.h"

namespace vesk::platform::monitor {
namespace {

using vesk::testing::FixtureRoot;

// A machine with something for every reader.
void furnish(const FixtureRoot& fx) {
  fx.file("proc/stat", "cpu0 10 0 10 80 0 0 0 0 0 0\n");
  fx.file("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 500 kB\nMemAvailable: 700 kB\n");
  fx.file("proc/uptime", "4000.0 1.0\n");
  fx.folder("sys/class/net/eth0/device");
  // Two filler lines stand in for the table's headings.
  fx.file("proc/net/dev", "h\nh\neth0: 10 0 0 0 0 0 0 0 20 0 0 0 0 0 0 0\n");
  fx.file("proc/42/stat", "42 (worker) S 1 1 1 0 -1 0 0 0 0 0 5 5 0 0 20 0 1 0 1 0 0\n");
  fx.file("proc/42/statm", "100 50 10 1 0 40 0\n");
  fx.file("sys/class/power_supply/BAT0/type", "Battery\n");
  fx.file("sys/class/power_supply/BAT0/capacity", "80\n");
  fx.file("sys/class/drm/card0/device/gpu_busy_percent", "12\n");
  fx.file("sys/class/hwmon/hwmon0/temp1_input", "50000\n");
  fx.file("sys/class/hwmon/hwmon0/temp1_label", "Package id 0\n");
  fx.file("sys/class/hwmon/hwmon0/fan1_input", "1500\n");
}

TEST(Sampler, EachDepthReadsItsOwnParts) {
  FixtureRoot fx;
  furnish(fx);
  SystemSampler sampler(fx.root(), [] { return std::optional<std::string>("cafe"); });

  // The second argument is false here and the CPU history stays empty; the later samples pass true
  // and each add an entry.
  const SampleResult idle = sampler.sample(SampleDepth::idle, false, 1.0);
  EXPECT_EQ(idle.cpu.tempC, 50.0);
  EXPECT_TRUE(idle.cpu.history.empty());
  EXPECT_TRUE(idle.battery);
  EXPECT_TRUE(idle.disk);
  EXPECT_FALSE(idle.net);
  EXPECT_FALSE(idle.diskIO);
  EXPECT_FALSE(idle.gpu);
  EXPECT_FALSE(idle.fan);
  EXPECT_FALSE(idle.processes);
  EXPECT_EQ(idle.uptime, 4000.0);

  const SampleResult fast = sampler.sample(SampleDepth::fast, true, 2.0);
  EXPECT_FALSE(fast.cpu.tempC);
  EXPECT_EQ(fast.cpu.history.size(), 1u);
  EXPECT_TRUE(fast.net);
  EXPECT_TRUE(fast.diskIO);
  EXPECT_FALSE(fast.battery);
  EXPECT_FALSE(fast.disk);
  EXPECT_FALSE(fast.gpu);
  EXPECT_FALSE(fast.fan);
  EXPECT_FALSE(fast.processes);
  EXPECT_FALSE(fast.net->ssid) << "no wireless interface: no network name asked for";

  // The third sample overall, but the first to read processes, so it can only set the baseline for
  // CPU shares.
  const SampleResult first = sampler.sample(SampleDepth::detail, true, 3.0);
  ASSERT_TRUE(first.processes);
  EXPECT_TRUE(first.processBaselineOnly);
  EXPECT_EQ(first.processes->size(), 1u);
  EXPECT_TRUE(first.battery && first.gpu && first.disk && first.net && first.diskIO);
  // The outer optional tells that fans were read at this depth, the inner one that a fan was
  // found.
  ASSERT_TRUE(first.fan && *first.fan);
  EXPECT_EQ((*first.fan)->rpm, 1500);
  EXPECT_EQ(first.gpu->usage, 12.0);
  const SampleResult second = sampler.sample(SampleDepth::detail, true, 4.0);
  EXPECT_FALSE(second.processBaselineOnly);
  // One entry from the fast sample and two from the detailed ones; the idle sample left none.
  EXPECT_EQ(second.cpu.history.size(), 3u);
}

TEST(Sampler, NetworkNameOnlyWithTheRadioOn) {
  FixtureRoot fx;
  furnish(fx);
  // There are no rfkill files below this interface, and the radio then counts as on.
  fx.folder("sys/class/net/wlan0/wireless");
  int asked = 0;
  SystemSampler sampler(fx.root(), [&] {
    ++asked;
    return std::optional<std::string>("cafe");
  });
  EXPECT_EQ(sampler.sample(SampleDepth::fast, true, 1.0).net->ssid, "cafe");
  EXPECT_EQ(asked, 1);
  sampler.sample(SampleDepth::idle, false, 2.0);
  EXPECT_EQ(asked, 1) << "idle samples do not read the network";
}

TEST(NetworkManager, NoSystemBusMeansNoNetworkName) {
  // Set before the lookup object exists, so that even a connection made in its constructor would
  // meet the dead address.
  vesk::testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus");
  NetworkManagerSsid ssid;
  EXPECT_EQ(ssid.current(), std::nullopt);
  EXPECT_EQ(ssid.current(), std::nullopt) << "asked again, still no answer and no hang";
}

}  // namespace
}  // namespace vesk::platform::monitor
