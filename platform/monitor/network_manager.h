// network_manager: the name of the Wi-Fi network the machine is on, asked of
// NetworkManager over the system D-Bus. Absent when there is no system bus,
// NetworkManager does not answer in time, or no access point is active.
// Thread safety: one instance per thread (the monitor's worker owns one).
#ifndef VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_
#define VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_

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

  std::optional<std::string> current();

 private:
  GDBusConnection* bus_ = nullptr;
  bool busTried_ = false;
};

}  // namespace vesk::platform::monitor

#endif  // VESK_PLATFORM_MONITOR_NETWORK_MANAGER_H_
