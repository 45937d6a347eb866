// The settings sheet and the safety lab as views, offscreen: they load, the
// sidebar and the sections follow the controller, the hot-key row and the
// verdict card show what their Parts ask for.
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppState.h"
#include "Theme.h"
#include "platform/key_grab.h"
#include "platform/login_item.h"
#include "settings/GlobalHotkey.h"
#include "settings/SafetyLabController.h"
#include "settings/SettingsController.h"

namespace {

// Holds one view at a time in a window that is never shown. The login item and the key grab are
// fakes and the helper paths do not exist, so a sheet can be loaded without touching the user's
// session.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    QSettings().setValue("vesk.language", "zh-Hans");
    state = std::make_unique<AppState>();
    AppState::setShared(state.get());
    hotkey = std::make_unique<GlobalHotkey>(std::make_unique<vesk::platform::FakeKeyGrab>());
    services.loginItem = &login;
    services.hotkey = hotkey.get();
    services.helper = HelperClient({}, "/nonexistent/helper.sock", ::getuid(), "/nonexistent");
    // A function that answers false means the platform has the gate and access is not granted. An
    // empty function, as used further down, means there is no gate at all.
    services.fullDiskAccess = [] { return false; };
    SettingsController::setServicesForTesting(&services);
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window = std::make_unique<QQuickWindow>();
    window->resize(800, 600);
  }
  void TearDown() override {
    // The order matters: the view goes before the window it sits in and the engine that made it,
    // and all three before the services and the shared state that its controllers may still use.
    view.reset();
    window.reset();
    engine.reset();
    SettingsController::setServicesForTesting(nullptr);
    AppState::setShared(nullptr);
    state.reset();
    QSettings().clear();
  }

  // Builds a two-line QML document, such as "import Vesk.App" followed by "SettingsView {}", and
  // creates its root. A second call replaces the view and destroys the earlier one, so item and
  // controller pointers taken from that one must be fetched again.
  QQuickItem* load(const char* name) {
    QQmlComponent component(engine.get());
    component.setData(QByteArray("import Vesk.App\n") + name + " {}", QUrl());
    QObject* o = component.create();
    EXPECT_NE(o, nullptr) << component.errorString().toStdString();
    view.reset(qobject_cast<QQuickItem*>(o));
    // This sets the visual parent, which isVisible() depends on. Ownership stays with the view
    // pointer.
    if (view) view->setParentItem(window->contentItem());
    QCoreApplication::processEvents();
    return view.get();
  }
  // Searches the QObject tree, which also reaches objects that are not items, such as the
  // controllers. Gives null when no view is loaded or nothing has that name.
  template <class T = QObject>
  T* find(const char* objectName) {
    return view ? view->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
  }
  // Repeater and layout children are found through the item tree.
  QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // Depth first, with the root itself tested before its children, so the first match in child
    // order wins. A search can start at a sidebar entry to get that entry's own sectionTitle, a
    // name the entries share.
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems()) {
      if (QQuickItem* f = findItem(c, name)) return f;
    }
    return nullptr;
  }

  std::unique_ptr<AppState> state;
  vesk::platform::FakeLoginItem login;
  std::unique_ptr<GlobalHotkey> hotkey;
  SettingsServices services;
  std::unique_ptr<QQmlApplicationEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> view;
};

