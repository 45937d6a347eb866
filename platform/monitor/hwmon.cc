// Temperatures and fans from the kernel's hardware-monitoring classes
// (sys/class/hwmon). The Apple SMC driver labels its temperatures by their
// SMC keys, so the key names still find the same sensors on a Mac.
#include <algorithm>

#include "platform/monitor/readers.h"
#include "platform/monitor/sysfs.h"

namespace vesk::platform::monitor {

namespace {

struct Channel {
  std::string dir;   // the hwmonN folder
  std::string chip;  // its "name"
  std::string index; // the N of tempN_* / fanN_*
};

// The channels of one kind ("temp", "fan") that have an _input file, in
// hwmon and index order.
std::vector<Channel> channels(const std::string& root, std::string_view kind) {
  std::vector<Channel> out;
  const std::string base = joinPath(root, "sys/class/hwmon");
  for (const auto& hw : listFolder(base)) {
    const std::string dir = base + "/" + hw;
    const std::string chip = readLine(dir + "/name").value_or("");
    for (const auto& file : listFolder(dir)) {
      if (file.size() <= kind.size() + 6 || file.compare(0, kind.size(), kind) != 0) continue;
      if (file.compare(file.size() - 6, 6, "_input") != 0) continue;
      const std::string index = file.substr(kind.size(), file.size() - kind.size() - 6);
      if (!std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      out.push_back({dir, chip, index});
    }
  }
  return out;
}

std::optional<double> milliCelsius(const Channel& c) {
  const auto v = readInteger(c.dir + "/temp" + c.index + "_input");
  if (!v) return std::nullopt;
  return static_cast<double>(*v) / 1000.0;
}

}  // namespace

std::vector<TemperatureSensor> temperatureSensors(const std::string& root) {
  std::vector<TemperatureSensor> out;
  for (const auto& c : channels(root, "temp")) {
    const auto celsius = milliCelsius(c);
    if (!celsius || *celsius <= 0 || *celsius >= 150) continue;
    out.push_back({c.chip, readLine(c.dir + "/temp" + c.index + "_label").value_or(""), *celsius});
  }
  return out;
}

const std::vector<std::string>& cpuTemperatureKeys() {
  static const std::vector<std::string> keys{"TC0P", "Tp01", "Tp09", "TPCD", "TP0P"};
  return keys;
}

std::optional<double> readTemperature(const std::string& root, const std::vector<std::string>& keys) {
  const auto all = channels(root, "temp");
  std::vector<std::string> labels;
  labels.reserve(all.size());
  for (const auto& c : all) labels.push_back(readLine(c.dir + "/temp" + c.index + "_label").value_or(""));
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (labels[i] != key) continue;
      const auto celsius = milliCelsius(all[i]);
      if (celsius && *celsius >= 5 && *celsius <= 130) return celsius;
    }
  }
  return std::nullopt;
}

std::optional<double> cpuCelsius(const std::string& root) {
  const auto sensors = temperatureSensors(root);
  const auto isCpu = [](const TemperatureSensor& s) {
    return s.label == "Tdie" || s.label == "Tctl" || s.label == "Package id 0";
  };
  const bool anyCpu = std::any_of(sensors.begin(), sensors.end(), isCpu);
  std::optional<double> best;
  for (const auto& s : sensors) {
    if (anyCpu && !isCpu(s)) continue;
    if (!best || s.celsius > *best) best = s.celsius;
  }
  return best;
}

std::optional<FanReading> readPrimaryFan(const std::string& root) {
  const auto fans = channels(root, "fan");
  // Without fan inputs Linux cannot tell a fanless machine from one whose
  // driver is missing, so no reading is given rather than "0 fans".
  if (fans.empty() || fans.size() > 8) return std::nullopt;
  const Channel& fan = fans.front();
  const std::string prefix = fan.dir + "/fan" + fan.index;
  const auto rpm = readInteger(prefix + "_input");
  if (!rpm || *rpm < 0 || *rpm > 12000) return std::nullopt;
  FanReading reading;
  reading.count = static_cast<int>(fans.size());
  reading.rpm = static_cast<double>(*rpm);
  reading.minRpm = static_cast<double>(readInteger(prefix + "_min").value_or(0));
  reading.maxRpm = static_cast<double>(readInteger(prefix + "_max").value_or(0));
  // applesmc has its own switch; other drivers put the fan under manual
  // control with pwmN_enable = 1 (2 and above are automatic modes).
  const auto manual = fan.chip == "applesmc" ? readInteger(prefix + "_manual")
                                             : readInteger(fan.dir + "/pwm" + fan.index + "_enable");
  reading.automatic = manual.value_or(0) != 1;
  return reading;
}

FanSpeeds readFanSpeeds(const std::string& root) {
  FanSpeeds speeds;
  const auto fans = channels(root, "fan");
  speeds.count = static_cast<int>(fans.size());
  for (std::size_t i = 0; i < fans.size() && i < 8; ++i) {
    if (const auto rpm = readInteger(fans[i].dir + "/fan" + fans[i].index + "_input")) {
      speeds.rpm.push_back(static_cast<double>(*rpm));
    }
  }
  return speeds;
}

}  // namespace vesk::platform::monitor
