// places: where the operating system keeps the folders that Vesk names by
// their macOS role (home, Trash, Caches, Application Support).
// Linux answers with the freedesktop locations; tests use FakePlaces.
// Thread safety: every implementation may be called from any thread.
#ifndef VESK_PLATFORM_PLACES_H_
#define VESK_PLATFORM_PLACES_H_

#include <memory>
#include <string>

namespace vesk::platform {

class Places {
 public:
  virtual ~Places() = default;
  // The current user's home folder as the process sees it ($HOME, else the
  // password database); empty when neither gives one.
  virtual std::string home() const = 0;
  // The folder that holds the user's trashed files.
  virtual std::string trashFiles() const = 0;
  // The user's cache folder (macOS: ~/Library/Caches).
  virtual std::string caches() const = 0;
  // The user's application data folder (macOS: ~/Library/Application Support).
  virtual std::string applicationSupport() const = 0;

  // The process-wide Linux implementation.
  static const Places& system();
};

std::unique_ptr<Places> makeLinuxPlaces();

// Fixed answers, for tests.
class FakePlaces final : public Places {
 public:
  explicit FakePlaces(std::string home);
  std::string home() const override { return home_; }
  std::string trashFiles() const override { return home_ + "/.local/share/Trash/files"; }
  std::string caches() const override { return home_ + "/.cache"; }
  std::string applicationSupport() const override { return home_ + "/.local/share"; }

 private:
  std::string home_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_PLACES_H_
