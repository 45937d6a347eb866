// SettingsController: the view state of one presentation of the settings
// sheet. The sheet makes one when it opens and drops it when it closes, so
// the launch-at-login state, the hot key and the helper status are read
// afresh each time and nothing of a draft outlives the sheet.
//
// The four stored settings are written the moment they change; nothing is
// saved at close. Launch at login is applied only when the toggle changes,
// never on presentation. Recording a hot key takes every key press of the
// application until a usable combination, Escape, the button or the sheet's
// closing ends it. Helper refreshes, installs and uninstalls run on one
// background lane, one at a time, and their results are applied on the main
// thread when they return (dropped if the sheet has closed by then).
//
// Main thread only.
#ifndef VESK_APP_SETTINGS_SETTINGSCONTROLLER_H_
#define VESK_APP_SETTINGS_SETTINGSCONTROLLER_H_

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <optional>

#include "services/StateProperty.h"
#include "services/HelperClient.h"

class GlobalHotkey;
class Updater;
namespace vesk::platform {
class LoginItem;
}

// What a controller talks to; tests hand in fakes.
struct SettingsServices {
  vesk::platform::LoginItem* loginItem = nullptr;
  GlobalHotkey* hotkey = nullptr;
  HelperClient helper;
  double helperTimeoutSeconds = 5;
  Updater* updater = nullptr;
  // Set only where the system gates reading other applications' folders
  // (macOS's Full Disk Access); Linux has no such gate, so no card shows it.
  std::function<bool()> fullDiskAccess;
  // Whether the machine has a battery of its own; empty: read from /sys.
  std::function<bool()> hasBattery;
};

struct SettingsSection;

