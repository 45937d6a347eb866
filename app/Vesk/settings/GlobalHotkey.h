// GlobalHotkey: the one system-wide hot key of the process. It works where
// the display lets a program take a key from all others (X11); elsewhere
// registering gives false and available() says why.
//
// A combination is a macOS virtual key code (8 is C, 36 Return, 37 L, 40 K,
// 49 Space, 53 Escape) and a Carbon modifier mask (command 0x100, shift
// 0x200, option 0x800, control 0x1000), stored under `vesk.hotkey.code` and
// `vesk.hotkey.mods`.
// Main thread only.
#ifndef VESK_APP_SETTINGS_GLOBALHOTKEY_H_
#define VESK_APP_SETTINGS_GLOBALHOTKEY_H_

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/key_grab.h"
#include "services/SettingsKeys.h"

class QSocketNotifier;

class GlobalHotkey : public QObject {
 public:
  static GlobalHotkey& shared();
  // For tests: a hot key over a grab of their own.
  explicit GlobalHotkey(std::unique_ptr<vesk::platform::KeyGrab> grab);
  ~GlobalHotkey() override;

  // Replaced by each assignment; run on the main thread, queued, once per
  // press of the key.
  std::function<void()> onFire;

  // Drops the previous registration and registers the key; false when the
  // system refuses it or has no global keys. After false no key of this
  // program is registered.
  bool registerKey(uint32_t code, uint32_t modifiers);
  // False where this desktop has no global shortcuts at all.
  bool available() const;

  static constexpr uint32_t kDefaultCode = SettingsKeys::hotkeyCode.fallback;
  static constexpr uint32_t kDefaultModifiers = SettingsKeys::hotkeyModifiers.fallback;
  static constexpr uint32_t kEscapeCode = 53;

  // The stored values, or the defaults when absent or not unsigned 32-bit.
  static uint32_t savedCode();
  static uint32_t savedModifiers();
  static void save(uint32_t code, uint32_t modifiers);
  // "⌃⌥⇧⌘" as set, in that order, then the key's name: "⌃⌥⌘C"; where the
  // platform forms are on (Linux), "Ctrl+Alt+Super+C" in the same order.
  static QString display(uint32_t code, uint32_t modifiers);
  static QString keyName(uint32_t code);
  // The Carbon mask of a key event's modifiers (Control, Alt, Shift, Meta);
  // 0 when none of them is held.
  static uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers);

  int registerCalls() const { return m_registerCalls; }

 private:
  void readPresses();

  std::unique_ptr<vesk::platform::KeyGrab> m_grab;
  QSocketNotifier* m_notifier = nullptr;  // owned (child)
  int m_registerCalls = 0;
};

#endif  // VESK_APP_SETTINGS_GLOBALHOTKEY_H_
