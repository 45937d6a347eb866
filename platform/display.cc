/*
 * Decides from environment variables whether a display can be reached, and words the failure if
 * not. QT_QPA_PLATFORM first narrows the choice to X11, Wayland, both or neither; then Wayland is
 * probed before X11, and the first that passes ends the search.
 */
#include "platform/display.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace vesk::platform {

namespace {

std::optional<std::string> processEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool x11Answers(const std::string& display) {
  // xcb_connect reports failure through an error state on the connection it returns, and even a
  // failed connection has to be released with xcb_disconnect.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = c != nullptr && xcb_connection_has_error(c) == 0;
  if (c != nullptr) xcb_disconnect(c);
  return ok;
}

// Looks for a socket file and does not connect. With a runtime folder of /run/user/1000,
// "wayland-0" becomes /run/user/1000/wayland-0; an absolute name is used as it is, and a relative
// one without a runtime folder fails. `display` must not be empty, because front() is called on
// it.
bool waylandAnswers(const std::string& display, const std::optional<std::string>& runtimeDir) {
  const std::string path = display.front() == '/' ? display : (runtimeDir ? *runtimeDir + "/" + display : "");
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<std::string> missingDisplay(const std::function<std::optional<std::string>(const char*)>& env) {
  const auto get = [&](const char* name) {
    auto value = env ? env(name) : processEnv(name);
    // An empty value counts as unset, which also keeps the precondition of waylandAnswers.
    if (value && value->empty()) value.reset();
    return value;
  };
  const auto platform = get("QT_QPA_PLATFORM");
  const bool wantsX11 = !platform || startsWith(*platform, "xcb");
  const bool wantsWayland = !platform || startsWith(*platform, "wayland");
  // offscreen, minimal, vnc, eglfs and the like need no display server.
  if (!wantsX11 && !wantsWayland) return std::nullopt;

  const auto wayland = get("WAYLAND_DISPLAY");
  const auto x11 = get("DISPLAY");
  if (wantsWayland && wayland && waylandAnswers(*wayland, get("XDG_RUNTIME_DIR"))) return std::nullopt;
  if (wantsX11 && x11 && x11Answers(*x11)) return std::nullopt;

  // A variable that is set but failed its probe is reported before one that is unset, with X11
  // first when both failed.
  if (wantsX11 && x11) return "cannot open display \"" + *x11 + "\" (DISPLAY)";
  if (wantsWayland && wayland) return "cannot reach the Wayland display \"" + *wayland + "\" (WAYLAND_DISPLAY)";
  if (!wantsX11) return std::string("no display: WAYLAND_DISPLAY is not set");
  if (!wantsWayland) return std::string("no display: DISPLAY is not set");
  return std::string("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace vesk::platform
