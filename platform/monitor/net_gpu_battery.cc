// Network throughput and radio, GPU load and temperature, battery.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/monitor/readers.h"
#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {

// An unreadable table gives {0, 0}, which readNetwork() treats as no baseline once stored.
std::pair<uint64_t, uint64_t> physicalInterfaceBytes(const std::string& root) {
  uint64_t received = 0, sent = 0;
  const auto text = readText(joinPath(root, "proc/net/dev"));
  if (!text) return {0, 0};
  for (const auto line : splitLines(*text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name(trim(line.substr(0, colon)));
    // The name becomes part of a sysfs path below, so one that would lead to another folder is
    // skipped.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
    // Only interfaces backed by hardware: loopback, bridges, tunnels, VPNs
    // and container veths have no device link and would count bytes twice.
    if (!entryExists(joinPath(root, "sys/class/net/" + name + "/device"))) continue;
    const auto f = splitFields(line.substr(colon + 1));
    // Field 0 holds received bytes and field 8 sent bytes, so fewer than nine fields cannot be
    // used.
    if (f.size() < 9) continue;
    const auto rx = parseInteger(f[0]), tx = parseInteger(f[8]);
    if (rx && *rx > 0) received += static_cast<uint64_t>(*rx);
    if (tx && *tx > 0) sent += static_cast<uint64_t>(*tx);
  }
  return {received, sent};
}

// One unblocked wireless interface is enough, connected or not; a radio without an rfkill entry
// counts as unblocked.
bool wifiPowered(const std::string& root) {
  const std::string net = joinPath(root, "sys/class/net");
  for (const auto& name : listFolder(net)) {
    const std::string dir = net + "/" + name;
    const bool wireless = entryExists(dir + "/wireless") || entryExists(dir + "/phy80211");
    if (!wireless) continue;
    bool blocked = false;
    const std::string phy = dir + "/phy80211";
    for (const auto& entry : listFolder(phy)) {
      if (entry.rfind("rfkill", 0) != 0) continue;
      if (readInteger(phy + "/" + entry + "/soft").value_or(0) != 0 ||
          readInteger(phy + "/" + entry + "/hard").value_or(0) != 0) {
        blocked = true;
      }
    }
    if (!blocked) return true;
  }
  return false;
}

std::optional<std::string> wiredLinkUp(const std::string& root) {
  const std::string net = joinPath(root, "sys/class/net");
  for (const auto& name : listFolder(net)) {
    const std::string dir = net + "/" + name;
    if (!entryExists(dir + "/device")) continue;  // loopback, bridges, tunnels
    if (entryExists(dir + "/wireless") || entryExists(dir + "/phy80211")) continue;
    const std::string state = readLine(dir + "/operstate").value_or("");
    // The carrier is asked only where the driver gives no clear state; "down" is taken at its
    // word.
    if (state == "up" || ((state.empty() || state == "unknown") && readInteger(dir + "/carrier").value_or(0) == 1))
      return name;
  }
  return std::nullopt;
}

// Turns byte totals into rates by comparing them with those the previous call left in state, then
// replaces them. With a dt of 2, 3,000,000 more bytes received give a downBps of 1,500,000. When
// both stored totals are zero, or dt is 0.5 or less, the rates keep their defaults.
NetReading readNetwork(const std::string& root, SamplerState& state, double now,
                       std::optional<std::string> ssid) {
  NetReading net;
  const auto [received, sent] = physicalInterfaceBytes(root);
  // Without an earlier time, the infinite dt brings any difference down to a rate of 0.
  const double dt = state.lastNetTime ? now - *state.lastNetTime : std::numeric_limits<double>::infinity();
  if (dt > 0.5 && (state.netReceived != 0 || state.netSent != 0)) {
    // The totals are unsigned, so they are compared first: when an interface goes away its bytes
    // leave the sum, and subtracting would wrap to a huge rate.
    net.upBps = sent > state.netSent ? static_cast<double>(sent - state.netSent) / dt : 0;
    net.downBps = received > state.netReceived ? static_cast<double>(received - state.netReceived) / dt : 0;
    if (!std::isfinite(net.upBps)) net.upBps = 0;
    if (!std::isfinite(net.downBps)) net.downBps = 0;
  }
  state.netReceived = received;
  state.netSent = sent;
  state.lastNetTime = now;
  net.wifiOn = wifiPowered(root);
  if (net.wifiOn) net.ssid = std::move(ssid);
  net.wiredInterface = wiredLinkUp(root);
  appendHistory(state.netHistory, net.upBps + net.downBps);
  net.history = state.netHistory;
  return net;
}

namespace {
// Accepts card0 but not connector folders such as card0-DP-1, which sit beside it.
bool isCardName(const std::string& name) {
  if (name.size() <= 4 || name.rfind("card", 0) != 0) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// Reports the first card in listing order with a readable gpu_busy_percent and passes over the
// others. Without such a card the reading keeps its defaults.
GpuReading readGpu(const std::string& root) {
  GpuReading gpu;
  const std::string drm = joinPath(root, "sys/class/drm");
  for (const auto& card : listFolder(drm)) {
    if (!isCardName(card)) continue;
    const std::string device = drm + "/" + card + "/device";
    const auto busy = readInteger(device + "/gpu_busy_percent");
    if (!busy) continue;
    gpu.usage = static_cast<double>(std::clamp<int64_t>(*busy, 0, 100));
    for (const auto& hw : listFolder(device + "/hwmon")) {
      for (const auto& file : listFolder(device + "/hwmon/" + hw)) {
        // temp1_input has 11 characters, so a shorter name has no index; testing the length first
        // also keeps the subtraction from wrapping.
        if (file.rfind("temp", 0) != 0 || file.size() < 11 || file.substr(file.size() - 6) != "_input") continue;
        if (const auto milli = readInteger(device + "/hwmon/" + hw + "/" + file)) {
          gpu.tempC = static_cast<double>(*milli) / 1000.0;
          break;
        }
      }
      if (gpu.tempC) break;
    }
    break;
  }
  return gpu;
}

// One pass picks the battery and notes external power, then the figures come from that battery's
// folder. Without a battery only onAC and present are set.
BatteryReading readBattery(const std::string& root) {
  BatteryReading battery;
  const std::string supplies = joinPath(root, "sys/class/power_supply");
  std::string cell;  // the system's own battery, not a mouse's
  bool acOnline = false;
  for (const auto& name : listFolder(supplies)) {
    const std::string dir = supplies + "/" + name;
    const std::string type = readLine(dir + "/type").value_or("");
    if (type == "Battery") {
      // The first match wins, and a missing scope file counts as the system's.
      if (cell.empty() && readLine(dir + "/scope").value_or("System") != "Device") cell = dir;
    } else if (readInteger(dir + "/online").value_or(0) == 1) {
      acOnline = true;  // Mains, USB, USB-C power delivery
    }
  }
  battery.onAC = acOnline;
  battery.present = !cell.empty();
  if (cell.empty()) return battery;

  battery.percent = static_cast<double>(std::clamp<int64_t>(readInteger(cell + "/capacity").value_or(0), 0, 100));
  const std::string status = readLine(cell + "/status").value_or("");
  battery.isCharging = status == "Charging";

  // A zero or negative figure is treated like a missing file.
  const auto positive = [&](const char* file) -> std::optional<int64_t> {
    const auto v = readInteger(cell + "/" + file);
    return v && *v > 0 ? v : std::nullopt;
  };
  if (const auto cycles = positive("cycle_count"); cycles && *cycles <= std::numeric_limits<int>::max()) {
    battery.cycleCount = static_cast<int>(*cycles);
  }
  // Tenths of a degree: 298 becomes 29.8. positive() is not used, as a cold battery can read zero
  // or less.
  if (const auto temp = readInteger(cell + "/temp")) battery.tempC = static_cast<double>(*temp) / 10.0;

  // Health from the energy (µWh) or charge (µAh) pair; both above 100 mWh or
  // mAh, so a placeholder design value of 1 does not give 100 %.
  for (const auto& [full, design] : {std::pair{"energy_full", "energy_full_design"},
                                     std::pair{"charge_full", "charge_full_design"}}) {
    const auto f = positive(full), d = positive(design);
    if (f && d && *f > 100000 && *d > 100000) {
      // 45,000,000 of 50,000,000 gives 90. A new cell may hold more than its design value, hence
      // the cap.
      battery.health = std::min(static_cast<double>(*f) / static_cast<double>(*d) * 100.0, 100.0);
      break;
    }
  }

  // Drivers disagree on the sign of current_now and power_now, so their
  // magnitude is taken and the status gives the direction.
  std::optional<double> watts;
  std::optional<double> milliAmps;
  if (const auto current = readInteger(cell + "/current_now")) milliAmps = std::abs(static_cast<double>(*current)) / 1000.0;
  if (const auto power = readInteger(cell + "/power_now")) {
    watts = std::abs(static_cast<double>(*power)) / 1e6;
  } else if (milliAmps) {
    // Milliamps times microvolts are units of 1e-9 W: 1500 mA at 12,000,000 µV gives 18 W.
    if (const auto volts = positive("voltage_now")) watts = *milliAmps * static_cast<double>(*volts) / 1e9;
  }
  // Negative means the battery is being drained; any other status, even an unreadable one, gives a
  // positive sign.
  const double sign = status == "Discharging" ? -1.0 : 1.0;
  if (watts) battery.batteryWatts = sign * *watts;
  // On external power, with a status that says neither charging nor discharging, a current of at
  // least 1 mA is taken as charging. This needs current_now; power_now alone does not lead here.
  if (milliAmps && acOnline && !battery.isCharging && status != "Discharging" && *milliAmps >= 1.0) {
    battery.isCharging = true;
  }
  return battery;
}

}  // namespace vesk::platform::monitor
