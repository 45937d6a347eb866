/*
 * Backs the settings view: it reads and writes preferences, applies those that reach into the
 * system, records a new hot key and drives the helper. Plain preferences are not cached; their
 * getters read the store, and their setters write and signal only on a change. Recording puts an
 * event filter on the application, which passes key presses to keyDown until a combination is
 * accepted, Escape is pressed or the controller is destroyed. Helper work goes through
 * onHelperLane, which keeps the busy count and hands the result back to update the members.
 */
#include "settings/SettingsController.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSettings>
#include <algorithm>

#include "services/FullDiskAccess.h"
#include "platform/monitor/readers.h"
#include "L10n.h"
#include "services/RawEnum.h"
#include "TextFormat.h"
#include "platform/key_grab.h"
#include "platform/login_item.h"
#include "services/Lanes.h"
#include "services/SettingsKeys.h"
#include "settings/GlobalHotkey.h"
#include "settings/Updater.h"

#ifndef VESK_APP_VERSION
// Empty means that the build gave no version; appVersion() then reports "0.1.0".
#define VESK_APP_VERSION ""
#endif

namespace {

// Not owned. It is consulted when a controller is constructed, so it must be set before that; null
// selects the system services.
SettingsServices* g_testServices = nullptr;

SettingsServices& systemServices() {
  // Built on first use, so constructing a controller over a test set does not set up the real
  // services here.
  static SettingsServices* s = [] {
    auto* services = new SettingsServices;  // lives as long as the process
    services->loginItem = &vesk::platform::LoginItem::system();
    services->hotkey = &GlobalHotkey::shared();
    services->updater = &Updater::shared();
    return services;
  }();
  return *s;
}

SettingsServices& currentServices() { return g_testServices ? *g_testServices : systemServices(); }

// The helper's calls wait for a password prompt or a silent daemon; one
// serial lane keeps them in order and off the GUI thread, across
// presentations.
Lane& helperLane() { return Lane::of(lanes::settingsHelper); }

template <class T>
void store(const SettingsKeys::Setting<T>& setting, const QVariant& value) {
  QSettings().setValue(setting.name(), value);
}

}  // namespace

void SettingsController::setServicesForTesting(SettingsServices* services) { g_testServices = services; }

QString SettingsController::appVersion() {
  const QString v = QStringLiteral(VESK_APP_VERSION);
  return v.isEmpty() ? QStringLiteral("0.1.0") : v;
}

// These texts are identifiers as well as labels: sectionFromRawValue searches with this same
// function, so changing a text changes what that search finds.
QString SettingsController::rawValue(Section section) {
  switch (section) {
    case Section::General: return QStringLiteral("通用");
    case Section::Cleaning: return QStringLiteral("清理");
    case Section::Alerts: return QStringLiteral("提醒");
    case Section::Permissions: return QStringLiteral("权限");
    case Section::About: return QStringLiteral("关于");
  }
  return {};
}

std::optional<SettingsController::Section> SettingsController::sectionFromRawValue(const QString& raw) {
  return enumFromRaw(raw, allSections, &SettingsController::rawValue);
}

QStringList SettingsController::sectionKeys() {
  QStringList out;
  for (Section s : allSections) out.append(rawValue(s));
  return out;
}

QList<SettingsSection> SettingsController::sections() const {
  // Entry i belongs to allSections[i]. A section added there needs an icon at the same position
  // here, or the loop reads past the end of this array.
  static const char* const icons[] = {"gearshape", "sparkles", "bell", "lock.shield", "info.circle"};
  QList<SettingsSection> out;
  const bool permissions = fullDiskAccessApplies() || helperOffered();
  for (size_t i = 0; i < allSections.size(); ++i) {
    // Skipping by index keeps icons and sections in step for the entries after this one.
    if (allSections[i] == Section::Permissions && !permissions) continue;
    out.append({allSections[i], rawValue(allSections[i]), QString::fromLatin1(icons[i])});
  }
  return out;
}

// A helper found to be installed is offered even when shipped() is false, so the section does not
// vanish from under it.
bool SettingsController::helperOffered() const { return m_helperInstalled || m_services.helper.shipped(); }

bool SettingsController::hasBattery() const {
  return m_services.hasBattery ? m_services.hasBattery() : vesk::platform::monitor::readBattery("/").present;
}

SettingsController::SettingsController(QObject* parent)
    : QObject(parent), m_services(currentServices()) {
  // The toggle starts from what the login item reports, not from a stored preference, so a change
  // made outside the program shows in the next controller.
  m_launchAtLogin = m_services.loginItem != nullptr && m_services.loginItem->enabled();
  m_hotkeyCode = GlobalHotkey::savedCode();
  m_hotkeyMods = GlobalHotkey::savedModifiers();
  // Say so before the user records a key that could never work here.
  if (m_services.hotkey != nullptr && !m_services.hotkey->available()) {
    m_hotkeyStatus = L10n::t(QStringLiteral("此桌面不支持全局快捷键"));
  }
}

