// The whole main window over the clean fixture home, driven through its
// pages, states and sheets, for the interface-wide tests: every page, every
// clean state, every sheet and the menu-bar panel, each reached the way the
// program reaches it (AppState flags, the settings sections, the software
// sub-tabs), and the visible items of whatever is on screen.
#ifndef VESK_TESTS_APP_UI_UI_WALK_H_
#define VESK_TESTS_APP_UI_UI_WALK_H_

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "AppState.h"
#include "clean/CleanState.h"
#include "clean_page_fixture.h"
#include "fake_monitor.h"
#include "quick_window.h"
#include "settings/SettingsController.h"
#include "settings/Updater.h"
#include "software/SoftwareState.h"

namespace ui_test {

using vesk::testing::findItem;

// Items that show on screen: visible, not fully transparent, and with every
// ancestor the same.
inline void visibleItems(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (item == nullptr || !item->isVisible() || item->opacity() <= 0.01) return;
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) visibleItems(child, out);
}

// The items of every shown window of the program, popups included (they
// live in the window's overlay, beside its content item).
inline std::vector<QQuickItem*> shownItems() {
  std::vector<QQuickItem*> out;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick == nullptr || !quick->isVisible()) continue;
    QQuickItem* root = quick->contentItem();
    while (root->parentItem() != nullptr) root = root->parentItem();
    visibleItems(root, out);
  }
  return out;
}

// Lets bindings, loaders and short transitions settle.
inline void settle(int ms = 250) { QTest::qWait(ms); }

// One place in the interface: its name and how to get there from the one
// before it.
struct Stop {
  const char* name;
  std::function<bool()> reach;  // false: the place could not be reached
};

// The main window over the fixture home, with the clean flow's services.
class Walk {
 public:
  Walk() {
    CleanState::Services services = fixture.services();
    state.clean()->setServices(services);
    state.clean()->setInstalledAppsSource(fixture.installedApps());
    AppState::setShared(&state);
    window.reset(vesk::testing::createMainWindow(engine));
    if (window) {
      window->resize(1020, 720);
      window->show();
      // A window that never shows is no window to walk (ui_shots has no gtest).
      if (!QTest::qWaitForWindowExposed(window.get())) window.reset();
    }
  }
  ~Walk() {
    if (panel) panel->close();
    panelRoot.reset();
    window.reset();
    AppState::setShared(nullptr);
  }

  QQuickItem* item(const char* name) const {
    return window ? findItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
  }
  // The first item named `name` in any shown window, overlay included.
  static QQuickItem* shown(const QString& name) {
    for (QQuickItem* i : shownItems()) {
      if (i->objectName() == name) return i;
    }
    return nullptr;
  }

  // The shell names each page after its tab.
  QQuickItem* cleanView() const {
    QQuickItem* view = item("page_clean");
    return view ? view : item("cleanView");
  }
  bool closeSheets() {
    state.setShowSettings(false);
    state.setShowAITools(false);
    state.setShowExclusions(false);
    state.setShowSafetyLab(false);
    if (QQuickItem* view = cleanView()) view->setProperty("showReport", false);
    Updater::shared().dismissResult();
    settle(400);
    return true;
  }
  bool tab(const char* name) {
    closeSheets();
    state.setTabName(QString::fromLatin1(name));
    settle(400);
    return state.tabName() == QLatin1String(name);
  }
  bool settingsSection(const char* key) {
    state.setShowSettings(true);
    settle(400);
    QQuickItem* ctl = shown(QStringLiteral("settingsView"));
    QObject* controller = ctl ? ctl->findChild<QObject*>(QStringLiteral("settingsController")) : nullptr;
    if (controller == nullptr) return false;
    controller->setProperty("section", QVariant::fromValue(*SettingsController::sectionFromRawValue(QString::fromUtf8(key))));
    settle(300);
    return true;
  }
  bool softwareSubTab(int index) {
    if (!tab("software")) return false;
    state.software()->setProperty("softwareSubTab", index);
    settle(400);
    return state.software()->property("softwareSubTab").toInt() == index;
  }
  bool cleanPhase(CleanState::ScanPhase phase, int ms) {
    return QTest::qWaitFor([&] { return state.clean()->phase() == phase; }, ms);
  }
  // The menu-bar panel in its own window, over scripted healthy readings.
  bool openPanel() {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/PanelWindow.qml")));
    panelRoot.reset(component.create());
    panel = qobject_cast<QQuickWindow*>(panelRoot.get());
    if (panel == nullptr) return false;
    auto* view = panel->findChild<QQuickItem*>(QStringLiteral("menuBarPanel"));
    if (view == nullptr) return false;
    monitor.publish(status_test::healthyMachine());
    view->setProperty("monitor", QVariant::fromValue(monitor.monitor.get()));
    panel->show();
    settle(600);
    return true;
  }

