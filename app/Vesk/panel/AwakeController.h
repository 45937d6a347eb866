// AwakeController: the keep-awake toggle's one hold on the display. It
// outlives the panel, so a hold taken from the panel stays until the toggle
// is pressed again, whichever panel window is open by then.
// Thread-safe: toggle() and holding() keep the lock for their whole run.
#ifndef VESK_APP_PANEL_AWAKECONTROLLER_H_
#define VESK_APP_PANEL_AWAKECONTROLLER_H_

#include <cstdint>
#include <mutex>

namespace vesk::platform {
class KeepAwake;
}

class AwakeController {
 public:
  explicit AwakeController(vesk::platform::KeepAwake& keepAwake);
  // Releases a hold still taken.
  ~AwakeController();
  AwakeController(const AwakeController&) = delete;
  AwakeController& operator=(const AwakeController&) = delete;

  // The process's controller over the system's buses, made on first use and
  // kept for the life of the process; a test may put another in its place.
  static AwakeController& shared();
  static void setShared(AwakeController* controller);

  // Releases the hold when one is taken, else takes one named
  // "Vesk 保持常亮"; true when a hold is now taken.
  bool toggle();
  bool holding() const;

 private:
  vesk::platform::KeepAwake& m_keepAwake;
  mutable std::mutex m_lock;
  std::uint32_t m_assertionID = 0;  // 0: no hold
};

#endif  // VESK_APP_PANEL_AWAKECONTROLLER_H_
