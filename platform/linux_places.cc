#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/places.h"

namespace vesk::platform {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // XDG Base Directory rules make a relative value invalid: it is ignored.
  if (v != nullptr && v[0] == '/') return v;
  return fallback;
}

class LinuxPlaces final : public Places {
 public:
  std::string home() const override {
    const char* h = std::getenv("HOME");
    if (h != nullptr && h[0] == '/') return h;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr &&
        out->pw_dir != nullptr && out->pw_dir[0] == '/') {
      return out->pw_dir;
    }
    return {};
  }
  std::string trashFiles() const override { return dataHome() + "/Trash/files"; }
  std::string caches() const override { return envOr("XDG_CACHE_HOME", home() + "/.cache"); }
  std::string applicationSupport() const override { return dataHome(); }

 private:
  std::string dataHome() const { return envOr("XDG_DATA_HOME", home() + "/.local/share"); }
};

}  // namespace

std::unique_ptr<Places> makeLinuxPlaces() { return std::make_unique<LinuxPlaces>(); }

}  // namespace vesk::platform
