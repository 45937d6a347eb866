// display: whether a windowed start can reach a display at all. Qt's
// platform plugins abort the process when they cannot connect, so the
// program asks first and says what is missing.
// Thread safety: none needed; reads the environment and opens one
// connection that it closes again.
#ifndef VESK_PLATFORM_DISPLAY_H_
#define VESK_PLATFORM_DISPLAY_H_

#include <functional>
#include <optional>
#include <string>

namespace vesk::platform {

// Nothing when a display answers (or Qt was told to draw without one, as
// QT_QPA_PLATFORM=offscreen does); otherwise one line naming the display that
// is missing or cannot be opened. `env` reads an environment variable (empty
// or absent: not set); the default reads the process's own.
std::optional<std::string> missingDisplay(
    const std::function<std::optional<std::string>(const char*)>& env = {});

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_DISPLAY_H_
