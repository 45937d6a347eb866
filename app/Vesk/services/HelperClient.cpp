/*
 * Installs and removes a root helper service through administrator shell scripts, and sends it
 * single requests over a Unix socket. install and uninstall build a script, pass it to m_admin and
 * turn the run into an optional error, where nothing means success. perform opens a new connection
 * per call, checks the peer's uid before sending, writes one JSON line and reads one back. One
 * deadline spans all of its waits, and failures come back as an Answer with no output and a fixed
 * text.
 */
#include "services/HelperClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "services/PrivilegedExecutor.h"

namespace VeskHelperAction {
// Built on the first call, which the language makes thread-safe, and valid until the program ends.
const std::set<std::string>& all() {
  static const std::set<std::string> names{purge, periodic, resetUserPermissions, version};
  return names;
}
}  // namespace VeskHelperAction

namespace {

using Clock = std::chrono::steady_clock;

// The text tells how far a request got: invalidated means no connection was made, interrupted that
// it broke while sending or receiving, unavailable that the peer's uid or its reply was not
// acceptable.
constexpr const char* kInvalidated = "helper connection invalidated";
constexpr const char* kInterrupted = "helper connection interrupted";
constexpr const char* kTimedOut = "helper timed out";
constexpr const char* kUnavailable = "helper unavailable";

HelperClient::Answer failure(const char* text) { return {std::nullopt, std::string(text)}; }

// Waits for `events` on the socket until the deadline: 1 ready, 0 timed
// out, -1 failed.
int waitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    // Worked out again on each pass, so signals that interrupt poll cannot stretch the deadline.
    // Less than a whole millisecond left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    struct pollfd p {fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    // Ready also covers an error or hang-up on the socket; the caller's next socket call finds out
    // which.
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

std::optional<std::string> textOrNull(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || it->is_null()) return std::nullopt;
  // A value of another type still counts as present: an "error" of 5 becomes an empty text, so
  // ok() is false.
  if (!it->is_string()) return std::string();
  return it->get<std::string>();
}

}  // namespace

HelperClient::HelperClient()
    : HelperClient(privilegedExecutor(), kSocketPath, 0, programFolder() + "/ai.vesk.helper") {
#ifdef VESK_TEST_REROOT
  // Test builds only: a fake helper on a socket of its own, trusted when it
  // runs as the same user.
  if (const char* sock = std::getenv("VESK_TEST_HELPER_SOCKET"); sock != nullptr && sock[0] == '/') {
    m_socketPath = sock;
    m_trustedPeerUid = ::getuid();
  }
#endif
}

HelperClient::HelperClient(AdminShell admin, std::string socketPath, uid_t trustedPeerUid, std::string shippedHelper)
    : m_admin(std::move(admin)),
      m_socketPath(std::move(socketPath)),
      m_trustedPeerUid(trustedPeerUid),
      m_shippedHelper(std::move(shippedHelper)) {}

