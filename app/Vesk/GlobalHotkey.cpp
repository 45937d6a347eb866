/*
 * Reads the stored hot key and its modifiers from QSettings, falling back to a fixed number when
 * the entry is missing or does not convert to an unsigned integer.
 */
#include "GlobalHotkey.h"

#include <QSettings>

GlobalHotkey& GlobalHotkey::shared() {
  static GlobalHotkey instance;
  return instance;
}

bool GlobalHotkey::registerKey(uint32_t, uint32_t) {
  ++m_registerCalls;
  return false;
}

uint32_t GlobalHotkey::savedCode() {
  bool ok = false;
  const uint v = QSettings().value(QStringLiteral("vesk.hotkey.code")).toUInt(&ok);
  return ok ? v : 8u;
}

uint32_t GlobalHotkey::savedModifiers() {
  bool ok = false;
  const uint v = QSettings().value(QStringLiteral("vesk.hotkey.mods")).toUInt(&ok);
  return ok ? v : 0x1900u;
}
