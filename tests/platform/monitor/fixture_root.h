// fixture_root: a temporary folder standing in for "/" with the few kernel
// files a test needs.
#ifndef VESK_TESTS_PLATFORM_MONITOR_FIXTURE_ROOT_H_
#define VESK_TESTS_PLATFORM_MONITOR_FIXTURE_ROOT_H_

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "fixture.h"

namespace vesk::testing {

// The methods are const because they change the folder on disk and not the object. Paths are
// relative to the root, without a leading slash.
class FixtureRoot {
 public:
  const std::string& root() const { return m_dir.path(); }
  std::string path(const std::string& rel) const { return m_dir.path() + "/" + rel; }

  void file(const std::string& rel, const std::string& content) const {
    const std::string p = path(rel);
    make_dirs(p.substr(0, p.rfind('/')));
    // O_TRUNC makes a second call replace the content, which is how tests move counters on between
    // readings.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw std::runtime_error("write " + p);
    }
    ::close(fd);
  }
  void folder(const std::string& rel) const { make_dirs(path(rel)); }
  void link(const std::string& rel, const std::string& target) const {
    const std::string p = path(rel);
    make_dirs(p.substr(0, p.rfind('/')));
    // The target is stored as given, so a relative one is resolved from the link's own folder. An
    // existing name makes this throw.
    if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p);
  }
  // unlink takes files and links, not folders.
  void remove(const std::string& rel) const { ::unlink(path(rel).c_str()); }

 private:
  TempDir m_dir;
};

}  // namespace vesk::testing

#endif  // VESK_TESTS_PLATFORM_MONITOR_FIXTURE_ROOT_H_
