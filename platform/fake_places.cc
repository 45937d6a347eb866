#include "platform/places.h"

#include <utility>

namespace vesk::platform {

FakePlaces::FakePlaces(std::string home) : home_(std::move(home)) {}

}  // namespace vesk::platform
