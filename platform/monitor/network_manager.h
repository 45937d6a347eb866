// network_manager: the name of the Wi-Fi network the machine is on, asked of
// NetworkManager over the system D-Bus. Absent when there is no system bus,
// NetworkManager does not answer in time, or no access point is active.
// Thread safety: one instance per thread (the monitor's worker owns one).
#ifndef VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_
#define VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_

#include <chrono>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace vesk::platform::monitor {

class NetworkManagerSsid {
 public:
  NetworkManagerSsid();
  ~NetworkManagerSsid();
  NetworkManagerSsid(const NetworkManagerSsid&) = delete;
  NetworkManagerSsid& operator=(const NetworkManagerSsid&) = delete;

  // Answers from the last look-up for a few seconds: the network name
  // rarely changes, and each look-up is several round trips to the daemon.
  std::optional<std::string> current();

 private:
  std::optional<std::string> lookUp();
  std::optional<std::chrono::steady_clock::time_point> m_askedAt;
  std::optional<std::string> m_last;
  GDBusConnection* m_bus = nullptr;
  bool m_busTried = false;
};

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_