TEST_F(ViewsTest, TheSettingsSheetShowsTheChosenSection) {
  QQuickItem* sheet = load("SettingsView");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->implicitWidth(), 700);
  EXPECT_EQ(sheet->implicitHeight(), 470);
  auto* ctl = find<SettingsController>("settingsController");
  ASSERT_NE(ctl, nullptr);
  // SetUp cleared the settings, so this is the default combination.
  EXPECT_EQ(findItem(sheet, "hotkeyChip")->property("text").toString(), "Ctrl+Alt+Super+C");
  EXPECT_EQ(findItem(sheet, "versionFooter")->property("text").toString(), "Vesk 0.1.0");
  EXPECT_TRUE(findItem(sheet, "launchRow")->isVisible());
  EXPECT_FALSE(findItem(sheet, "helperCard")->isVisible());

  // The selected entry alone has the highlight and the semibold title.
  QQuickItem* general = findItem(sheet, "section_通用");
  QQuickItem* about = findItem(sheet, "section_关于");
  ASSERT_TRUE(general && about);
  // Only the alpha is compared: an unselected entry is fully transparent, and the test holds
  // whatever colour the highlight has.
  EXPECT_NE(general->property("color").value<QColor>().alpha(), 0);
  EXPECT_EQ(about->property("color").value<QColor>().alpha(), 0);
  EXPECT_EQ(findItem(general, "sectionTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(findItem(about, "sectionTitle")->property("font").value<QFont>().weight(), QFont::Normal);

  // Recording is driven through the controller. The same row item is read before and after the
  // stop, so its text has to follow the controller without a reload.
  ctl->startRecording();
  QQuickItem* hotkeyRow = findItem(sheet, "hotkeyRow");
  EXPECT_EQ(hotkeyRow->property("detail").toString(), "按下想要的组合键（Esc 取消）");
  EXPECT_EQ(findItem(sheet, "hotkeyButton")->property("text").toString(), "录制中…");
  ctl->stopRecording();
  EXPECT_EQ(hotkeyRow->property("detail").toString(), "在任何 App 里按下即可回到 Vesk 并重新扫描");

  ctl->setSection(SettingsController::Section::Permissions);
  EXPECT_FALSE(findItem(sheet, "launchRow")->isVisible());
  // A platform that gates the home folder shows its card; no helper ships
  // with this build, so none is offered for install.
  EXPECT_EQ(findItem(sheet, "fdaStatus")->property("text").toString(), "未授权");
  // No TCC here: the sentence about it is left out.
  EXPECT_EQ(findItem(sheet, "fdaExplanation")->property("text").toString(),
            "未授权时：通讯 App 缓存、废纸篓、分析页的 ~/Desktop 等读不到。");
  // Choosing the section started a refresh on another thread. Waiting for its end makes sure the
  // card is hidden for good and not just until the answer arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ctl->helperBusy(); }, 5000));
  EXPECT_FALSE(findItem(sheet, "helperCard")->isVisible());
  EXPECT_FALSE(findItem(sheet, "installHelper")->isVisible());

  ctl->setSection(SettingsController::Section::Cleaning);
  EXPECT_TRUE(findItem(sheet, "selection_safe")->property("checked").toBool());
  // Emits the button's signal by name, because its type is defined in QML, and so runs the handler
  // a real click would run. The choice must be in the settings as soon as the call returns.
  QMetaObject::invokeMethod(findItem(sheet, "selection_none"), "clicked");
  EXPECT_EQ(QSettings().value("vesk.defaultSelection").toString(), "none");
  EXPECT_EQ(login.enableCalls + login.disableCalls, 0);  // nothing applied by showing the sheet
}

// This system as it is: no Full Disk Access gate, no helper shipped, no
// battery. Nothing is offered that could not work: no permission card or
// section, no install button, no low-battery alert.
TEST_F(ViewsTest, OffersOnlyWhatWorksOnThisSystem) {
  // Both answers are changed before load(), because the controller is created together with the
  // view.
  services.fullDiskAccess = {};
  services.hasBattery = [] { return false; };
  QQuickItem* sheet = load("SettingsView");
  ASSERT_NE(sheet, nullptr);
  auto* ctl = find<SettingsController>("settingsController");
  ASSERT_NE(ctl, nullptr);
  for (const SettingsSection& s : ctl->sections()) EXPECT_NE(s.section, SettingsController::Section::Permissions);
  ctl->setSection(SettingsController::Section::Alerts);
  EXPECT_FALSE(findItem(sheet, "lowBatteryRow")->isVisible());
  // The sidebar no longer lists this section, but it can still be set directly. That way the
  // cards' own conditions are tested and not just the missing entry.
  ctl->setSection(SettingsController::Section::Permissions);
  EXPECT_FALSE(findItem(sheet, "fdaCard")->isVisible());
  EXPECT_FALSE(findItem(sheet, "helperCard")->isVisible());

  // A helper shipped beside the program is offered; a battery gets its alert.
  QTemporaryDir dir;
  const QString helper = dir.filePath("ai.vesk.helper");
  QFile file(helper);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n");
  file.close();
  // A file made by QFile has no execute permission, so it is added here to make the file look like
  // a program that could be installed. The test never presses install.
  ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
  services.helper = HelperClient({}, "/nonexistent/helper.sock", ::getuid(), helper.toStdString());
  services.hasBattery = [] { return true; };
  // The first sheet is destroyed by this call, so both pointers are taken anew. The new controller
  // meets the changed services.
  sheet = load("SettingsView");
  ctl = find<SettingsController>("settingsController");
  ctl->setSection(SettingsController::Section::Alerts);
  EXPECT_TRUE(findItem(sheet, "lowBatteryRow")->isVisible());
  ctl->setSection(SettingsController::Section::Permissions);
  // The card is expected while the refresh may still be running, since the file beside the program
  // is enough to offer it. The install button is looked at after the refresh has ended without
  // finding a daemon.
  EXPECT_TRUE(findItem(sheet, "helperCard")->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ctl->helperBusy(); }, 5000));
  EXPECT_TRUE(findItem(sheet, "installHelper")->isVisible());
}

