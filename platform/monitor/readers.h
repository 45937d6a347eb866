// readers: turn the kernel's files into the monitor's readings. Every reader
// takes the root folder under which it finds proc/, sys/ and etc/ ("/" on a
// running system, a fixture tree in tests). None throws: a source that cannot
// be read gives zeros, empty texts or absent values.
// Thread safety: the readers share nothing; the state they are handed belongs
// to the caller.
#ifndef VESK_PLATFORM_MONITOR_READERS_H_
#define VESK_PLATFORM_MONITOR_READERS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/monitor/records.h"

namespace vesk::platform::monitor {

// --- CPU, memory, disk, disk I/O, fixed facts (cpu_memory_disk.cc) --------

// Machine-wide and per-CPU counters from proc/stat; empty per-CPU list and
// an invalid total when the file cannot be read.
struct CpuCounters {
  CpuTicks total;
  std::vector<CpuTicks> cores;
};
CpuCounters readCpuCounters(const std::string& root);
// Logical CPUs online (sys/devices/system/cpu/online, else the cpuN lines of
// proc/stat); 0 when neither can be read.
int activeProcessorCount(const std::string& root);
// Logical CPUs listed in a kernel CPU list such as "0-3,8,10-11".
int countCpuList(const std::string& list);

CpuReading readCpu(const std::string& root, SamplerState& state, bool includeTemperature,
                   bool recordHistory);
MemReading readMemory(const std::string& root);
// Capacity of the file system holding `root`.
DiskReading currentDisk(const std::string& root);
// Bytes read and written by the whole physical disks since boot.
std::pair<uint64_t, uint64_t> diskIOTotals(const std::string& root);
DiskIORates refreshDiskIO(const std::string& root, SamplerState& state, double now);

// The DMI product name; empty when missing or a firmware placeholder such as
// "To Be Filled By O.E.M.".
std::string machineModel(const std::string& root);
// What Linux can tell: no integrated-GPU inference, no privileged fan path,
// no purgeable space, and the machine kind from the DMI chassis type.
Facilities linuxFacilities(const std::string& root);
std::string chipBrand(const std::string& root);     // processor brand text
std::string osVersionText(const std::string& root);  // PRETTY_NAME of os-release
double uptimeSeconds(const std::string& root);
double installedMemoryGB(const std::string& root);

// --- network, GPU, battery (net_gpu_battery.cc) ----------------------------

// Received and sent byte totals of the interfaces backed by a device.
std::pair<uint64_t, uint64_t> physicalInterfaceBytes(const std::string& root);
// A wireless interface exists and no radio switch blocks it.
bool wifiPowered(const std::string& root);
// The first hardware interface, not wireless, whose link is up (operstate
// "up", else a carrier); its name.
std::optional<std::string> wiredLinkUp(const std::string& root);
// `ssid` is the current network name when known (the caller asks the
// network manager); the reader only measures.
NetReading readNetwork(const std::string& root, SamplerState& state, double now,
                       std::optional<std::string> ssid);
GpuReading readGpu(const std::string& root);
BatteryReading readBattery(const std::string& root);

// --- processes (processes.cc) ------------------------------------------------

struct ProcessSource {
  std::string root = "/";
  // Folders holding .desktop files, searched in order for an app's name.
  std::vector<std::string> applicationDirs;
  long clockTicks = 100;  // sysconf(_SC_CLK_TCK)
  long pageSize = 4096;
};
ProcessSource systemProcessSource(const std::string& root);
ProcessSample readProcesses(const ProcessSource& source, SamplerState& state, double now);
// The application id of a systemd user unit named in one cgroup path
// ("app-gnome-org.gnome.Terminal-1234.scope" -> "org.gnome.Terminal",
// "snap.firefox.firefox-….scope" -> "firefox_firefox"); empty when none.
std::string appIdFromCgroup(const std::string& cgroupPath);

// --- sensors behind /sys/class/hwmon (hwmon.cc) -----------------------------

struct TemperatureSensor {
  std::string chip;   // the hwmon "name"
  std::string label;  // temp*_label, empty when none
  double celsius = 0;
};
// Every temperature input reading 0 < t < 150 °C, in hwmon and index order.
std::vector<TemperatureSensor> temperatureSensors(const std::string& root);
// The first sensor labelled with one of `keys` (in key order) that reads a
// plausible 5 to 130 °C.
std::optional<double> readTemperature(const std::string& root, const std::vector<std::string>& keys);
// The CPU's temperature from the CPU sensors (Tdie/Tctl, "Package id 0"),
// else the highest sensor.
std::optional<double> cpuCelsius(const std::string& root);
// Labels tried first, in this order, for the CPU temperature.
const std::vector<std::string>& cpuTemperatureKeys();
// The first fan with its limits and mode; absent without fans, with more
// than 8, or with an implausible speed.
std::optional<FanReading> readPrimaryFan(const std::string& root);

struct FanSpeeds {
  int count = 0;             // number of fan*_input files
  std::vector<double> rpm;   // the first 8 that could be read, in order
};
FanSpeeds readFanSpeeds(const std::string& root);

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_READERS_H_
