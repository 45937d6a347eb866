// The settings sheet's controller without a window: stored settings and
// their defaults, launch at login over a fake and over a real autostart
// folder, hot-key recording driven by key events, and the helper card over
// a fake daemon on a temporary socket.
#include <sys/stat.h>

#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "L10n.h"
#include "fake_helper_daemon.h"
#include "platform/key_grab.h"
#include "platform/login_item.h"
#include "settings/GlobalHotkey.h"
#include "settings/SettingsController.h"

namespace {

using vesk::platform::FakeKeyGrab;
using vesk::platform::FakeLoginItem;

// Counts the key presses that get past the application's event filters.
class KeyTarget : public QObject {
 public:
  int presses = 0;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++presses;
    return QObject::event(e);
  }
};

class SettingsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    QSettings().setValue("vesk.language", "zh-Hans");
    auto grab = std::make_unique<FakeKeyGrab>();
    keys = grab.get();
    hotkey = std::make_unique<GlobalHotkey>(std::move(grab));
    services.loginItem = &login;
    services.hotkey = hotkey.get();
    services.helper = HelperClient({}, dir.filePath("helper.sock").toStdString(), ::getuid(), "/nonexistent");
    services.helperTimeoutSeconds = 1;
    services.fullDiskAccess = [] { return true; };
    SettingsController::setServicesForTesting(&services);
  }
  void TearDown() override {
    SettingsController::setServicesForTesting(nullptr);
    QSettings().clear();
  }

  // A key press as X11 delivers it: evdev code + 8 as the native scan code.
  bool press(Qt::Key key, uint32_t evdev, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods, evdev + 8, 0, 0);
    QCoreApplication::sendEvent(&target, &e);
    return e.isAccepted();
  }

  QTemporaryDir dir;
  FakeLoginItem login;
  FakeKeyGrab* keys = nullptr;
  std::unique_ptr<GlobalHotkey> hotkey;
  SettingsServices services;
  KeyTarget target;
};

TEST_F(SettingsControllerTest, FirstPresentationShowsTheDefaultsAndStoresOnChange) {
  SettingsController c;
  EXPECT_EQ(c.section(), SettingsController::Section::General);
  EXPECT_EQ(c.defaultSelection(), "safe");
  EXPECT_FALSE(c.notifyOnCleanDone());
  EXPECT_FALSE(c.notifyLowBattery());
  EXPECT_TRUE(c.menuBarIcon());
  EXPECT_EQ(c.hotkeyDisplay(), "Ctrl+Alt+Super+C");
  EXPECT_EQ(c.appVersion(), "0.1.0");
  EXPECT_FALSE(c.recordingHotkey());
  EXPECT_EQ(c.hotkeyStatus(), "");

  c.setDefaultSelection("none");
  c.setMenuBarIcon(false);
  c.setNotifyOnCleanDone(true);
  EXPECT_EQ(QSettings().value("vesk.defaultSelection").toString(), "none");
  EXPECT_EQ(QSettings().value("vesk.menuBarIcon").toBool(), false);
  EXPECT_EQ(QSettings().value("vesk.notifyOnCleanDone").toBool(), true);
  EXPECT_FALSE(QSettings().contains("vesk.notifyLowBattery"));  // untouched stays absent

  SettingsController again;  // the next presentation reads what was stored
  EXPECT_EQ(again.defaultSelection(), "none");
  EXPECT_FALSE(again.menuBarIcon());
  c.setSection(static_cast<SettingsController::Section>(17));  // a number from QML that names no section
  EXPECT_EQ(c.section(), SettingsController::Section::General);
  // The sidebar: each section with its raw value, which reads back as it.
  const QList<SettingsSection> sections = c.sections();
  ASSERT_EQ(sections.size(), 5);
  EXPECT_EQ(sections[3].section, SettingsController::Section::Permissions);
  EXPECT_EQ(sections[3].key, "权限");
  EXPECT_EQ(sections[3].icon, "lock.shield");
  for (const SettingsSection& s : sections) EXPECT_EQ(SettingsController::sectionFromRawValue(s.key), s.section);
  EXPECT_FALSE(SettingsController::sectionFromRawValue("Permissions").has_value());
}

