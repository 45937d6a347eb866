// notifications: shows a desktop notification (the macOS user notification
// posted through the AppleScript runner). Linux: org.freedesktop.Notifications
// on the session bus. Without a session bus, or without that service, nothing
// is shown and nothing is reported; the caller never waits for an answer.
//
// Thread safety: any thread (a message is queued on the bus connection).
#ifndef VESK_PLATFORM_NOTIFICATIONS_H_
#define VESK_PLATFORM_NOTIFICATIONS_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows `summary` and `body` exactly as given, from application `app`.
  virtual void post(const std::string& app, const std::string& summary, const std::string& body) = 0;

  // The process's session bus.
  static Notifications& system();
};

std::unique_ptr<Notifications> makeLinuxNotifications();

// Remembers what it was asked to show; shows nothing.
class FakeNotifications final : public Notifications {
 public:
  struct Posted {
    std::string app;
    std::string summary;
    std::string body;
    bool operator==(const Posted&) const = default;
  };
  void post(const std::string& app, const std::string& summary, const std::string& body) override;
  std::vector<Posted> posted() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Posted> m_posted;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_NOTIFICATIONS_H_
