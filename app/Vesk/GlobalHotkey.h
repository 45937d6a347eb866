// GlobalHotkey: the one system-wide hot key of the process. The key grab
// itself comes with system integration; until then registering reports
// that the system refused the key, which callers already treat as normal.
// Main thread only.
#ifndef VESK_APP_GLOBALHOTKEY_H_
#define VESK_APP_GLOBALHOTKEY_H_

#include <cstdint>
#include <functional>

class GlobalHotkey {
 public:
  static GlobalHotkey& shared();

  // Replaced by each assignment; run on the main thread when the key fires.
  std::function<void()> onFire;

  // Drops the previous registration and registers the key; false when the
  // system refuses it.
  bool registerKey(uint32_t code, uint32_t modifiers);

  // `vesk.hotkey.code`, 8 (the C key) when nothing is stored.
  static uint32_t savedCode();
  // `vesk.hotkey.mods`, 0x1900 (control, option and command) when nothing is stored.
  static uint32_t savedModifiers();

  int registerCalls() const { return m_registerCalls; }

 private:
  GlobalHotkey() = default;
  int m_registerCalls = 0;
};

#endif  // VESK_APP_GLOBALHOTKEY_H_