std::string HelperClient::programFolder() {
  char buf[4096];
  // readlink adds no terminator, so the length builds the string. "/opt/v/app" gives "/opt/v"; an
  // unreadable link gives ".".
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

HelperClient::AdminShell HelperClient::privilegedExecutor(vesk::platform::ProcessRunner& runner, bool asRoot) {
  // The runner is captured by reference and must outlive the returned function.
  return [&runner, asRoot](const std::string& script) {
    const PrivilegedExecutor::ScriptResult r = PrivilegedExecutor::runScript(
        QString::fromStdString(script), runner,
        asRoot ? PrivilegedExecutor::plainShell() : PrivilegedExecutor::elevatedShell());
    AdminRun run;
    run.started = r.launched;
    run.ok = r.ok;
    // A launcher that never started puts its reason in the same output field, so it is moved to
    // startError. After success both texts stay empty.
    if (!r.launched) {
      run.startError = r.output.toStdString();
    } else if (!r.ok) {
      run.output = r.output.toStdString();
    }
    return run;
  };
}

std::string HelperClient::installScript(const std::string& shippedHelper) {
  const std::string unit =
      "[Unit]\n"
      "Description=Vesk privileged helper\n"
      "\n"
      "[Service]\n"
      "ExecStart=" + std::string(kInstalledHelper) + "\n"
      "Restart=on-failure\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  // set -e ends the script at the first failing step, so the service is not enabled after a failed
  // copy.
  std::string s;
  s += "set -e\n";
  s += "umask 022\n";
  s += "mkdir -p /usr/local/libexec\n";
  s += "install -m 755 -o root -g root -- " + PrivilegedExecutor::shellQuote(shippedHelper) + " " + kInstalledHelper + "\n";
  s += "printf '%s' " + PrivilegedExecutor::shellQuote(unit) + " > " + kUnitFile + "\n";
  s += "chmod 644 " + std::string(kUnitFile) + "\n";
  // enable --now leaves a running service as it is, so the old helper is stopped first for the new
  // one to start. On a first install there is nothing to stop, and "|| true" keeps set -e from
  // ending the script.
  s += "systemctl stop ai.vesk.helper.service >/dev/null 2>&1 || true\n";
  s += "systemctl daemon-reload\n";
  s += "systemctl enable --now ai.vesk.helper.service\n";
  return s;
}

std::string HelperClient::uninstallScript() {
  // The service is disabled while its unit file still exists, since systemctl needs the unit to
  // know what to undo.
  return "systemctl disable --now ai.vesk.helper.service >/dev/null 2>&1 || true\n"
         "rm -f " + std::string(kInstalledHelper) + "\n"
         "rm -f " + std::string(kUnitFile) + "\n"
         "systemctl daemon-reload >/dev/null 2>&1 || true\n";
}

bool HelperClient::shipped() const {
  struct stat st {};
  return ::stat(m_shippedHelper.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(m_shippedHelper.c_str(), X_OK) == 0;
}

std::optional<HelperClient::InstallError> HelperClient::install() const {
  // Checked first so that nobody is asked for a password when there is nothing to install.
  if (!shipped()) return InstallError{"bundle 内缺少 helper 或 launchd plist"};
  const AdminRun run = m_admin(installScript(m_shippedHelper));
  if (!run.started) return InstallError{run.startError};
  if (run.ok) return std::nullopt;
  return InstallError{run.output.empty() ? std::string("安装命令失败") : run.output};
}

std::optional<HelperClient::InstallError> HelperClient::uninstall() const {
  const AdminRun run = m_admin(uninstallScript());
  if (!run.started) return InstallError{run.startError};
  if (run.ok) return std::nullopt;
  // pkexec's own words say why (not authorised, no agent to ask).
  return InstallError{run.output.empty() ? std::string("卸载失败") : "卸载失败：" + run.output};
}

HelperClient::Answer HelperClient::perform(const std::string& action, const std::string& payload,
                                           double timeoutSeconds) const {
  // A negative time-out becomes 0. With 2 seconds, a connect that takes 1.5 leaves 0.5 for sending
  // and receiving together.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, so 107 characters and the terminator are the most that fit.
  if (m_socketPath.size() >= sizeof addr.sun_path) return failure(kInvalidated);
  std::memcpy(addr.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failure(kInvalidated);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return failure(kInvalidated);
    const int w = waitFor(fd, POLLOUT, deadline);
    if (w == 0) return failure(kTimedOut);
    // Writable only means that the connection attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (w < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
      return failure(kInvalidated);
    }
  }
  struct ucred peer {};
  socklen_t peerLen = sizeof peer;
  // The kernel supplies this uid, so the peer cannot choose it. It must be checked before the
  // first send, or the request would reach a foreign process.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) != 0 || peer.uid != m_trustedPeerUid) {
    return failure(kUnavailable);
  }

  // dump escapes line breaks inside the payload, so the added one is the only line end the helper
  // sees. Bytes that are not UTF-8 are replaced, where the default handler would throw.
  const std::string line = nlohmann::json{{"action", action}, {"payload", payload}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // program. A send may take part of the line, and `sent` marks where to go on.
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int w = waitFor(fd, POLLOUT, deadline);
      if (w == 0) return failure(kTimedOut);
      if (w > 0) continue;
    }
    return failure(kInterrupted);
  }

  std::string reply;
  // 16 × 1048576 = 16777216 bytes, so a peer that never ends its line cannot fill memory.
  constexpr size_t kMaxReply = 16u << 20;
  while (reply.find('\n') == std::string::npos) {
    const int w = waitFor(fd, POLLIN, deadline);
    if (w == 0) return failure(kTimedOut);
    if (w < 0) return failure(kInterrupted);
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // The peer closed before a line end, so the partial reply is dropped.
    if (n == 0) return failure(kInterrupted);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return failure(kInterrupted);
    }
    reply.append(buf, static_cast<size_t>(n));
    if (reply.size() > kMaxReply) return failure(kUnavailable);
  }
  // Anything after the first line end is ignored.
  reply.resize(reply.find('\n'));
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON parses to a discarded value, which is no object either. An empty object
  // passes and gives an Answer with neither text, for which ok() is false.
  if (!parsed.is_object()) return failure(kUnavailable);
  return {textOrNull(parsed, "output"), textOrNull(parsed, "error")};
}
