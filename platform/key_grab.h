// key_grab: one key combination that reaches this program while any other
// program is active (the macOS application hot key). Linux: a passive grab
// on the X11 root window through xcb, with the Caps Lock and Num Lock
// variants grabbed too, so the lock keys' state does not matter. Wayland and
// other displays have no such facility: the grab reports itself unavailable.
//
// Combinations are given as macOS virtual key codes and Carbon modifier
// masks, the form Vesk stores: control 0x1000, option 0x800, shift 0x200,
// command 0x100 (X11: Control, Mod1, Shift, Mod4). A fixed table maps the
// key codes to Linux evdev codes (X11 keycode = evdev code + 8) and back.
//
// Thread safety: one thread per instance.
#ifndef VESK_PLATFORM_KEY_GRAB_H_
#define VESK_PLATFORM_KEY_GRAB_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vesk::platform {

// The keys of the table: letters, digits, punctuation, Return, Tab, Space,
// Escape, Delete, the function, arrow and keypad keys. Modifier keys are not
// in it: they are never a hot key's key on their own.
std::optional<uint32_t> evdevFromMacKeyCode(uint32_t macKeyCode);
std::optional<uint32_t> macKeyCodeFromEvdev(uint32_t evdevCode);

class KeyGrab {
 public:
  virtual ~KeyGrab() = default;
  // False where the display offers no global keys at all.
  virtual bool available() const = 0;
  // Replaces the current grab with this combination. False when the key is
  // not in the table, another client holds the combination, or nothing is
  // available; then no combination of this program is grabbed.
  virtual bool grab(uint32_t macKeyCode, uint32_t carbonModifiers) = 0;
  virtual void release() = 0;
  // Becomes readable when presses may be waiting; -1 when there is none.
  virtual int eventFd() const = 0;
  // Reads what is waiting, without blocking; the number of presses of the
  // grabbed combination among it.
  virtual int takePresses() = 0;
};

// Connects to `display` (null: $DISPLAY); nullptr when that fails.
std::unique_ptr<KeyGrab> makeXcbKeyGrab(const char* display = nullptr);
// Grabs nothing, ever.
std::unique_ptr<KeyGrab> makeUnavailableKeyGrab();

class FakeKeyGrab final : public KeyGrab {
 public:
  bool available() const override { return m_available; }
  bool grab(uint32_t macKeyCode, uint32_t carbonModifiers) override;
  void release() override { grabbed.reset(); }
  int eventFd() const override { return -1; }
  int takePresses() override;

  struct Combo {
    uint32_t code;
    uint32_t modifiers;
    bool operator==(const Combo&) const = default;
  };
  bool m_available = true;
  bool refuse = false;            // as if another client held every combination
  std::optional<Combo> grabbed;   // at most one, as the real grab
  int grabCalls = 0;
  int pendingPresses = 0;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_KEY_GRAB_H_
