/*
 * Lists the current user's running applications by matching installed desktop entries with live
 * processes, and asks one of them to quit. Both sides meet on the program's real path: entries are
 * looked up on PATH and resolved through symlinks, processes give the target of their /proc exe
 * link. The pid and path found by the listing travel in the RunningApp, and terminate compares
 * that path with the live process before it signals.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <map>

#include "platform/desktop_entries.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"

namespace vesk::platform {
namespace {

// Follows symlinks to the end, because the exe link in /proc names the final file: /usr/bin/foo
// pointing to /opt/foo/foo has to be keyed as /opt/foo/foo.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

std::string exeOf(int32_t pid) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

class LinuxRunningApps final : public RunningApps {
 public:
  explicit LinuxRunningApps(const Places& places) : m_places(places) {}

  std::vector<RunningApp> regularApplications() const override {
    // Program path → entry; read afresh, so an application installed since
    // the last call is known.
    std::map<std::string, DesktopEntry> byProgram;
    const char* pathEnv = std::getenv("PATH");
    const std::string pathValue = pathEnv != nullptr ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    for (DesktopEntry& e : loadDesktopEntries(m_places.dataDirs())) {
      if (!e.isApplication || e.hidden || e.noDisplay || e.program.empty()) continue;
      const std::string found = findExecutable(e.program, pathValue);
      if (found.empty()) continue;
      const std::string exe = resolved(found);
      // emplace keeps the first entry when two lead to the same executable, so the order of
      // loadDesktopEntries decides which name and id are shown.
      if (!exe.empty()) byProgram.emplace(exe, std::move(e));
    }
    std::vector<RunningApp> out;
    if (byProgram.empty()) return out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    const uid_t me = ::getuid();
    while (dirent* d = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(d->d_name, &end, 10);
      if (end == d->d_name || *end != '\0' || pid <= 0 || pid > INT32_MAX) continue;
      struct stat st;
      const std::string dir = std::string("/proc/") + d->d_name;
      if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
      const std::string exe = exeOf(static_cast<int32_t>(pid));
      auto it = byProgram.find(exe);
      if (it == byProgram.end()) continue;
      out.push_back(RunningApp{static_cast<int32_t>(pid), it->second.name, it->second.id, exe});
    }
    ::closedir(proc);
    std::sort(out.begin(), out.end(), [](const RunningApp& a, const RunningApp& b) { return a.pid < b.pid; });
    return out;
  }

  bool terminate(const RunningApp& app) override {
    // kill treats zero and negative pids as process groups, so they are refused before the path
    // check.
    if (app.pid <= 0 || exeOf(app.pid) != app.executable) return false;
    return ::kill(app.pid, SIGTERM) == 0;
  }

 private:
  // Held by reference: the Places object must outlive this one.
  const Places& m_places;
};

}  // namespace

std::unique_ptr<RunningApps> makeLinuxRunningApps(const Places& places) {
  return std::make_unique<LinuxRunningApps>(places);
}

}  // namespace vesk::platform
