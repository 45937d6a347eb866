/*
 * Takes one sample by calling the readers in turn, with the depth deciding which optional parts
 * are filled. The CPU, network, disk I/O and process readers share m_state, which carries their
 * counters over to the next sample.
 */
#include "platform/monitor/sampler.h"

namespace vesk::platform::monitor {

// Relies on m_root being declared before m_processes: members initialise in declaration order, so
// the root is filled before it is read here.
SystemSampler::SystemSampler(std::string root, std::function<std::optional<std::string>()> ssid)
    : m_root(std::move(root)), m_processes(systemProcessSource(m_root)), m_ssid(std::move(ssid)) {}

SampleResult SystemSampler::sample(SampleDepth depth, bool recordHistory, double now) {
  const bool detail = depth == SampleDepth::detail;
  const bool watched = depth != SampleDepth::idle;
  SampleResult r;
  r.cpu = readCpu(m_root, m_state, /*includeTemperature=*/depth != SampleDepth::fast, recordHistory);
  r.mem = readMemory(m_root);
  if (watched) {
    std::optional<std::string> ssid;
    if (m_ssid && wifiPowered(m_root)) ssid = m_ssid();
    r.net = readNetwork(m_root, m_state, now, std::move(ssid));
    r.diskIO = refreshDiskIO(m_root, m_state, now);
  }
  if (detail) {
    ProcessSample processes = readProcesses(m_processes, m_state, now);
    r.processBaselineOnly = processes.baselineOnly;
    r.processes = std::move(processes.processes);
  }
  if (detail || depth == SampleDepth::idle) r.battery = readBattery(m_root);
  if (detail) r.gpu = readGpu(m_root);
  if (detail || depth == SampleDepth::idle) r.disk = currentDisk(m_root);
  if (detail) r.fan = readPrimaryFan(m_root);
  // Copied after the process reader's turn; fast and idle samples skip that reader and pass on the
  // list already held.
  r.heavyApps = m_state.heavyApps;
  r.uptime = uptimeSeconds(m_root);
  return r;
}

}  // namespace vesk::platform::monitor
