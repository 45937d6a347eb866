// login_item: whether Vesk starts when the user logs in (the macOS login-item
// service). Linux: an XDG autostart entry "vesk.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart without it) whose Exec is
// this program. The folder is looked up on every call, so a changed
// environment is seen at once.
// Thread safety: no shared state; calls on one instance are not synchronised.
#ifndef VESK_PLATFORM_LOGIN_ITEM_H_
#define VESK_PLATFORM_LOGIN_ITEM_H_

#include <memory>
#include <optional>
#include <string>

namespace vesk::platform {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // True when the entry is ours and the desktop will act on it.
  virtual bool enabled() const = 0;
  // Each gives nothing on success, else the system's text for what failed.
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;

  static LoginItem& system();
};

// `autostartDir` empty: the XDG folder of the moment. `executable` empty:
// this program (/proc/self/exe).
std::unique_ptr<LoginItem> makeXdgLoginItem(std::string autostartDir = {}, std::string executable = {});

// The Exec value that runs `program` with no arguments, quoted by the
// Desktop Entry rules and escaped for the key file (so a reader that
// unescapes the value and then splits it gets `program` back as one word).
std::string desktopExecValue(const std::string& program);

// Keeps the state in memory; counts the calls; fails on demand.
class FakeLoginItem final : public LoginItem {
 public:
  bool enabled() const override { return m_enabled; }
  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;

  bool m_enabled = false;
  int enableCalls = 0;
  int disableCalls = 0;
  std::optional<std::string> failWith;  // every call fails with this text
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LOGIN_ITEM_H_
