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

// XDG Base Directory rules: relative entries are invalid and ignored.
std::vector<std::string> splitDirs(const char* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  std::string_view rest(value);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view one = rest.substr(0, colon);
    if (!one.empty() && one.front() == '/') out.emplace_back(one);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

std::string trimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class LinuxAppFolders final : public AppFolders {
 public:
  std::vector<EntryFolder> entryFolders() const override {
    const std::string home = Places::system().home();
    std::string dataHome;
    if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && v[0] == '/') {
      dataHome = v;
    } else if (!home.empty()) {
      dataHome = home + "/.local/share";
    }
    std::vector<std::string> dataDirs = splitDirs(std::getenv("XDG_DATA_DIRS"));
    if (dataDirs.empty()) dataDirs = {fixed("/usr/local/share"), fixed("/usr/share")};

    const std::string userFlatpak = dataHome.empty() ? std::string() : dataHome + "/flatpak";
    const std::string systemFlatpak = fixed("/var/lib/flatpak");
    const std::string snapExports = fixed("/var/lib/snapd/desktop");

    std::vector<EntryFolder> out;
    std::set<std::string> seen;
    auto add = [&](const std::string& base, EntryOrigin origin) {
      if (base.empty()) return;
      std::string dir = trimSlashes(base) + "/applications";
      if (!seen.insert(dir).second) return;
      EntryFolder f{dir, origin, {}};
      // A data folder may itself be an export folder (desktops put them on
      // XDG_DATA_DIRS); it keeps its place but is known for what it is.
      for (const std::string& inst : {userFlatpak, systemFlatpak}) {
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
