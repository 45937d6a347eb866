#include "platform/monitor/sampler.h"

namespace vesk::platform::monitor {

SystemSampler::SystemSampler(std::string root, std::function<std::optional<std::string>()> ssid)
    : root_(std::move(root)), processes_(systemProcessSource(root_)), ssid_(std::move(ssid)) {}

SampleResult SystemSampler::sample(SampleDepth depth, bool recordHistory, double now) {
  const bool detail = depth == SampleDepth::detail;
  const bool watched = depth != SampleDepth::idle;
  SampleResult r;
  r.cpu = readCpu(root_, state_, /*includeTemperature=*/depth != SampleDepth::fast, recordHistory);
  r.mem = readMemory(root_);
  if (watched) {
    std::optional<std::string> ssid;
    if (ssid_ && wifiPowered(root_)) ssid = ssid_();
    r.net = readNetwork(root_, state_, now, std::move(ssid));
    r.diskIO = refreshDiskIO(root_, state_, now);
  }
  if (detail) {
    ProcessSample processes = readProcesses(processes_, state_, now);
    r.processBaselineOnly = processes.baselineOnly;
    r.processes = std::move(processes.processes);
  }
  if (detail || depth == SampleDepth::idle) r.battery = readBattery(root_);
  if (detail) r.gpu = readGpu(root_);
  if (detail || depth == SampleDepth::idle) r.disk = currentDisk(root_);
  if (detail) r.fan = readPrimaryFan(root_);
  r.heavyApps = state_.heavyApps;
  r.uptime = uptimeSeconds(root_);
  return r;
}

}  // namespace vesk::platform::monitor
