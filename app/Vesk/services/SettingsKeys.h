// The settings Vesk keeps (QSettings()), each key named once with the value
// it has when nothing is stored. Every reader and writer goes through this
// table; the UI kit, which knows no service, reads "vesk.language" itself.
#ifndef VESK_APP_SERVICES_SETTINGSKEYS_H_
#define VESK_APP_SERVICES_SETTINGSKEYS_H_

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace SettingsKeys {

template <class T>
struct Setting {
  const char* key;
  T fallback;

  QString name() const { return QString::fromLatin1(key); }
  // The stored value, else the fallback.
  QVariant read(const QSettings& settings) const {
    return settings.value(name(), QVariant::fromValue(fallback));
  }
  QVariant read() const { return read(QSettings()); }
};

// A text setting's fallback is kept as Latin-1 text.
template <>
inline QVariant Setting<const char*>::read(const QSettings& settings) const {
  return settings.value(name(), QString::fromLatin1(fallback));
}

// The interface language's raw value; nothing stored: the system's.
inline constexpr Setting<const char*> language{"vesk.language", ""};
// The tab the window opens on (a tab's raw value).
inline constexpr Setting<const char*> startTab{"vesk.startTab", "clean"};
// Which scan results start ticked: "safe", "all" or "none".
inline constexpr Setting<const char*> defaultSelection{"vesk.defaultSelection", "safe"};
inline constexpr Setting<bool> notifyOnCleanDone{"vesk.notifyOnCleanDone", false};
inline constexpr Setting<bool> notifyLowBattery{"vesk.notifyLowBattery", false};
inline constexpr Setting<bool> menuBarIcon{"vesk.menuBarIcon", true};
// The never-clean rules, one JSON document; nothing stored: no rules.
inline constexpr Setting<const char*> cleanExclusions{"vesk.cleanExclusions", ""};
// The totals kept over all runs.
inline constexpr Setting<quint64> lifetimeCleanedBytes{"vesk.lifetimeCleanedBytes", 0};
inline constexpr Setting<qint64> lifetimeUninstalled{"vesk.lifetimeUninstalled", 0};
inline constexpr Setting<qint64> lifetimeOptimized{"vesk.lifetimeOptimized", 0};
// The global shortcut: key code and modifier mask (C with ⌃⌥⌘).
inline constexpr Setting<uint32_t> hotkeyCode{"vesk.hotkey.code", 8};
inline constexpr Setting<uint32_t> hotkeyModifiers{"vesk.hotkey.mods", 0x1900};

}  // namespace SettingsKeys

#endif  // VESK_APP_SERVICES_SETTINGSKEYS_H_
