/*
 * Runs a child process to its end, feeding its standard input and collecting its output while the
 * caller blocks. A run builds the child's environment, finds the program through the PATH in it,
 * spawns, then loops on poll until the child exits, the deadline passes or the caller cancels. The
 * loop moves input and output together, so that neither side waits forever on a full buffer. The
 * state of a run is local to it, and its descriptors close when it returns.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/process_runner.h"

extern char** environ;

namespace vesk::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, the second time perhaps after it was reused.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

// A name in request.env wins over both the inherited value and unsetEnv, since it is appended
// last: unsetting LANG and also setting it to C yields LANG=C. Dropping the inherited entry first
// avoids two entries with one name.
std::vector<std::string> childEnvironment(const ProcessRequest& request) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : request.unsetEnv) drop = drop || name == u;
    for (const auto& kv : request.env) drop = drop || name == kv.first;
    if (!drop) env.emplace_back(entry);
  }
  for (const auto& kv : request.env) env.push_back(kv.first + "=" + kv.second);
  return env;
}

std::string pathOf(const std::vector<std::string>& env) {
  for (const auto& e : env)
    if (e.rfind("PATH=", 0) == 0) return e.substr(5);
  return "/usr/local/bin:/usr/bin:/bin";
}

// Reads what is available; false at end of file or on an error.
bool drain(int fd, std::string& into, std::size_t cap) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Bytes past the cap are still read and thrown away, or the child would block on a full
      // pipe. With a cap of 10 and 8 bytes stored, a read of 5 keeps 2.
      std::size_t room = into.size() < cap ? cap - into.size() : 0;
      into.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

class LinuxProcessRunner final : public ProcessRunner {
 public:
  ProcessResult run(const ProcessRequest& request) override {
    ProcessResult result;
    if (request.argv.empty() || request.argv[0].empty()) {
      result.startError = EINVAL;
      return result;
    }
    std::vector<std::string> env = childEnvironment(request);
    std::string program = findExecutable(request.argv[0], pathOf(env));
    if (program.empty()) {
      result.startError = ENOENT;
      return result;
    }

    int outPipe[2], errPipe[2], inPair[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return startFailure(result);
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return startFailure(result);
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    // A socket rather than a pipe for standard input, so that writing to a
    // child that stopped reading gives EPIPE (MSG_NOSIGNAL) instead of a
    // SIGPIPE that would end Vesk.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0)
      return startFailure(result);
    Fd inParent(inPair[0]), inChild(inPair[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inChild.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    // When merged, the child keeps no write end of the error pipe after exec, so errRead reaches
    // end of file and result.err stays empty.
    posix_spawn_file_actions_adddup2(&actions, request.mergeErrorIntoOutput ? outWrite.get() : errWrite.get(), 2);
    if (!request.workingDirectory.empty())
      posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    // Blocked and ignored signals survive exec. The empty mask and the default actions keep this
    // process's own settings from leaving the child deaf to SIGTERM, for example.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child leader of a new group numbered by its own pid, so the kill of -pid
    // below also reaches descendants that stay in the group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its copies of the child's ends: a write end left open here would keep
    // the pipes from ever reaching end of file.
    outWrite.reset();
    errWrite.reset();
    inChild.reset();
    if (rc != 0) {
      result.startError = rc;
      return result;
    }

    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(inParent.get(), F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (request.input.empty()) {
      ::shutdown(inParent.get(), SHUT_WR);
      inParent.reset();
    }

    // A timeout of zero or less means no limit.
    const bool hasDeadline = request.timeout.count() > 0;
    const auto deadline = Clock::now() + request.timeout;
    bool outOpen = true, errOpen = true, exited = false;
    int status = 0;
    ProcessResult::Status ending = ProcessResult::Status::exited;

    while (!exited) {
      if (request.cancel && request.cancel->load()) {
        ending = ProcessResult::Status::cancelled;
        break;
      }
      int waitMs = -1;
      if (hasDeadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
          ending = ProcessResult::Status::timedOut;
          break;
        }
        // The cast above drops fractions, so 1 is added to keep poll from waking just short of the
        // deadline: 1500.7 ms left becomes 1501. The upper bound keeps the value within int.
        waitMs = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
      }
      // Setting the flag does not wake poll, so the wait is cut to 50 ms at most: 1501 becomes 50,
      // and so does the endless -1.
      if (request.cancel) waitMs = waitMs < 0 ? 50 : std::min(waitMs, 50);
      // Without a pidfd (old kernels) the exit is polled for.
      if (pidfd.get() < 0) waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);

      pollfd fds[4];
      int n = 0, iOut = -1, iErr = -1, iIn = -1;
      // Streams that have ended are left out, since poll would report their hang-up at once on
      // each turn and the loop would spin.
      if (outOpen) { iOut = n; fds[n++] = {outRead.get(), POLLIN, 0}; }
      if (errOpen) { iErr = n; fds[n++] = {errRead.get(), POLLIN, 0}; }
      if (inParent.get() >= 0) { iIn = n; fds[n++] = {inParent.get(), POLLOUT, 0}; }
      if (pidfd.get() >= 0) fds[n++] = {pidfd.get(), POLLIN, 0};
      int ready = ::poll(fds, n, waitMs);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        if (iOut >= 0 && fds[iOut].revents)
          outOpen = drain(outRead.get(), result.out, request.maxOutputBytes);
        if (iErr >= 0 && fds[iErr].revents)
          errOpen = drain(errRead.get(), result.err, request.maxOutputBytes);
        if (iIn >= 0 && fds[iIn].revents) {
          if (fds[iIn].revents & (POLLERR | POLLHUP)) {
            inParent.reset();
          } else {
            ssize_t w = ::send(inParent.get(), request.input.data() + written,
                               request.input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size()) {
              ::shutdown(inParent.get(), SHUT_WR);
              inParent.reset();
            }
          }
        }
      }
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }

    // The child has not been reaped yet, so its pid cannot have passed to another process. The
    // wait after the kill reaps it and leaves no zombie.
    if (!exited) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.status = ending;
    } else if (WIFEXITED(status)) {
      result.status = ProcessResult::Status::exited;
      result.exitCode = WEXITSTATUS(status);
    } else {
      result.status = ProcessResult::Status::signalled;
      result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // What the child wrote before it ended is in the pipes; a daemon it left
    // behind may keep them open, so read only what is there now.
    if (outOpen) drain(outRead.get(), result.out, request.maxOutputBytes);
    if (errOpen) drain(errRead.get(), result.err, request.maxOutputBytes);
    return result;
  }

 private:
  static ProcessResult& startFailure(ProcessResult& result) {
    // errno is copied before the caller's Fd objects go out of scope, as their close calls could
    // overwrite it.
    result.startError = errno;
    return result;
  }
};

}  // namespace

// A name with a slash is checked as it stands and not looked up in PATH. An empty result means not
// found, which run reports as ENOENT.
std::string findExecutable(const std::string& name, const std::string& pathValue) {
  if (name.empty()) return {};
  auto executable = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
  std::size_t start = 0;
  // For "/usr/bin:/bin" start goes 0, 9, 14 and the loop ends past the size of 13.
  while (start <= pathValue.size()) {
    std::size_t end = pathValue.find(':', start);
    if (end == std::string::npos) end = pathValue.size();
    std::string dir = pathValue.substr(start, end - start);
    // An empty or relative PATH element would run a program from wherever the
    // process happens to stand; only absolute folders are searched.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::unique_ptr<ProcessRunner> makeLinuxProcessRunner() {
  return std::make_unique<LinuxProcessRunner>();
}

}  // namespace vesk::platform