TEST_F(SettingsControllerTest, PresentingAppliesNothingAndATogglePassesOnce) {
  login.m_enabled = true;
  SettingsController c;
  EXPECT_TRUE(c.launchAtLogin());
  EXPECT_EQ(login.enableCalls + login.disableCalls, 0);
  c.setLaunchAtLogin(true);  // no change, nothing applied
  EXPECT_EQ(login.enableCalls + login.disableCalls, 0);
  c.setLaunchAtLogin(false);
  EXPECT_EQ(login.disableCalls, 1);
  EXPECT_FALSE(login.m_enabled);
  EXPECT_EQ(c.launchError(), "");
}

TEST_F(SettingsControllerTest, AFailedRegistrationShowsTheTextAndAppliesTheRealStateOnce) {
  login.failWith = "Permission denied";
  SettingsController c;
  QSignalSpy toggles(&c, &SettingsController::launchAtLoginChanged);
  c.setLaunchAtLogin(true);
  // No signing clause: an autostart entry needs no signed application.
  EXPECT_EQ(c.launchError(), "设置失败：Permission denied");
  EXPECT_FALSE(c.launchAtLogin());
  EXPECT_EQ(login.enableCalls, 1);
  EXPECT_EQ(login.disableCalls, 1);  // the toggle's change back, applied once
  EXPECT_EQ(toggles.count(), 2);

  login.failWith.reset();
  c.setLaunchAtLogin(true);
  EXPECT_EQ(c.launchError(), "");  // a later success clears it
  EXPECT_TRUE(c.launchAtLogin());
}

