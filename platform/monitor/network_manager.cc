/*
 * Follows NetworkManager's D-Bus objects from the devices to the active access point and its name,
 * with a short-lived cache in front. current() serves the cached answer or calls lookUp(), which
 * opens the bus on first use and then makes one blocking call after another. A failed step yields
 * an absent name or moves on to the next device, and absent answers are cached like names. The
 * cache and the connection are plain members without a lock.
 */
#include "platform/monitor/network_manager.h"

#include <gio/gio.h>

#include <vector>

namespace vesk::platform::monitor {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
// The limit holds for each call, so a look-up over several devices can take a multiple of it.
constexpr int kTimeoutMs = 250;  // a sample must not wait on a stuck daemon
constexpr guint32 kDeviceTypeWifi = 2;

// One property of an object, or nullptr.
GVariant* property(GDBusConnection* bus, const char* path, const char* interface, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Unpacking gives value its own reference, so it outlives the reply; the caller must unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace

NetworkManagerSsid::NetworkManagerSsid() = default;

NetworkManagerSsid::~NetworkManagerSsid() {
  if (m_bus != nullptr) g_object_unref(m_bus);
}

std::optional<std::string> NetworkManagerSsid::current() {
  const auto now = std::chrono::steady_clock::now();
  if (m_askedAt && now - *m_askedAt < std::chrono::seconds(5)) return m_last;
  m_last = lookUp();
  // Set after failures too, so a daemon that does not answer is left alone for five seconds.
  m_askedAt = now;
  return m_last;
}

std::optional<std::string> NetworkManagerSsid::lookUp() {
  if (!m_busTried) {
    // Marked before the attempt, so this object does not retry a failed connection.
    m_busTried = true;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    // By default GIO ends the process when this shared bus connection closes.
    if (m_bus != nullptr) g_dbus_connection_set_exit_on_close(m_bus, FALSE);
  }
  if (m_bus == nullptr || g_dbus_connection_is_closed(m_bus)) return std::nullopt;

  GVariant* devices = g_dbus_connection_call_sync(m_bus, kService, "/org/freedesktop/NetworkManager", kService,
                                                  "GetDevices", nullptr, G_VARIANT_TYPE("(ao)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
  if (devices == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  GVariantIter* iter = nullptr;
  g_variant_get(devices, "(ao)", &iter);
  const gchar* path = nullptr;
  while (g_variant_iter_loop(iter, "&o", &path)) paths.emplace_back(path);
  g_variant_iter_free(iter);
  g_variant_unref(devices);

  for (const auto& device : paths) {
    GVariant* type = property(m_bus, device.c_str(), "org.freedesktop.NetworkManager.Device", "DeviceType");
    if (type == nullptr) continue;
    const bool wifi = g_variant_is_of_type(type, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(type) == kDeviceTypeWifi;
    g_variant_unref(type);
    if (!wifi) continue;
    GVariant* ap = property(m_bus, device.c_str(), "org.freedesktop.NetworkManager.Device.Wireless", "ActiveAccessPoint");
    if (ap == nullptr) continue;
    // The path "/" means no access point; a value of another type is treated the same.
    std::string apPath = g_variant_is_of_type(ap, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(ap, nullptr) : "/";
    g_variant_unref(ap);
    if (apPath == "/") continue;
    GVariant* ssid = property(m_bus, apPath.c_str(), "org.freedesktop.NetworkManager.AccessPoint", "Ssid");
    if (ssid == nullptr) continue;
    std::optional<std::string> name;
    if (g_variant_is_of_type(ssid, G_VARIANT_TYPE_BYTESTRING)) {
      gsize size = 0;
      const auto* bytes = static_cast<const gchar*>(g_variant_get_fixed_array(ssid, &size, 1));
      if (size > 0) {
        // Network names are bytes; show them as text without breaking it.
        gchar* valid = g_utf8_make_valid(bytes, static_cast<gssize>(size));
        name = valid;
        g_free(valid);
      }
    }
    // bytes points into ssid, so the name has to be copied out before this release.
    g_variant_unref(ssid);
    if (name) return name;
  }
  return std::nullopt;
}

}  // namespace vesk::platform::monitor
