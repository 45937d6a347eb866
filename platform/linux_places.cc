#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/places.h"
#include "platform/file_probe.h"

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

  std::vector<std::string> dataDirs() const override {
    std::vector<std::string> out{dataHome()};
    const char* v = std::getenv("XDG_DATA_DIRS");
    std::string dirs = (v != nullptr && v[0] != '\0') ? v : "/usr/local/share:/usr/share";
    std::stringstream in(dirs);
    std::string d;
    while (std::getline(in, d, ':')) {
      if (!d.empty() && d[0] == '/') out.push_back(d);  // relative entries are invalid
    }
    return out;
  }

  std::vector<std::string> topTrashDirs() const override {
    std::vector<std::string> out;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    std::set<std::string> seen;
    const std::string suffix = "/.Trash-" + std::to_string(getuid());
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string device, mountPoint;
      if (!(fields >> device >> mountPoint)) continue;
      const std::string top = unescapeMountField(mountPoint);
      if (!seen.insert(top).second) continue;
      const std::string base = top == "/" ? std::string() : top;
      // The shared "$topdir/.Trash" holds this user's "$uid" folder when it
      // is a real folder with the sticky bit (a link, or a folder anyone may
      // empty of others' files, is not used); then "$topdir/.Trash-$uid".
      // Only real folders: a link planted there could point anywhere (the
      // scan refuses a link further down, files/ or info/, itself).
      struct stat st;
      const std::string shared = base + "/.Trash";
      if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        const std::string mine = shared + "/" + std::to_string(getuid());
        if (::lstat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(mine + "/files");
      }
      const std::string trash = base + suffix;
      if (::lstat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(trash + "/files");
    }
    return out;
  }

  std::string ownExecutable() const override {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  // The mount table writes blanks, tabs, line feeds and backslashes as
  // three-digit octal escapes.
  static std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
        i += 3;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }

  std::vector<DiskFolder> diskTopFolders(const FileProbe& probe) const override {
    std::vector<std::string> paths;
    if (const std::string h = home(); !h.empty() && h != "/") paths.push_back(h);
    paths.push_back("/usr");
    paths.push_back("/opt");
    if (probe.typeOf("/home/linuxbrew/.linuxbrew") != EntryType::kMissing) paths.push_back("/home/linuxbrew/.linuxbrew");
    paths.push_back("/var");
    std::vector<DiskFolder> out;
    for (const std::string& p : paths) out.push_back({p, p.substr(1)});
    return out;
  }

  std::string dataHome() const { return envOr("XDG_DATA_HOME", home() + "/.local/share"); }
};

}  // namespace

std::unique_ptr<Places> makeLinuxPlaces() { return std::make_unique<LinuxPlaces>(); }

}  // namespace vesk::platform
