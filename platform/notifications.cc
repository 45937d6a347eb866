/*
 * Builds the notifier at the first system() call and reuses it afterwards.
 */
#include "platform/notifications.h"

namespace vesk::platform {

Notifications& Notifications::system() {
  static const std::unique_ptr<Notifications> instance = makeLinuxNotifications();
  return *instance;
}

}  // namespace vesk::platform