TEST_F(SettingsControllerTest, AnAutostartPathThatIsAFileGivesTheSystemsText) {
  const QByteArray config = dir.filePath("config").toUtf8();
  ASSERT_TRUE(QDir().mkpath(config));
  QFile blocker(config + "/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config);
  auto real = vesk::platform::makeXdgLoginItem({}, "/opt/Vesk/Vesk");
  services.loginItem = real.get();

  SettingsController c;
  EXPECT_FALSE(c.launchAtLogin());
  c.setLaunchAtLogin(true);
  EXPECT_EQ(c.launchError(), QString("设置失败：") + std::strerror(ENOTDIR));
  EXPECT_FALSE(c.launchAtLogin());
  EXPECT_TRUE(QFileInfo(config + "/autostart").isFile());  // left as it was
  qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(SettingsControllerTest, RecordingTakesAComboWithAModifierAndSavesIt) {
  SettingsController c;
  keys->grabbed = FakeKeyGrab::Combo{8, 0x1900};
  c.startRecording();
  EXPECT_TRUE(c.recordingHotkey());

  // Escape: nothing saved, the old key stays.
  EXPECT_TRUE(press(Qt::Key_Escape, 1));
  EXPECT_FALSE(c.recordingHotkey());
  EXPECT_FALSE(QSettings().contains("vesk.hotkey.code"));
  EXPECT_EQ(c.hotkeyStatus(), "");
  EXPECT_EQ(keys->grabCalls, 0);
  EXPECT_EQ(keys->grabbed, (FakeKeyGrab::Combo{8, 0x1900}));

  c.startRecording();
  press(Qt::Key_A, 30);  // no modifier
  EXPECT_TRUE(c.recordingHotkey());
  EXPECT_EQ(c.hotkeyStatus(), "需要至少一个修饰键");
  EXPECT_FALSE(c.hotkeyStatusRegistered());
  press(Qt::Key_Control, 29, Qt::ControlModifier);  // a modifier alone is no key
  press(Qt::Key_F24, 194, Qt::ControlModifier);      // nor a key outside the table
  EXPECT_TRUE(c.recordingHotkey());
  EXPECT_EQ(keys->grabCalls, 0);

  press(Qt::Key_K, 37, Qt::ShiftModifier | Qt::MetaModifier);
  EXPECT_FALSE(c.recordingHotkey());
  EXPECT_EQ(c.hotkeyDisplay(), "Shift+Super+K");
  EXPECT_EQ(QSettings().value("vesk.hotkey.code").toUInt(), 40u);
  EXPECT_EQ(QSettings().value("vesk.hotkey.mods").toUInt(), 768u);
  EXPECT_EQ(c.hotkeyStatus(), "已注册");
  EXPECT_TRUE(c.hotkeyStatusRegistered());
  EXPECT_EQ(keys->grabbed, (FakeKeyGrab::Combo{40, 0x300}));
  EXPECT_EQ(target.presses, 0);  // no key reached the window while recording

  press(Qt::Key_A, 30);  // recording over: keys pass again
  EXPECT_EQ(target.presses, 1);
}

TEST_F(SettingsControllerTest, ARefusedOrImpossibleRegistrationSaysWhy) {
  const struct {
    bool available;
    bool refuse;
    const char* status;
  } cases[] = {
      {true, true, "注册失败（可能被其他 App 占用）"},
      {false, false, "此桌面不支持全局快捷键"},
  };
  for (const auto& k : cases) {
    keys->m_available = k.available;
    keys->refuse = k.refuse;
    SettingsController c;
    c.startRecording();
    press(Qt::Key_L, 38, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(c.recordingHotkey());
    EXPECT_EQ(c.hotkeyStatus(), k.status);
    EXPECT_FALSE(c.hotkeyStatusRegistered());
    // Saved before registering: the next start tries it again.
    EXPECT_EQ(GlobalHotkey::savedCode(), 37u);
    EXPECT_EQ(GlobalHotkey::savedModifiers(), 0x1800u);
  }
  keys->m_available = false;
  EXPECT_EQ(SettingsController().hotkeyStatus(), "此桌面不支持全局快捷键");  // said up front
}

TEST_F(SettingsControllerTest, ClosingTheSheetEndsARecording) {
  {
    SettingsController c;
    c.startRecording();
    press(Qt::Key_A, 30);
    EXPECT_EQ(target.presses, 0);
  }
  press(Qt::Key_A, 30);
  EXPECT_EQ(target.presses, 1);
  EXPECT_FALSE(QSettings().contains("vesk.hotkey.code"));
}

TEST_F(SettingsControllerTest, TheHelperCardFollowsTheDaemonWithoutBlockingTheWindow) {
  SettingsController c;
  c.setSection(SettingsController::Section::Permissions);  // no daemon at all
  EXPECT_TRUE(c.helperBusy());  // showing the card starts a refresh
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.helperBusy(); }, 5000));
  EXPECT_FALSE(c.helperInstalled());

  FakeHelper daemon(dir.filePath("helper.sock").toStdString());
  c.setSection(SettingsController::Section::General);
  c.setSection(SettingsController::Section::Permissions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.helperBusy(); }, 5000));
  EXPECT_TRUE(c.helperInstalled());

  // A silent daemon: the refresh waits its full time-out off the GUI
  // thread while the event loop keeps running.
  daemon.mode = FakeHelper::Mode::silent;
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  c.helperRefresh();
  EXPECT_TRUE(c.helperBusy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, 900));
  EXPECT_TRUE(c.helperBusy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.helperBusy(); }, 5000));
  EXPECT_FALSE(c.helperInstalled());
}

TEST_F(SettingsControllerTest, AFailedInstallShowsItsMessageUntilTheSectionIsShownAgain) {
  int scripts = 0;
  services.helper = HelperClient(
      [&scripts](const std::string&) {
        ++scripts;
        return HelperClient::AdminRun{true, false, "Request dismissed", ""};
      },
      dir.filePath("helper.sock").toStdString(), ::getuid(), QCoreApplication::applicationFilePath().toStdString());
  SettingsController c;
  c.setSection(SettingsController::Section::Permissions);
  c.installHelper();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.helperBusy(); }, 5000));
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(c.helperMessage(), "安装助手失败：Request dismissed");
  EXPECT_FALSE(c.helperInstalled());

  c.setSection(SettingsController::Section::About);
  c.setSection(SettingsController::Section::Permissions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.helperBusy(); }, 5000));
  EXPECT_EQ(c.helperMessage(), "");
}

TEST_F(SettingsControllerTest, AResultArrivingAfterTheSheetClosedIsDropped) {
  FakeHelper daemon(dir.filePath("helper.sock").toStdString());
  daemon.mode = FakeHelper::Mode::silent;
  services.helperTimeoutSeconds = 0.3;
  {
    SettingsController c;
    c.helperRefresh();
  }
  QTest::qWait(600);  // the lane finished against a controller that is gone
  SettingsController next;
  EXPECT_FALSE(next.helperInstalled());
}

}  // namespace