  // The places every interface-wide test visits, in order.
  std::vector<Stop> stops() {
    return {
        {"clean idle", [this] { return tab("clean"); }},
        {"clean scanning", [this] { state.clean()->startScan(); return true; }},
        {"clean results",
         [this] {
           if (!cleanPhase(CleanState::ScanPhase::results, 60000)) return false;
           for (const CleanState::CleanCategory& c : state.clean()->categories()) {
             if (!c.items.isEmpty()) {
               state.clean()->setExpandedCategory(c.id);
               break;
             }
           }
           settle(500);
           return true;
         }},
        {"exclusions sheet", [this] { state.setShowExclusions(true); settle(400); return true; }},
        {"clean done",
         [this] {
           closeSheets();
           // Nothing that cannot be undone starts ticked: the walk ticks
           // everything so the run has work and reaches its done screen.
           if (state.clean()->selectedCount() == 0) state.clean()->setAllSelected(true);
           state.clean()->runClean();
           return cleanPhase(CleanState::ScanPhase::done, 60000);
         }},
        {"clean report",
         [this] {
           QQuickItem* view = cleanView();
           if (view == nullptr) return false;
           view->setProperty("showReport", true);
           return QTest::qWaitFor([] { return shown(QStringLiteral("trashReport")) != nullptr; }, 3000);
         }},
        {"software uninstall", [this] { return softwareSubTab(0); }},
        {"software nothing matches",
         [this] {
           state.software()->setProperty("appSearch", QStringLiteral("no application is called this"));
           settle(300);
           return true;
         }},
        {"software updates",
         [this] {
           state.software()->setProperty("appSearch", QString());
           return softwareSubTab(1);
         }},
        {"software startup", [this] { return softwareSubTab(2); }},
        {"optimize", [this] { return tab("optimize"); }},
        {"analyze", [this] { return tab("analyze"); }},
        {"status", [this] { return tab("status"); }},
        {"AI tools sheet", [this] { closeSheets(); state.setShowAITools(true); settle(500); return true; }},
        {"settings general", [this] { closeSheets(); return settingsSection("通用"); }},
        {"settings clean", [this] { return settingsSection("清理"); }},
        {"settings reminders", [this] { return settingsSection("提醒"); }},
        {"settings permissions", [this] { return settingsSection("权限"); }},
        {"settings about", [this] { return settingsSection("关于"); }},
        {"safety lab",
         [this] {
           closeSheets();
           state.setShowSafetyLab(true);
           settle(400);
           return true;
         }},
        {"update dialog",
         [this] {
           closeSheets();
           // Without a feed the check answers at once that this build has
           // no in-app updates.
           Updater::shared().checkForUpdates();
           settle(400);
           return shown(QStringLiteral("updateTitle")) != nullptr;
         }},
        {"panel", [this] { closeSheets(); return openPanel(); }},
    };
  }

  CleanFixture fixture;
  AppState state;
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
  status_test::FakeMonitor monitor;
  std::unique_ptr<QObject> panelRoot;
  QQuickWindow* panel = nullptr;
};

}  // namespace ui_test

#endif  // VESK_TESTS_APP_UI_UI_WALK_H_