SettingsController::~SettingsController() {
  // Closing the sheet ends a running recording, as Escape does.
  if (m_recording) QCoreApplication::instance()->removeEventFilter(this);
}

void SettingsController::setSection(Section section) {
  // A number from QML that names no case is ignored.
  if (std::ranges::find(allSections, section) == allSections.end() || section == m_section) return;
  m_section = section;
  emit sectionChanged();
  // The constructor does not ask the helper, so entering this section is what brings its state up
  // to date.
  if (m_section == Section::Permissions) helperRefresh();
}

QString SettingsController::defaultSelection() const {
  return SettingsKeys::defaultSelection.read().toString();
}

void SettingsController::setDefaultSelection(const QString& value) {
  // Compared with the value in effect, so choosing it again neither writes nor signals. The
  // setters below follow the same rule.
  if (value == defaultSelection()) return;
  store(SettingsKeys::defaultSelection, value);
  emit defaultSelectionChanged();
}

bool SettingsController::notifyOnCleanDone() const { return SettingsKeys::notifyOnCleanDone.read().toBool(); }

void SettingsController::setNotifyOnCleanDone(bool on) {
  if (on == notifyOnCleanDone()) return;
  store(SettingsKeys::notifyOnCleanDone, on);
  emit notifyOnCleanDoneChanged();
}

bool SettingsController::notifyLowBattery() const { return SettingsKeys::notifyLowBattery.read().toBool(); }

void SettingsController::setNotifyLowBattery(bool on) {
  if (on == notifyLowBattery()) return;
  store(SettingsKeys::notifyLowBattery, on);
  emit notifyLowBatteryChanged();
}

bool SettingsController::menuBarIcon() const { return SettingsKeys::menuBarIcon.read().toBool(); }

void SettingsController::setMenuBarIcon(bool on) {
  if (on == menuBarIcon()) return;
  store(SettingsKeys::menuBarIcon, on);
  emit menuBarIconChanged();
}

void SettingsController::setLaunchAtLogin(bool on) {
  if (on == m_launchAtLogin) return;
  // Set before the system is asked: applyLaunchAtLogin calls back into this setter with the real
  // state, and the comparison above ends that call at once when the system agrees.
  m_launchAtLogin = on;
  emit launchAtLoginChanged();
  applyLaunchAtLogin(on);
}

void SettingsController::applyLaunchAtLogin(bool enabled) {
  if (m_services.loginItem == nullptr) return;
  const std::optional<std::string> error = enabled ? m_services.loginItem->enable() : m_services.loginItem->disable();
  if (!error) {
    setLaunchError({});
    return;
  }
  // The signing clause has no Linux form: an autostart entry needs no signature.
  setLaunchError(L10n::t(QStringLiteral("设置失败：")) + QString::fromStdString(*error) +
                 L10n::t(QStringLiteral("（需签名后的 App 才能登记）")));
  // The toggle shows what the system holds. When that differs from the
  // user's choice it is a change of the toggle, applied once more; that
  // second apply asks for what already holds, so it cannot flip it again.
  setLaunchAtLogin(m_services.loginItem->enabled());
}

void SettingsController::setLaunchError(const QString& text) {
  if (text == m_launchError) return;
  m_launchError = text;
  emit launchErrorChanged();
}

QString SettingsController::hotkeyDisplay() const { return GlobalHotkey::display(m_hotkeyCode, m_hotkeyMods); }

bool SettingsController::hotkeyStatusRegistered() const {
  // Success is read from the status text itself, so this word must stay the one keyDown sets. A
  // translation must also keep it out of the failure texts, as Chinese does: 注册失败 does not contain
  // 已注册.
  return !m_hotkeyStatus.isEmpty() && m_hotkeyStatus.contains(L10n::t(QStringLiteral("已注册")));
}

void SettingsController::setHotkeyStatus(const QString& text) {
  if (text == m_hotkeyStatus) return;
  m_hotkeyStatus = text;
  emit hotkeyStatusChanged();
}

void SettingsController::startRecording() {
  if (m_recording) return;
  m_recording = true;
  emit recordingHotkeyChanged();
  setHotkeyStatus({});
  // Installed on the application, the filter sees a key before the window or item it is meant for,
  // whatever has the focus.
  QCoreApplication::instance()->installEventFilter(this);
}

void SettingsController::stopRecording() {
  if (!m_recording) return;
  m_recording = false;
  QCoreApplication::instance()->removeEventFilter(this);
  emit recordingHotkeyChanged();
}

