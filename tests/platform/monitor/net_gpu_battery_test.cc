/*
 * The tests write small /proc and /sys trees, run the network, GPU and battery readers on them and
 * check units, signs and which device is picked. The GPU and battery readers need nothing but the
 * root. Network rates also need a SamplerState, which carries the previous totals, their time and
 * the history from one call to the next, so the order and the times of those calls matter.
 * Table-driven tests build a new fixture for each case, so no file leaks from one case into
 * another.
 */
#include <gtest/gtest.h>

#include "fixture_root.h"
#include "platform/monitor/readers.h"

namespace vesk::platform::monitor {
namespace {

using vesk::testing::FixtureRoot;

// Builds the text of /proc/net/dev: two heading lines, then one line per interface. Received bytes
// are the first figure after the colon and sent bytes the ninth; the figures between are filler.
std::string netDev(std::initializer_list<std::tuple<const char*, long, long>> rows) {
  std::string out =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";
  for (const auto& [name, rx, tx] : rows) {
    out += std::string(name) + ": " + std::to_string(rx) + " 1 0 0 0 0 0 0 " + std::to_string(tx) + " 1 0 0 0 0 0 0\n";
  }
  return out;
}

TEST(Network, CountsOnlyInterfacesBackedByADevice) {
  FixtureRoot fx;
  // The device entry is what marks an interface as hardware; the virtual ones below get a bare
  // folder.
  for (const char* nic : {"eth0", "wlp2s0"}) fx.folder(std::string("sys/class/net/") + nic + "/device");
  for (const char* virt : {"lo", "docker0", "veth12", "tun0", "br0"}) fx.folder(std::string("sys/class/net/") + virt);
  fx.file("proc/net/dev", netDev({{"lo", 1000000, 1000000}, {"eth0", 100, 10}, {"wlp2s0", 200, 20},
                                  {"docker0", 5000, 5000}, {"veth12", 7000, 7000}, {"tun0", 900, 900}, {"br0", 1, 1}}));
  // 100 + 200 received and 10 + 20 sent. Traffic through a tunnel or bridge usually crosses a real
  // card as well, so adding the virtual interfaces would count it twice.
  EXPECT_EQ(physicalInterfaceBytes(fx.root()), (std::pair<uint64_t, uint64_t>{300, 30}));
}

TEST(Network, RatesNeedHalfASecondAndHistoryKeeps30) {
  FixtureRoot fx;
  fx.folder("sys/class/net/eth0/device");
  SamplerState state;
  fx.file("proc/net/dev", netDev({{"eth0", 1000, 100}}));
  // There are no earlier totals to compare with, so the first rate is 0 and not 1000 bytes over
  // some made-up interval.
  NetReading first = readNetwork(fx.root(), state, 10.0, std::nullopt);
  EXPECT_EQ(first.downBps, 0);
  fx.file("proc/net/dev", netDev({{"eth0", 3000, 600}}));
  NetReading early = readNetwork(fx.root(), state, 10.4, std::nullopt);
  EXPECT_EQ(early.downBps, 0) << "0.4 s apart";
  EXPECT_EQ(state.netReceived, 3000u) << "the totals are stored anyway";
  fx.file("proc/net/dev", netDev({{"eth0", 5000, 500}}));  // sent went back: a reset
  // The interval runs from the early reading at 10.4, whose totals were stored: (5000 - 3000) /
  // 2.0 s = 1000. Measured from 10.0 it would be 4000 / 2.4, about 1667. Sent bytes fell from 600
  // to 500, which must give 0 and not a negative rate.
  NetReading later = readNetwork(fx.root(), state, 12.4, std::nullopt);
  EXPECT_DOUBLE_EQ(later.downBps, 1000);
  EXPECT_DOUBLE_EQ(later.upBps, 0);
  // Each reading adds an entry, including the two that could not give a rate.
  EXPECT_EQ(later.history, (std::vector<double>{0, 0, 1000}));
  // These bring the readings to 43, so the history has to drop entries to stay at 30.
  for (int i = 0; i < 40; ++i) readNetwork(fx.root(), state, 13.0 + i, std::nullopt);
  EXPECT_EQ(state.netHistory.size(), 30u);
}

TEST(Network, WifiIsOnUnlessItsRadioIsBlocked) {
  struct Case {
    const char* what;
    bool wireless;
    int soft, hard;
    bool on;
  };
  const Case cases[] = {
      {"radio free", true, 0, 0, true},
      {"switched off in software", true, 1, 0, false},
      {"hardware switch", true, 0, 1, false},
      {"wired only", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    fx.folder("sys/class/net/eth0/device");
    if (c.wireless) {
      fx.folder("sys/class/net/wlan0/wireless");
      // Either rfkill switch set to 1 is enough to turn the radio off.
      fx.file("sys/class/net/wlan0/phy80211/rfkill1/soft", std::to_string(c.soft) + "\n");
      fx.file("sys/class/net/wlan0/phy80211/rfkill1/hard", std::to_string(c.hard) + "\n");
    }
    SamplerState state;
    // The caller offers a network name in every case, so it is the reader that has to drop it when
    // Wi-Fi is off.
    const NetReading net = readNetwork(fx.root(), state, 1.0, std::string("Home"));
    EXPECT_EQ(net.wifiOn, c.on) << c.what;
    EXPECT_EQ(net.ssid.has_value(), c.on) << c.what << ": a network name only with the radio on";
  }
}

TEST(Gpu, FirstCardWithALoadFigureAndItsTemperature) {
  FixtureRoot fx;
  fx.file("sys/class/drm/card0-DP-1/device/gpu_busy_percent", "99\n");  // a connector, not a card
  // card0 exists but offers no load figure, so the search must move on to card1 and stop there,
  // before card2's 80.
  fx.folder("sys/class/drm/card0/device");
  fx.file("sys/class/drm/card1/device/gpu_busy_percent", "37\n");
  // The temperature comes from the hwmon folder beneath the chosen card's own device, in
  // thousandths of a degree.
  fx.file("sys/class/drm/card1/device/hwmon/hwmon4/temp1_input", "45000\n");
  fx.file("sys/class/drm/card2/device/gpu_busy_percent", "80\n");
  const GpuReading gpu = readGpu(fx.root());
  EXPECT_EQ(gpu.usage, 37.0);
  EXPECT_EQ(gpu.tempC, 45.0);
  EXPECT_FALSE(gpu.powerW);
  EXPECT_FALSE(gpu.coreCount);

  FixtureRoot none;
  none.folder("sys/class/drm/card0/device");
  // A card without a load figure gives the same empty reading as no card.
  EXPECT_EQ(readGpu(none.root()), GpuReading{});
}

// One folder under power_supply; each pair is a file name and its contents, without the line end.
struct Supply {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
};

void writeSupplies(const FixtureRoot& fx, const std::vector<Supply>& supplies) {
  for (const auto& s : supplies) {
    for (const auto& [file, value] : s.files) fx.file("sys/class/power_supply/" + s.name + "/" + file, value + "\n");
  }
}

TEST(Battery, SignFollowsTheStatusWhateverTheDriverReports) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> battery;
    bool acOnline;
    std::optional<double> watts;
    bool charging;
  };
  // Watts are positive into the battery and negative out of it. The files hold millionths: a
  // power_now of 12500000 is 12.5 W, and a current of -2000000 at 12000000 is 2 A x 12 V = 24 W,
  // made positive because the status says charging. Current without a voltage gives no figure,
  // while a current of 0 gives a real 0. "Not charging" on AC with 0.3 A still flowing counts as
  // charging at 3.6 W.
  const Case cases[] = {
      {"power_now while discharging", {{"status", "Discharging"}, {"power_now", "12500000"}}, false, -12.5, false},
      {"negative current while charging",
       {{"status", "Charging"}, {"current_now", "-2000000"}, {"voltage_now", "12000000"}}, true, 24.0, true},
      {"positive current while discharging",
       {{"status", "Discharging"}, {"current_now", "500000"}, {"voltage_now", "12000000"}}, false, -6.0, false},
      {"no voltage", {{"status", "Discharging"}, {"current_now", "500000"}}, false, std::nullopt, false},
      {"on AC, 'Not charging' but current flows", {{"status", "Not charging"}, {"current_now", "300000"}, {"voltage_now", "12000000"}},
       true, 3.6, true},
      {"on AC, full, no current", {{"status", "Full"}, {"current_now", "0"}, {"voltage_now", "12000000"}}, true, 0.0, false},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    auto files = c.battery;
    files.push_back({"type", "Battery"});
    files.push_back({"capacity", "76"});
    writeSupplies(fx, {{"BAT0", files}, {"AC", {{"type", "Mains"}, {"online", c.acOnline ? "1" : "0"}}}});
    const BatteryReading b = readBattery(fx.root());
    EXPECT_EQ(b.percent, 76) << c.what;
    EXPECT_EQ(b.onAC, c.acOnline) << c.what;
    EXPECT_EQ(b.isCharging, c.charging) << c.what;
    // Stops the test on a mismatch, so the dereference below is never reached with an empty value.
    ASSERT_EQ(b.batteryWatts.has_value(), c.watts.has_value()) << c.what;
    if (c.watts) {
      EXPECT_NEAR(*b.batteryWatts, *c.watts, 1e-9) << c.what;
    }
    // No file in these fixtures tells what the adapter delivers or which program draws most, so
    // these stay empty instead of reading 0.
    EXPECT_FALSE(b.adapterWatts) << c.what;
    EXPECT_FALSE(b.adapterPowerWatts) << c.what;
    EXPECT_FALSE(b.topConsumer) << c.what;
  }
}

TEST(Battery, HealthCyclesTemperatureAndWhichBattery) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<double> health;
  };
  // Health is full over design capacity in percent: 45 / 50 gives 90, and 5.5 / 5.0 would give 110
  // but is capped at 100. A design value of 1 must give no health at all; capping alone would turn
  // it into a perfect 100.
  const Case cases[] = {
      {"energy pair", {{"energy_full", "45000000"}, {"energy_full_design", "50000000"}}, 90.0},
      {"charge pair, capped", {{"charge_full", "5500000"}, {"charge_full_design", "5000000"}}, 100.0},
      {"placeholder design value", {{"energy_full", "45000000"}, {"energy_full_design", "1"}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    auto files = c.files;
    files.push_back({"type", "Battery"});
    files.push_back({"cycle_count", "312"});
    // Battery temperature is in tenths of a degree, unlike hwmon's thousandths: 315 is 31.5.
    files.push_back({"temp", "315"});
    // A wireless mouse's battery sorts first but is not the machine's.
    writeSupplies(fx, {{"BAT0", files},
                       {"AAA-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}});
    const BatteryReading b = readBattery(fx.root());
    EXPECT_EQ(b.health, c.health) << c.what;
    EXPECT_EQ(b.cycleCount, 312) << c.what;
    EXPECT_EQ(b.tempC, 31.5) << c.what;
    // BAT0 has no capacity file here, so 0 is the machine's own answer and 5 would show that the
    // wrong battery was read.
    EXPECT_EQ(b.percent, 0) << c.what << ": the mouse's 5 % must not show";
  }

  FixtureRoot desktop;
  // An online USB supply and no battery: the machine counts as running on AC.
  writeSupplies(desktop, {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}});
  const BatteryReading b = readBattery(desktop.root());
  EXPECT_EQ(b.percent, 0);
  EXPECT_TRUE(b.onAC);
  EXPECT_FALSE(b.isCharging);
  EXPECT_FALSE(b.health);
  EXPECT_FALSE(b.batteryWatts);
  EXPECT_FALSE(b.present) << "a desktop has no battery of its own";
  // The temporary fixture lives until the end of the full expression, so its folder is still there
  // while the reader runs.
  EXPECT_FALSE(readBattery(FixtureRoot().root()).present) << "nor does a machine without power_supply";

  FixtureRoot laptop;
  writeSupplies(laptop, {{"BAT0", {{"type", "Battery"}, {"capacity", "80"}}}});
  EXPECT_TRUE(readBattery(laptop.root()).present);
}

TEST(Network, AWiredLinkThatIsUpIsNamed) {
  struct Case {
    const char* what;
    std::vector<std::tuple<std::string, bool, bool, std::string, std::string>> nics;  // name, device, wireless, operstate, carrier
    std::optional<std::string> wired;
  };
  // A link counts as wired when it has a device entry and no wireless one. An operstate of
  // "unknown" is settled by the carrier, which is why eth0 is named in the third case. Loopback
  // has the same state and carrier but no device behind it.
  const Case cases[] = {
      {"ethernet up", {{"enp3s0", true, false, "up", "1"}}, "enp3s0"},
      {"cable out", {{"enp3s0", true, false, "down", "0"}}, std::nullopt},
      {"state unknown, carrier", {{"eth0", true, false, "unknown", "1"}}, "eth0"},
      {"only Wi-Fi", {{"wlp2s0", true, true, "up", "1"}}, std::nullopt},
      {"loopback and bridges", {{"lo", false, false, "unknown", "1"}, {"br0", false, false, "up", "1"}}, std::nullopt},
      {"first that is up", {{"eth0", true, false, "down", "0"}, {"eth1", true, false, "up", "1"}}, "eth1"},
  };
  for (const Case& c : cases) {
    FixtureRoot fx;
    for (const auto& [name, device, wireless, state, carrier] : c.nics) {
      const std::string dir = "sys/class/net/" + name;
      fx.file(dir + "/operstate", state + "\n");
      fx.file(dir + "/carrier", carrier + "\n");
      if (device) fx.folder(dir + "/device");
      if (wireless) fx.folder(dir + "/wireless");
    }
    // Headings only: readNetwork finds a table with no traffic, so the cases differ just in their
    // link files.
    fx.file("proc/net/dev", netDev({}));
    EXPECT_EQ(wiredLinkUp(fx.root()), c.wired) << c.what;
    SamplerState state;
    // The full network reading must name the same link as the direct call above.
    EXPECT_EQ(readNetwork(fx.root(), state, 1.0, std::nullopt).wiredInterface, c.wired) << c.what;
  }
}

}  // namespace
}  // namespace vesk::platform::monitor