class SettingsController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)
  Q_PROPERTY(QList<SettingsSection> sections READ sections CONSTANT)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
  Q_PROPERTY(QString defaultSelection READ defaultSelection WRITE setDefaultSelection NOTIFY defaultSelectionChanged)
  Q_PROPERTY(bool notifyOnCleanDone READ notifyOnCleanDone WRITE setNotifyOnCleanDone NOTIFY notifyOnCleanDoneChanged)
  Q_PROPERTY(bool notifyLowBattery READ notifyLowBattery WRITE setNotifyLowBattery NOTIFY notifyLowBatteryChanged)
  Q_PROPERTY(bool menuBarIcon READ menuBarIcon WRITE setMenuBarIcon NOTIFY menuBarIconChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
  Q_PROPERTY(QString launchError READ launchError NOTIFY launchErrorChanged)
  Q_PROPERTY(bool recordingHotkey READ recordingHotkey NOTIFY recordingHotkeyChanged)
  Q_PROPERTY(QString hotkeyDisplay READ hotkeyDisplay NOTIFY hotkeyChanged)
  Q_PROPERTY(QString hotkeyStatus READ hotkeyStatus NOTIFY hotkeyStatusChanged)
  Q_PROPERTY(bool hotkeyStatusRegistered READ hotkeyStatusRegistered NOTIFY hotkeyStatusChanged)
  Q_PROPERTY(bool helperInstalled READ helperInstalled NOTIFY helperInstalledChanged)
  Q_PROPERTY(QString helperMessage READ helperMessage NOTIFY helperMessageChanged)
  Q_PROPERTY(bool helperBusy READ helperBusy NOTIFY helperBusyChanged)
  // What this system can offer at all: a card for a permission it does not
  // gate, a helper that does not ship or an alert for a battery it does
  // not have is left out.
  Q_PROPERTY(bool fullDiskAccessApplies READ fullDiskAccessApplies CONSTANT)
  Q_PROPERTY(bool helperOffered READ helperOffered NOTIFY helperInstalledChanged)
  Q_PROPERTY(bool hasBattery READ hasBattery CONSTANT)

 public:
  explicit SettingsController(QObject* parent = nullptr);
  ~SettingsController() override;

  // Null restores the system's services.
  static void setServicesForTesting(SettingsServices* services);

  // This build's version; "0.1.0" when the build names none.
  static QString appVersion();
  // The sidebar's sections, in its order. The raw value of each is its
  // title key; the views compare them by name (SettingsController.Permissions).
  enum class Section { General, Cleaning, Alerts, Permissions, About };
  Q_ENUM(Section)
  static constexpr std::array<Section, 5> allSections{Section::General, Section::Cleaning, Section::Alerts,
                                                      Section::Permissions, Section::About};
  static QString rawValue(Section section);
  static std::optional<Section> sectionFromRawValue(const QString& raw);
  // The section raw values (title keys), in sidebar order.
  static QStringList sectionKeys();
  // The permissions section is left out when it would hold nothing.
  QList<SettingsSection> sections() const;
  Section section() const { return m_section; }
  void setSection(Section section);

  QString defaultSelection() const;
  void setDefaultSelection(const QString& value);  // "safe", "all" or "none"
  bool notifyOnCleanDone() const;
  void setNotifyOnCleanDone(bool on);
  bool notifyLowBattery() const;
  void setNotifyLowBattery(bool on);
  bool menuBarIcon() const;
  void setMenuBarIcon(bool on);

  bool launchAtLogin() const { return m_launchAtLogin; }
  // The toggle's change: applies the new value when it differs.
  void setLaunchAtLogin(bool on);
  QString launchError() const { return m_launchError; }

  bool recordingHotkey() const { return m_recording; }
  uint32_t hotkeyCode() const { return m_hotkeyCode; }
  uint32_t hotkeyMods() const { return m_hotkeyMods; }
  QString hotkeyDisplay() const;
  QString hotkeyStatus() const { return m_hotkeyStatus; }
  bool hotkeyStatusRegistered() const;
  Q_INVOKABLE void startRecording();
  Q_INVOKABLE void stopRecording();

  Q_INVOKABLE bool fullDiskAccessGranted() const;
  bool fullDiskAccessApplies() const { return static_cast<bool>(m_services.fullDiskAccess); }
  // The helper ships beside the program, or one is installed already.
  bool helperOffered() const;
  bool hasBattery() const;
  bool helperInstalled() const { return m_helperInstalled; }
  QString helperMessage() const { return m_helperMessage; }
  bool helperBusy() const { return m_helperJobs > 0; }
  Q_INVOKABLE void helperRefresh();
  Q_INVOKABLE void installHelper();
  Q_INVOKABLE void uninstallHelper();

  // The about section's button: one user check per press.
  Q_INVOKABLE void checkForUpdates();

 signals:
  void sectionChanged();
  void defaultSelectionChanged();
  void notifyOnCleanDoneChanged();
  void notifyLowBatteryChanged();
  void menuBarIconChanged();
  void launchAtLoginChanged();
  void launchErrorChanged();
  void recordingHotkeyChanged();
  void hotkeyChanged();
  void hotkeyStatusChanged();
  void helperInstalledChanged();
  void helperMessageChanged();
  void helperBusyChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyLaunchAtLogin(bool enabled);
  void setLaunchError(const QString& text);
  void setHotkeyStatus(const QString& text);
  void keyDown(class QKeyEvent* event);
  // Runs `work` on the helper lane and `apply` with its result here.
  template <class R>
  void onHelperLane(std::function<R()> work, std::function<void(R)> apply);
  void helperInstallOrUninstall(bool install);

  SettingsServices& m_services;
  Section m_section = Section::General;
  bool m_launchAtLogin = false;
  QString m_launchError;
  bool m_recording = false;
  uint32_t m_hotkeyCode = 0;
  uint32_t m_hotkeyMods = 0;
  QString m_hotkeyStatus;
  bool m_helperInstalled = false;
  QString m_helperMessage;
  int m_helperJobs = 0;
};

// One entry of the settings sidebar.
struct SettingsSection {
  Q_GADGET
  Q_PROPERTY(SettingsController::Section section MEMBER section)
  Q_PROPERTY(QString key MEMBER key)  // the raw value: the title key, and the entry's name in the views
  Q_PROPERTY(QString icon MEMBER icon)

 public:
  SettingsController::Section section = SettingsController::Section::General;
  QString key;
  QString icon;
};

#endif  // VESK_APP_SETTINGS_SETTINGSCONTROLLER_H_