TEST_F(ViewsTest, TheLanguagePickerWritesAndShowsTheStoredChoice) {
  load("SettingsView");
  QQuickItem* picker = findItem(view.get(), "languagePicker");
  ASSERT_NE(picker, nullptr);
  // The picker works with positions in L10n::languages(): of system, en and zh-Hans, the stored
  // zh-Hans is at 2.
  EXPECT_EQ(picker->property("currentIndex").toInt(), L10n::languages().indexOf("zh-Hans"));
  // Two languages ship: the picker offers those and no other.
  EXPECT_EQ(L10n::languages(), (QStringList{"system", "en", "zh-Hans"}));
  // Stands for the user's pick: activated carries the position, here 1 for "en", and the handler
  // must turn it back into the language's name.
  QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, L10n::languages().indexOf("en")));
  EXPECT_EQ(state->languageName(), "en");
  // A new view has no memory of the pick, so the index it shows must come from the stored choice.
  load("SettingsView");  // reopened
  EXPECT_EQ(findItem(view.get(), "languagePicker")->property("currentIndex").toInt(), L10n::languages().indexOf("en"));
}

TEST_F(ViewsTest, TheLabShowsTheVerdictCardOnlyAfterACheck) {
  QQuickItem* lab = load("SafetyLabView");
  ASSERT_NE(lab, nullptr);
  auto* ctl = find<SafetyLabController>("safetyLabController");
  ASSERT_NE(ctl, nullptr);
  EXPECT_FALSE(findItem(lab, "verdictCard")->isVisible());
  // Goes through the controller and not the field: the sample's path is written to the shared
  // state, and the field must then show it.
  ctl->runSample(2);  // 受保护根
  EXPECT_EQ(findItem(lab, "probeField")->property("text").toString(), "/usr");
  EXPECT_TRUE(findItem(lab, "verdictCard")->isVisible());
  EXPECT_EQ(findItem(lab, "verdictIcon")->property("name").toString(), "xmark.shield");
  EXPECT_EQ(findItem(lab, "verdictBadge")->property("text").toString(), "已阻止");
  // name() gives the colour as #rrggbb without alpha, so just the hue of the badge is compared
  // with the theme.
  EXPECT_EQ(findItem(lab, "verdictBadge")->property("color").value<QColor>().name(), Theme::veskDanger().name());
  EXPECT_EQ(findItem(lab, "verdictHeadline")->property("text").toString(), "禁止删除");
  EXPECT_EQ(findItem(lab, "verdictHeadline")->property("color").value<QColor>(), QColor(Qt::white));
  EXPECT_FALSE(findItem(lab, "verdictReason")->property("text").toString().isEmpty());

  // Return in the field gives what the button gives.
  const QString byButton = ctl->reason();
  // The field still holds /usr, so this second check runs on the same text and must end in the
  // same reason.
  QMetaObject::invokeMethod(findItem(lab, "probeField"), "accepted");
  EXPECT_EQ(ctl->reason(), byButton);
}

}  // namespace
