// sampler: one sample of the whole machine at a given depth, with the state
// the readers keep between samples. The application's monitor asks a
// SampleSource for each sample; tests hand it a fake.
// Thread safety: one sample at a time per instance (the monitor's worker
// runs them one after another); instances share nothing.
#ifndef VESK_PLATFORM_MONITOR_SAMPLER_H_
#define VESK_PLATFORM_MONITOR_SAMPLER_H_

#include <functional>
#include <optional>
#include <string>

#include "platform/monitor/readers.h"
#include "platform/monitor/records.h"

namespace vesk::platform::monitor {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // What each depth reads:
  //   fast:   CPU (no temperature), memory, network, disk I/O, uptime
  //   detail: everything
  //   idle:   CPU with temperature, memory, battery, disk capacity, uptime
  // `now` is the caller's monotonic time in seconds.
  virtual SampleResult sample(SampleDepth depth, bool recordHistory, double now) = 0;
};

class SystemSampler final : public SampleSource {
 public:
  // `ssid` names the current Wi-Fi network when it can (empty function or
  // nullopt: unknown).
  explicit SystemSampler(std::string root = "/",
                         std::function<std::optional<std::string>()> ssid = {});
  SampleResult sample(SampleDepth depth, bool recordHistory, double now) override;
  const SamplerState& state() const { return m_state; }

 private:
  std::string m_root;
  ProcessSource m_processes;
  std::function<std::optional<std::string>()> m_ssid;
  SamplerState m_state;
};

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_SAMPLER_H_
