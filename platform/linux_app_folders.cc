/*
 * Builds the ordered list of "applications" folders on Linux, each tagged with where its entries
 * come from: the user, the system, flatpak or snap. The list is computed afresh on each call from
 * the data folders of Places plus fixed flatpak and snap locations. In test builds a mutex-guarded
 * prefix is put before the fixed paths, so a prefix set later still affects the shared instance.
 */
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/app_folders.h"
#include "platform/places.h"

namespace vesk::platform {
namespace {

#ifdef VESK_TEST_REROOT
std::mutex& prefixMutex() {
  static std::mutex m;
  return m;
}
std::string& testPrefix() {
  static std::string prefix;
  return prefix;
}
#endif

std::string fixed(std::string_view path) {
#ifdef VESK_TEST_REROOT
  std::lock_guard lock(prefixMutex());
  return testPrefix() + std::string(path);
#else
  return std::string(path);
#endif
}

// Stops at one character, so "/" stays "/" while "/usr/share//" becomes "/usr/share".
std::string trimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class LinuxAppFolders final : public AppFolders {
 public:
  bool lastUsedDates() const override { return false; }
  std::vector<EntryFolder> entryFolders() const override {
    // The user's data folder first, then the system's ($XDG_DATA_DIRS).
    std::vector<std::string> dataDirs = Places::system().dataDirs();
    const std::string dataHome = dataDirs.empty() ? std::string() : dataDirs.front();
    if (!dataDirs.empty()) dataDirs.erase(dataDirs.begin());
#ifdef VESK_TEST_REROOT
    // Folders named by the variable itself are used as given; the prefix goes on only when it is
    // unset or empty.
    if (!std::getenv("XDG_DATA_DIRS") || !*std::getenv("XDG_DATA_DIRS")) {
      for (std::string& d : dataDirs) d = fixed(d);
    }
#endif
    const std::string userFlatpak = dataHome.empty() ? std::string() : dataHome + "/flatpak";
    const std::string systemFlatpak = fixed("/var/lib/flatpak");
    const std::string snapExports = fixed("/var/lib/snapd/desktop");

    std::vector<EntryFolder> out;
    std::set<std::string> seen;
    auto add = [&](const std::string& base, EntryOrigin origin) {
      if (base.empty()) return;
      std::string dir = trimSlashes(base) + "/applications";
      // The first addition of a folder wins, so the order of the calls below decides both its
      // place and its origin.
      if (!seen.insert(dir).second) return;
      EntryFolder f{dir, origin, {}};
      // A data folder may itself be an export folder (desktops put them on
      // XDG_DATA_DIRS); it keeps its place but is known for what it is.
      for (const std::string& inst : {userFlatpak, systemFlatpak}) {
        // With "/var/lib/flatpak/exports/share/" among the data folders, the entry becomes flatpak
        // with installation "/var/lib/flatpak", and the later explicit addition is dropped as a
        // duplicate.
        if (!inst.empty() && trimSlashes(base) == inst + "/exports/share") {
          f.origin = EntryOrigin::flatpak;
          f.installation = inst;
        }
      }
      if (trimSlashes(base) == snapExports) f.origin = EntryOrigin::snap;
      out.push_back(std::move(f));
    };
    add(dataHome, EntryOrigin::user);
    for (const std::string& d : dataDirs) add(d, EntryOrigin::system);
    if (!userFlatpak.empty()) add(userFlatpak + "/exports/share", EntryOrigin::flatpak);
    add(systemFlatpak + "/exports/share", EntryOrigin::flatpak);
    add(snapExports, EntryOrigin::snap);
    return out;
  }

  std::vector<std::string> bundleFolders() const override {
#ifdef VESK_TEST_REROOT
    // Reads the prefix directly, since calling fixed() while holding this non-recursive mutex
    // would lock it twice.
    std::lock_guard lock(prefixMutex());
    if (!testPrefix().empty()) return {testPrefix() + "/Applications", testPrefix() + "/Applications/Utilities"};
#endif
    return {};
  }

  std::string snapRoot() const override { return fixed("/snap"); }
};

}  // namespace

#ifdef VESK_TEST_REROOT
void AppFolders::setTestRootPrefix(std::string prefix) {
  std::lock_guard lock(prefixMutex());
  testPrefix() = std::move(prefix);
}
#endif

const AppFolders& AppFolders::system() {
  static const std::unique_ptr<AppFolders> instance = makeLinuxAppFolders();
  return *instance;
}

std::unique_ptr<AppFolders> makeLinuxAppFolders() { return std::make_unique<LinuxAppFolders>(); }

}  // namespace vesk::platform
