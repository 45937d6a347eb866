#include "panel/AwakeController.h"

#include <atomic>

#include "platform/keep_awake.h"

namespace {
std::atomic<AwakeController*> g_override{nullptr};
}  // namespace

AwakeController::AwakeController(vesk::platform::KeepAwake& keepAwake) : m_keepAwake(keepAwake) {}

AwakeController::~AwakeController() {
  std::lock_guard lock(m_lock);
  if (m_assertionID != 0) m_keepAwake.release(m_assertionID);
}

AwakeController& AwakeController::shared() {
  if (AwakeController* replaced = g_override.load()) return *replaced;
  // Never destroyed: a hold taken must not be torn down by exit-time
  // destructor order while the bus connections are already gone.
  static AwakeController* const instance = new AwakeController(vesk::platform::KeepAwake::system());
  return *instance;
}

void AwakeController::setShared(AwakeController* controller) { g_override.store(controller); }

bool AwakeController::toggle() {
  std::lock_guard lock(m_lock);
  if (m_assertionID != 0) {
    m_keepAwake.release(m_assertionID);
    m_assertionID = 0;
    return false;
  }
  m_assertionID = m_keepAwake.hold("Vesk 保持常亮");
  return m_assertionID != 0;
}

bool AwakeController::holding() const {
  std::lock_guard lock(m_lock);
  return m_assertionID != 0;
}
