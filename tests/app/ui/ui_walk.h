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
#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "AppState.h"
#include "analyze/AnalyzeState.h"
#include "clean/CleanState.h"
#include "clean_page_fixture.h"
#include "fake_monitor.h"
#include "quick_window.h"
#include "services/InstalledAppsSource.h"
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

// The fixture home holds no applications; the answer is held back a moment
// as a machine's own inventory is, so that the clean scan stays in its
// scanning state long enough to be seen (the fixture scans in a blink).
struct HeldBackApps : InstalledAppsSource {
  void whenInstalledAppsLoaded(QObject* receiver, Ready ready) override {
    QTimer::singleShot(1500, receiver, [ready = std::move(ready)] { ready({}); });
  }
};

// The main window over the fixture home, with the clean flow's services.
class Walk {
 public:
  Walk() {
    AppState::setShared(&state);
    window.reset(vesk::testing::createMainWindow(engine));
    if (window) {
      // The clean page would scan by itself a moment after it shows: held,
      // the walk finds it idle and starts the scan itself.
      QQuickItem* view = cleanView();
      QObject* autoScan = view ? view->findChild<QObject*>(QStringLiteral("autoScanTimer")) : nullptr;
      if (autoScan != nullptr) QMetaObject::invokeMethod(autoScan, "stop");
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

  // A dialog of the main window (a popup, not an item) that is open.
  bool dialogOpen(const char* name) const {
    QObject* dialog = window ? window->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    return dialog != nullptr && dialog->property("opened").toBool();
  }

  // The shell names each page after its tab.
  QQuickItem* cleanView() const {
    QQuickItem* view = item("page_clean");
    return view ? view : item("cleanView");
  }
  // The analyze page's controller, while the analyze tab shows.
  QObject* analyzePage() const {
    QQuickItem* view = item("page_analyze");
    if (view == nullptr) view = item("analyzeView");
    return view ? view->property("page").value<QObject*>() : nullptr;
  }
  bool closeSheets() {
    if (QObject* page = analyzePage()) {
      QMetaObject::invokeMethod(page, "closeCleanable");
      QMetaObject::invokeMethod(page, "cancelTrash");
      QMetaObject::invokeMethod(page, "dismissError");
    }
    state.clean()->run()->setNotice(std::nullopt);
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
        // Idle on a fresh walk (the page's own scan is held); a walk that
        // scanned before shows its last results here.
        {"clean idle", [this] { return tab("clean"); }},
        {"clean scanning",
         [this] {
           state.clean()->startScan();
           if (!cleanPhase(CleanState::ScanPhase::Scanning, 10000)) return false;
           settle(500);  // the scanning view fades in
           return state.clean()->phase() == CleanState::ScanPhase::Scanning;
         }},
        {"clean results",
         [this] {
           if (!cleanPhase(CleanState::ScanPhase::Results, 60000)) return false;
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
           if (state.clean()->selection()->selectedCount() == 0) state.clean()->selection()->setAllSelected(true);
           state.clean()->runClean();
           return cleanPhase(CleanState::ScanPhase::Done, 60000);
         }},
        {"clean report",
         [this] {
           QQuickItem* view = cleanView();
           if (view == nullptr) return false;
           view->setProperty("showReport", true);
           return QTest::qWaitFor([] { return shown(QStringLiteral("trashReport")) != nullptr; }, 3000);
         }},
        {"clean notice",
         [this] {
           closeSheets();
           state.clean()->run()->setNotice(QStringLiteral("没有可清理的项目：选中的条目可能正在使用，或已被安全规则跳过。"));
           return QTest::qWaitFor([this] { return dialogOpen("noticeAlert"); }, 3000);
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
        {"analyze",
         [this] {
           if (!tab("analyze")) return false;
           // The map and the list once the folder is read.
           return QTest::qWaitFor(
               [this] {
                 QQuickItem* map = item("treemap");
                 return map != nullptr && map->property("tileCount").toInt() > 0;
               },
               60000);
         }},
        {"analyze largest files",
         [this] {
           QObject* page = analyzePage();
           if (page == nullptr) return false;
           page->setProperty("subTab", QVariant::fromValue(AnalyzeState::AnalyzeSubTab::Largest));
           settle(300);
           return true;
         }},
        {"analyze trash alert",
         [this] {
           QObject* page = analyzePage();
           auto* largest = page ? page->property("largest").value<QAbstractItemModel*>() : nullptr;
           if (largest == nullptr) return false;
           // The disk's top holds folders only: the fixture home has files.
           if (largest->rowCount() == 0) {
             QMetaObject::invokeMethod(page, "drillInto", Q_ARG(QString, fixture.home()));
             if (!QTest::qWaitFor([largest] { return largest->rowCount() > 0; }, 30000)) return false;
           }
           const int pathRole = largest->roleNames().key("path", -1);
           QMetaObject::invokeMethod(page, "askTrash", Q_ARG(QString, largest->index(0, 0).data(pathRole).toString()));
           return QTest::qWaitFor([this] { return dialogOpen("trashConfirm"); }, 3000);
         }},
        {"analyze error alert",
         [this] {
           closeSheets();
           // The engine's own refusal, as the page passes it on.
           emit state.analyze()->removalFailed(QStringLiteral("安全闸拦下了该文件：受保护的系统路径：/usr"));
           return QTest::qWaitFor([this] { return dialogOpen("trashError"); }, 3000);
         }},
        {"cleanable sheet",
         [this] {
           closeSheets();
           QObject* page = analyzePage();
           if (page == nullptr) return false;
           page->setProperty("subTab", QVariant::fromValue(AnalyzeState::AnalyzeSubTab::Directory));
           // The clean results the sheet lists come from the clean scan.
           if (!QTest::qWaitFor([page] { return page->property("cleanableCount").toInt() > 0; }, 60000)) return false;
           QMetaObject::invokeMethod(page, "openCleanable");
           return QTest::qWaitFor([] { return shown(QStringLiteral("cleanableSheet")) != nullptr; }, 3000);
         }},
        {"status", [this] { return tab("status"); }},
        {"AI tools sheet", [this] { closeSheets(); state.setShowAITools(true); settle(500); return true; }},
        {"settings general", [this] { closeSheets(); return settingsSection("通用"); }},
        {"settings clean", [this] { return settingsSection("清理"); }},
        {"settings reminders", [this] { return settingsSection("提醒"); }},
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
  HeldBackApps heldBackApps;
  AppState state{[this] {
    AppState::Services s = AppState::systemServices();
    fixture.adjust(s.clean);
    s.clean.installedApps = &heldBackApps;
    return s;
  }()};
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
  status_test::FakeMonitor monitor;
  std::unique_ptr<QObject> panelRoot;
  QQuickWindow* panel = nullptr;
};

}  // namespace ui_test

#endif  // VESK_TESTS_APP_UI_UI_WALK_H_
