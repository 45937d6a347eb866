/*
 * Creates the Linux places once, at first use, for every caller.
 */
#include "platform/places.h"

namespace vesk::platform {

const Places& Places::system() {
  static const std::unique_ptr<Places> instance = makeLinuxPlaces();
  return *instance;
}

}  // namespace vesk::platform
