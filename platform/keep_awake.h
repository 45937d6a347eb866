// keep_awake: holds the display awake (no idle dimming, no screen saver)
// while a named hold is in force; the macOS power assertion that prevents
// display sleep. Never a sleep the user asks for: only idling is held off.
//
// Linux: the desktop's org.freedesktop.ScreenSaver.Inhibit on the session
// bus where a desktop offers it (the cookie is the hold), else an "idle"
// inhibitor of org.freedesktop.login1 on the system bus (the descriptor it
// hands back is the hold; closing it ends the hold). No bus, no service or a
// refused call: no hold.
//
// Thread-safe: calls block for at most a few seconds on the bus.
#ifndef VESK_PLATFORM_KEEP_AWAKE_H_
#define VESK_PLATFORM_KEEP_AWAKE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::platform {

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // Takes a hold shown to the system as `reason`; returns its identifier, or
  // 0 when nothing granted one.
  virtual std::uint32_t hold(const std::string& reason) = 0;
  // Ends a hold; an unknown identifier is ignored.
  virtual void release(std::uint32_t id) = 0;

  // The process's own buses.
  static KeepAwake& system();
};

// The process's session and system buses.
std::unique_ptr<KeepAwake> makeLinuxKeepAwake();
// Buses by address; an empty address stands for a bus that is not there.
std::unique_ptr<KeepAwake> makeLinuxKeepAwake(const std::string& sessionAddress,
                                              const std::string& systemAddress);

// Grants holds (unless `refuse`) and remembers them; keeps nothing awake.
class FakeKeepAwake final : public KeepAwake {
 public:
  std::uint32_t hold(const std::string& reason) override;
  void release(std::uint32_t id) override;

  bool refuse = false;
  std::vector<std::string> reasons;  // of every hold asked for, in order
  std::map<std::uint32_t, std::string> held;
  int releases = 0;

 private:
  std::uint32_t m_next = 1;
  std::mutex m_mutex;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_KEEP_AWAKE_H_
