#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/file_probe.h"

namespace vesk::platform {
namespace {

class LinuxFileProbe final : public FileProbe {
 public:
  EntryType typeOf(const std::string& path) const override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return EntryType::kMissing;
    return S_ISDIR(st.st_mode) ? EntryType::kDirectory : EntryType::kOther;
  }

  bool canList(const std::string& path) const override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    // opendir can succeed on a folder whose entries still cannot be read
    // (for example over some network file systems): read it to the end.
    errno = 0;
    while (::readdir(dir) != nullptr) {
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    return ok;
  }
};

}  // namespace

std::unique_ptr<FileProbe> makeLinuxFileProbe() { return std::make_unique<LinuxFileProbe>(); }

}  // namespace vesk::platform
