#include "platform/places.h"

#include <utility>

namespace vesk::platform {

FakePlaces::FakePlaces(std::string home) : home_(std::move(home)) {}

std::vector<std::string> FakePlaces::dataDirs() const {
  if (!dataDirs_.empty()) return dataDirs_;
  return {applicationSupport()};
}

}  // namespace vesk::platform