bool SettingsController::eventFilter(QObject* watched, QEvent* event) {
  if (!m_recording) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Claimed, so no shortcut of any window acts on the key; the press
      // that follows is taken below.
      event->accept();
      return true;
    case QEvent::KeyPress:
      keyDown(static_cast<QKeyEvent*>(event));
      return true;
    // Swallowed without effect, since only presses decide the recording.
    case QEvent::KeyRelease:
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

void SettingsController::keyDown(QKeyEvent* event) {
  // The stored code is a key position; X11 reports positions as evdev code + 8.
  const quint32 scan = event->nativeScanCode();
  // The C key has evdev code 46, so X11 reports 54, and 54 - 8 leads to the stored code 8. The
  // guard keeps the unsigned subtraction from wrapping: 3 - 8 would become 4294967291.
  const std::optional<uint32_t> code = scan > 8 ? vesk::platform::macKeyCodeFromEvdev(scan - 8) : std::nullopt;
  // Checked by meaning and by position, and before the modifiers, so Escape cancels even with
  // Control held. The saved combination stays as it was.
  if (event->key() == Qt::Key_Escape || code == GlobalHotkey::kEscapeCode) {
    stopRecording();
    return;
  }
  // Modifier keys on their own and keys outside the table keep the
  // recording going, as if they had not been pressed.
  if (!code) return;
  const uint32_t m = GlobalHotkey::carbonModifiers(event->modifiers());
  // A bare key would be taken from every other program, so C alone only sets this message and the
  // recording goes on.
  if (m == 0) {
    setHotkeyStatus(L10n::t(QStringLiteral("需要至少一个修饰键")));
    return;
  }
  m_hotkeyCode = *code;
  m_hotkeyMods = m;
  emit hotkeyChanged();
  // Saved before registering and kept if that fails, so the display and the store agree on the
  // user's choice whatever the system answers.
  GlobalHotkey::save(m_hotkeyCode, m_hotkeyMods);
  GlobalHotkey* hotkey = m_services.hotkey;
  const bool ok = hotkey != nullptr && hotkey->registerKey(m_hotkeyCode, m_hotkeyMods);
  if (ok) {
    setHotkeyStatus(L10n::t(QStringLiteral("已注册")));
  } else if (hotkey == nullptr || !hotkey->available()) {
    setHotkeyStatus(L10n::t(QStringLiteral("此桌面不支持全局快捷键")));
  } else {
    setHotkeyStatus(L10n::t(QStringLiteral("注册失败（可能被其他 App 占用）")));
  }
  stopRecording();
}

bool SettingsController::fullDiskAccessGranted() const {
  return m_services.fullDiskAccess ? m_services.fullDiskAccess() : FullDiskAccess::granted();
}

template <class R>
void SettingsController::onHelperLane(std::function<R()> work, std::function<void(R)> apply) {
  // The busy signal goes out only when the count leaves 0 or returns to it, so overlapping jobs
  // show as one busy period.
  if (m_helperJobs++ == 0) emit helperBusyChanged();
  helperLane().run(this, std::move(work), [this, apply](R result) {
    // Lowered before apply runs, so a job that apply starts counts as new. An install followed by
    // its refresh takes the count through 1, 0, 1, 0.
    if (--m_helperJobs == 0) emit helperBusyChanged();
    apply(std::move(result));
  });
}

void SettingsController::helperRefresh() {
  // Local copies, so the work on the lane never touches this controller, which may be closed while
  // the helper is still silent.
  const HelperClient helper = m_services.helper;
  const double timeout = m_services.helperTimeoutSeconds;
  // The version request serves as a presence test: only whether it succeeded matters, and the
  // version text is not used. An error or an expired wait counts as not installed.
  onHelperLane<bool>([helper, timeout] { return helper.perform(VeskHelperAction::version, "", timeout).ok(); },
                     [this](bool installed) {
                       if (installed != m_helperInstalled) {
                         m_helperInstalled = installed;
                         emit helperInstalledChanged();
                       }
                       // Cleared whatever the answer was, so a message from an earlier install or
                       // uninstall lasts only until the next refresh.
                       if (!m_helperMessage.isEmpty()) {
                         m_helperMessage.clear();
                         emit helperMessageChanged();
                       }
                     });
}

void SettingsController::helperInstallOrUninstall(bool install) {
  const HelperClient helper = m_services.helper;
  onHelperLane<QString>(
      [helper, install] {
        const auto error = install ? helper.install() : helper.uninstall();
        // An empty string stands for success on the way back from the lane.
        return error ? QString::fromStdString(error->description()) : QString();
      },
      [this](QString error) {
        if (error.isEmpty()) {
          // Success alone does not change m_helperInstalled; the helper is asked again and its
          // answer decides. After a failure the last known state stays and only the message
          // changes.
          helperRefresh();
          return;
        }
        m_helperMessage = L10n::tMessage(error);
        emit helperMessageChanged();
      });
}

void SettingsController::installHelper() { helperInstallOrUninstall(true); }

void SettingsController::uninstallHelper() { helperInstallOrUninstall(false); }

void SettingsController::checkForUpdates() {
  // A null updater means the shared one, unlike a null login item or hot key, which leaves that
  // feature without a service.
  Updater* updater = m_services.updater != nullptr ? m_services.updater : &Updater::shared();
  updater->checkForUpdates();
}
