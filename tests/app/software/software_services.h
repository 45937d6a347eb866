// The software feature's services for a test: this process's layers (which
// a fixture moves under its root) and the real engine and Trash, as the
// application has them; each test replaces what it fakes.
#ifndef VESK_TESTS_APP_SOFTWARE_SOFTWARE_SERVICES_H_
#define VESK_TESTS_APP_SOFTWARE_SOFTWARE_SERVICES_H_

#include <functional>

#include "AppState.h"
#include "software/SoftwareState.h"

inline SoftwareState::Services softwareServices(LifetimeCounters& counters,
                                                const std::function<void(SoftwareState::Services&)>& fake = {}) {
  SoftwareState::Services s = AppState::systemServices().software;
  s.lifetime = &counters;
  if (fake) fake(s);
  return s;
}

// The inventory over this process's layers.
inline InventoryEnvironment systemInventory() { return AppState::systemServices().software.inventory; }

#endif  // VESK_TESTS_APP_SOFTWARE_SOFTWARE_SERVICES_H_
