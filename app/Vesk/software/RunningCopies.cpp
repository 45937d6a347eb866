/*
 * Finds the processes whose executable is at or below a path by walking /proc, and ends them with
 * SIGTERM, a polled wait and then SIGKILL. Both jobs judge a pid by the executable it has at that
 * moment, so a pid counts only while it still runs from that path.
 */
#include "software/RunningCopies.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <string>

namespace {

// The executable of a live process; empty for a zombie or a process gone.
QString exeOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  QFile stat(QString::fromStdString(proc + "/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = stat.readAll();
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that closes it; the state letter follows one space later, at close + 2.
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X') return {};
  char buf[4096];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf);
  // readlink cuts a long path without an error, so a completely filled buffer is refused.
  if (n <= 0 || n >= ssize_t(sizeof buf)) return {};
  return QFile::decodeName(QByteArray(buf, int(n)));
}

// The added '/' keeps /opt/app from matching /opt/apple/bin.
bool isUnder(const QString& exe, const QString& path) {
  return !exe.isEmpty() && (exe == path || exe.startsWith(path + QLatin1Char('/')));
}

class ProcRunningCopies final : public RunningCopies {
 public:
  std::vector<pid_t> under(const QString& path) const override {
    std::vector<pid_t> out;
    if (path.isEmpty()) return out;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return out;
    while (struct dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
      if (isUnder(exeOf(pid_t(pid)), path)) out.push_back(pid_t(pid));
    }
    ::closedir(d);
    return out;
  }

  void end(const std::vector<pid_t>& pids, const QString& path, std::chrono::milliseconds grace) override {
    for (pid_t pid : pids) {
      if (isUnder(exeOf(pid), path)) ::kill(pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    auto anyLeft = [&] {
      for (pid_t pid : pids) {
        if (isUnder(exeOf(pid), path)) return true;
      }
      return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) QThread::msleep(120);
    // Checked again right before the signal, so that a number reused by
    // another program in the meantime is left alone.
    for (pid_t pid : pids) {
      if (isUnder(exeOf(pid), path)) ::kill(pid, SIGKILL);
    }
  }
};

}  // namespace

RunningCopies& RunningCopies::system() {
  static ProcRunningCopies instance;
  return instance;
}
