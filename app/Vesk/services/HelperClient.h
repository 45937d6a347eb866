// HelperClient: installs, removes and talks to the privileged helper daemon
// "ai.vesk.helper", which runs as root under systemd and answers one request
// at a time on the Unix socket /run/vesk-helper.sock.
//
// Protocol: the client sends one JSON line {"action": …, "payload": …} and
// reads one JSON line {"output": text or null, "error": text or null}. The
// peer must be the helper: its uid, read with SO_PEERCRED, must be root's (a
// socket left by anyone else is not trusted with a request).
//
// install()/uninstall() run one administrator shell script each through the
// privileged executor (one password prompt) that copies the helper executable shipped beside Vesk and
// writes its systemd unit, or stops and removes both.
//
// Thread safety: no state besides the construction values; every call blocks
// the calling thread (the prompt, the time-out), so keep it off the GUI
// thread.
#ifndef VESK_APP_CLEAN_HELPERCLIENT_H_
#define VESK_APP_CLEAN_HELPERCLIENT_H_

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/process_runner.h"

namespace VeskHelperAction {
inline constexpr const char* purge = "purge";
inline constexpr const char* periodic = "periodic";
inline constexpr const char* resetUserPermissions = "resetUserPermissions";
inline constexpr const char* version = "version";
const std::set<std::string>& all();
}  // namespace VeskHelperAction

class HelperClient {
 public:
  // The error of install() and uninstall(): "安装助手失败：" + text.
  struct InstallError {
    std::string text;
    std::string description() const { return "安装助手失败：" + text; }
  };

  // What an administrator script run gave: whether it started at all (with
  // the reason when not), whether it exited with status 0, and its output.
  struct AdminRun {
    bool started = false;
    bool ok = false;
    std::string output;
    std::string startError;
  };
  using AdminShell = std::function<AdminRun(const std::string& script)>;

  struct Answer {
    std::optional<std::string> output;
    std::optional<std::string> error;
    // The helper is installed and working.
    bool ok() const { return output.has_value() && !error.has_value(); }
  };

  static constexpr const char* kSocketPath = "/run/vesk-helper.sock";
  static constexpr const char* kInstalledHelper = "/usr/local/libexec/ai.vesk.helper";
  static constexpr const char* kUnitFile = "/etc/systemd/system/ai.vesk.helper.service";

  // Defaults: the socket above, root as the only trusted peer, the helper
  // executable "ai.vesk.helper" beside this program, scripts run by the
  // privileged executor.
  HelperClient();
  HelperClient(AdminShell admin, std::string socketPath, uid_t trustedPeerUid, std::string shippedHelper);

  // Whether a helper executable ships beside this program: without one
  // there is nothing to install, and no button offers it.
  bool shipped() const;
  std::optional<InstallError> install() const;
  std::optional<InstallError> uninstall() const;
  // Never fails loudly: no helper, a silent or a foreign one give no output
  // and an error text ("helper connection invalidated", "helper timed out",
  // "helper connection interrupted", "helper unavailable").
  Answer perform(const std::string& action, const std::string& payload, double timeoutSeconds) const;

  // The application's administrator shell: the privileged executor's
  // runScript (one prompt, the script on the elevated shell's input); a
  // launcher that cannot start is a start error, not a failed script.
  // `asRoot`: this process already is root, so the script runs in a plain
  // shell with no pkexec to refuse or prompt.
  static AdminShell privilegedExecutor(
      vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system(), bool asRoot = ::geteuid() == 0);
  // The folder of this program's executable.
  static std::string programFolder();

  // The install script for a helper at `shippedHelper` (quoted as one word).
  static std::string installScript(const std::string& shippedHelper);
  static std::string uninstallScript();

 private:
  AdminShell m_admin;
  std::string m_socketPath;
  uid_t m_trustedPeerUid;
  std::string m_shippedHelper;
};

#endif  // VESK_APP_CLEAN_HELPERCLIENT_H_
