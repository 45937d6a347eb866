/*
 * Turns presses of one grabbed key into queued calls of onFire, and stores and prints key
 * combinations. The KeyGrab does the platform work: its descriptor, when it has one, wakes
 * readPresses through a socket notifier, and registerKey also schedules one read of its own. Both
 * paths end in takePresses, and each press counted there becomes one call posted to the event
 * loop. The static functions need no instance, as they work on QSettings or on their arguments.
 */
#include "settings/GlobalHotkey.h"

#include <QGuiApplication>
#include <QSettings>
#include <QStringList>
#include <QSocketNotifier>
#include <QTimer>

#include "L10n.h"

namespace {


// Parses the value as text, so a number and its written form read alike. 4294967295 passes;
// 4294967296 gives the fallback instead of being cut down to 0.
uint32_t storedUnsigned32(const QString& key, uint32_t fallback) {
  const QVariant v = QSettings().value(key);
  bool ok = false;
  const qulonglong n = v.toString().trimmed().toULongLong(&ok);
  if (!ok || n > 0xffffffffULL) return fallback;
  return static_cast<uint32_t>(n);
}

std::unique_ptr<vesk::platform::KeyGrab> systemGrab() {
  // Only an X11 session lets one client take a key from all the others.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // A null grab falls through to the unavailable one, so the hot key object gets a grab to ask
    // in either case.
    if (auto grab = vesk::platform::makeXcbKeyGrab()) return grab;
  }
  return vesk::platform::makeUnavailableKeyGrab();
}

}  // namespace

GlobalHotkey& GlobalHotkey::shared() {
  static GlobalHotkey* instance = new GlobalHotkey(systemGrab());  // lives as long as the process
  return *instance;
}

GlobalHotkey::GlobalHotkey(std::unique_ptr<vesk::platform::KeyGrab> grab) : m_grab(std::move(grab)) {
  // A negative descriptor leaves nothing to watch, so no notifier is made.
  if (m_grab && m_grab->eventFd() >= 0) {
    m_notifier = new QSocketNotifier(m_grab->eventFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GlobalHotkey::readPresses);
  }
}

GlobalHotkey::~GlobalHotkey() = default;

bool GlobalHotkey::available() const { return m_grab && m_grab->available(); }

bool GlobalHotkey::registerKey(uint32_t code, uint32_t modifiers) {
  // Counted before the null check: registerCalls() tells attempts, not successes.
  ++m_registerCalls;
  if (!m_grab) return false;
  const bool ok = m_grab->grab(code, modifiers);
  // Events that arrived while the grab's replies were read are already
  // buffered, and the descriptor will not announce them again.
  QTimer::singleShot(0, this, &GlobalHotkey::readPresses);
  return ok;
}

void GlobalHotkey::readPresses() {
  if (!m_grab) return;
  const int presses = m_grab->takePresses();
  for (int i = 0; i < presses; ++i) {
    // onFire is looked up when the queued call runs, so a handler replaced in between gets the
    // press. Queuing also lets a handler call registerKey without re-entering this loop.
    QMetaObject::invokeMethod(this, [this] {
      if (onFire) onFire();
    }, Qt::QueuedConnection);
  }
}

uint32_t GlobalHotkey::savedCode() { return storedUnsigned32(SettingsKeys::hotkeyCode.name(), kDefaultCode); }

uint32_t GlobalHotkey::savedModifiers() { return storedUnsigned32(SettingsKeys::hotkeyModifiers.name(), kDefaultModifiers); }

void GlobalHotkey::save(uint32_t code, uint32_t modifiers) {
  QSettings s;
  s.setValue(SettingsKeys::hotkeyCode.name(), static_cast<qulonglong>(code));
  s.setValue(SettingsKeys::hotkeyModifiers.name(), static_cast<qulonglong>(modifiers));
}

QString GlobalHotkey::keyName(uint32_t code) {
  switch (code) {
    case 8: return QStringLiteral("C");
    case 36: return L10n::platformFormsOn() ? QStringLiteral("Enter") : QStringLiteral("↩");
    case 37: return QStringLiteral("L");
    case 40: return QStringLiteral("K");
    case 49: return QStringLiteral("Space");
    // A code without a name here still shows as something distinct: 0 gives "Key0".
    default: return QStringLiteral("Key") + QString::number(code);
  }
}

QString GlobalHotkey::display(uint32_t code, uint32_t modifiers) {
  if (L10n::platformFormsOn()) {
    // The names on a PC keyboard, joined the way desktop menus write them;
    // command is the Super (logo) key, which X11 calls Mod4.
    QStringList parts;
    // The bits are tested in display order, not by value: code 8 with mask 0x1900 (0x1000 + 0x800
    // + 0x100) gives "Ctrl+Alt+Super+C".
    if (modifiers & 0x1000) parts << QStringLiteral("Ctrl");
    if (modifiers & 0x800) parts << QStringLiteral("Alt");
    if (modifiers & 0x200) parts << QStringLiteral("Shift");
    if (modifiers & 0x100) parts << QStringLiteral("Super");
    parts << keyName(code);
    return parts.join(u'+');
  }
  QString s;
  if (modifiers & 0x1000) s += QStringLiteral("⌃");
  if (modifiers & 0x800) s += QStringLiteral("⌥");
  if (modifiers & 0x200) s += QStringLiteral("⇧");
  if (modifiers & 0x100) s += QStringLiteral("⌘");
  return s + keyName(code);
}

uint32_t GlobalHotkey::carbonModifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t m = 0;
  // Control with Shift gives 0x1200. Other Qt flags, such as the keypad one, are dropped.
  if (modifiers & Qt::ControlModifier) m |= 0x1000;
  if (modifiers & Qt::AltModifier) m |= 0x800;
  if (modifiers & Qt::ShiftModifier) m |= 0x200;
  if (modifiers & Qt::MetaModifier) m |= 0x100;
  return m;
}
