/*
 * Finds the processes whose executable is a given file or lies below a given folder, and ends them
 * in two stages. A scan of /proc yields the pids; end then sends SIGTERM, polls until they are
 * gone or the grace time is over, and sends SIGKILL to what remains. Each signal and each poll
 * looks the executable up again through exeOf and isUnder, so a pid alone is not enough to be
 * signalled.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/running_copies.h"

namespace vesk::platform {
namespace {

// The executable of a live process; empty for a zombie or a process gone.
std::string exeOf(int32_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  if (!stat) return {};
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name sits in parentheses and may itself contain ')', so the last one is taken; the
  // state letter follows one space later.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X') {
    return {};
  }
  char buf[4096];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf);
  if (n <= 0 || n >= ssize_t(sizeof buf)) return {};
  return std::string(buf, size_t(n));
}

// The slash test keeps siblings apart: for /opt/app, /opt/app/bin/x matches and /opt/app2/x does
// not. The path is expected without a trailing slash.
bool isUnder(const std::string& exe, const std::string& path) {
  return !exe.empty() && (exe == path || (exe.size() > path.size() && exe.compare(0, path.size(), path) == 0 &&
                                          exe[path.size()] == '/'));
}

class LinuxRunningCopies final : public RunningCopies {
 public:
  std::vector<int32_t> under(const std::string& path) const override {
    std::vector<int32_t> out;
    // With an empty path, isUnder would accept every absolute executable.
    if (path.empty()) return out;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return out;
    while (struct dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
      if (isUnder(exeOf(int32_t(pid)), path)) out.push_back(int32_t(pid));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }

  void end(const std::vector<int32_t>& pids, const std::string& path, std::chrono::milliseconds grace) override {
    for (int32_t pid : pids) {
      if (isUnder(exeOf(pid), path)) ::kill(pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    auto anyLeft = [&] {
      for (int32_t pid : pids) {
        if (isUnder(exeOf(pid), path)) return true;
      }
      return false;
    };
    // A zombie has no executable here, so waiting does not depend on its parent reaping it. A zero
    // grace skips the wait.
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    // Checked again right before the signal, so that a number reused by
    // another program in the meantime is left alone.
    for (int32_t pid : pids) {
      if (isUnder(exeOf(pid), path)) ::kill(pid, SIGKILL);
    }
  }
};

}  // namespace

std::unique_ptr<RunningCopies> makeLinuxRunningCopies() { return std::make_unique<LinuxRunningCopies>(); }

RunningCopies& RunningCopies::system() {
  static const std::unique_ptr<RunningCopies> instance = makeLinuxRunningCopies();
  return *instance;
}

}  // namespace vesk::platform
