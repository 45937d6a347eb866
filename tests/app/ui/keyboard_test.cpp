// The interface by keyboard alone, one table per page and sheet: each lists
// the place's actions; Tab from the place's start reaches every one, the
// focus shows in the rendered pixels (the focus ring), and Space or Return
// acts. Sheets keep the focus inside and close on Escape.
#include <QAccessible>
#include <QImage>
#include <QSettings>
#include <QSGRendererInterface>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui_walk.h"

namespace {

using ui_test::Walk;

// One action of a place: the object name of the control (or of an item it
// sits in), the key that works it and what shows that it acted. Without a
// check the key is not pressed: the action would leave the place (a hold to
// confirm, a run).
struct Action {
  const char* name;
  Qt::Key key = Qt::Key_Space;
  std::function<bool(Walk&)> acted = nullptr;
};

struct Place {
  const char* name;
  std::function<bool(Walk&)> reach;
  std::vector<Action> actions;
  bool sheet = false;
};

QQuickWindow* focusWindow(Walk& walk) { return walk.panel != nullptr ? walk.panel : walk.window.get(); }

// The named control the focused item belongs to: the item itself or one of
// its near ancestors.
QString focusedName(Walk& walk) {
  QQuickItem* item = focusWindow(walk)->activeFocusItem();
  for (int up = 0; item != nullptr && up < 3; ++up, item = item->parentItem()) {
    if (!item->objectName().isEmpty()) return item->objectName();
  }
  return {};
}

// A name ending in "*" stands for every name that starts with the rest.
bool named(const QString& name, const char* wanted) {
  const QString w = QString::fromUtf8(wanted);
  return w.endsWith(u'*') ? name.startsWith(w.chopped(1)) : name == w;
}

QRect sceneRect(QQuickItem* item) {
  const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return r.toAlignedRect().adjusted(-5, -5, 5, 5);
}

bool differs(const QImage& a, const QImage& b, const QRect& area) {
  const QRect clipped = area.intersected(a.rect()).intersected(b.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return true;
    }
  }
  return false;
}

void press(QQuickWindow* window, Qt::Key key) {
  QTest::keyClick(window, key);
  ui_test::settle(150);
}

// Tabs from the place's start until `name` has the focus; false after a
// whole round without it.
bool tabTo(Walk& walk, const char* name) {
  QQuickWindow* window = focusWindow(walk);
  for (int i = 0; i < 160; ++i) {
    if (named(focusedName(walk), name)) return true;
    QTest::keyClick(window, Qt::Key_Tab);
    QCoreApplication::processEvents();
  }
  return false;
}

void checkPlace(Walk& walk, const Place& place) {
  for (const Action& action : place.actions) {
    SCOPED_TRACE(std::string(place.name) + " / " + action.name);
    ASSERT_TRUE(place.reach(walk)) << "the place could not be reached";
    QQuickWindow* window = focusWindow(walk);
    window->requestActivate();
    ui_test::settle(100);
    ASSERT_TRUE(tabTo(walk, action.name)) << "Tab never reaches it";
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    const QRect area = sceneRect(focused);
    ui_test::settle(120);
    const QImage withFocus = window->grabWindow();
    focused->setFocus(false);
    window->contentItem()->forceActiveFocus();
    ui_test::settle(120);
    const QImage without = window->grabWindow();
    EXPECT_TRUE(differs(withFocus, without, area)) << "no visible focus";
    if (!action.acted) continue;
    focused->forceActiveFocus(Qt::TabFocusReason);
    ui_test::settle(50);
    press(window, action.key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return action.acted(walk); }, 3000)) << "the key did not act";
  }
}

class Keyboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
    walk = new Walk;
  }
  static void TearDownTestSuite() {
    delete walk;
    walk = nullptr;
    QSettings().remove(QStringLiteral("vesk.language"));
  }
  static bool cleanResults() {
    walk->closeSheets();
    walk->state.setTabName(QStringLiteral("clean"));
    if (walk->state.clean()->phase() != CleanState::ScanPhase::Results) {
      walk->state.clean()->startScan();
      if (!walk->cleanPhase(CleanState::ScanPhase::Results, 60000)) return false;
    }
    ui_test::settle(300);
    return true;
  }
  static inline Walk* walk = nullptr;
};

TEST_F(Keyboard, CleanResults) {
  ASSERT_NE(walk->window, nullptr);
  auto& clean = *walk->state.clean();
  const Place place{
      "clean results",
      [](Walk&) { return cleanResults(); },
      {
          {"pickNone", Qt::Key_Space, [&](Walk&) { return clean.selection()->selectedCount() == 0; }},
          {"pickAll", Qt::Key_Return, [&](Walk&) { return clean.selection()->selectedCount() > 0; }},
          {"categoryToggle", Qt::Key_Space, [&](Walk&) { return clean.expandedCategory().has_value(); }},
          {"categoryBox"},
          {"taskRow"},
          {"aiToolsEntry", Qt::Key_Return, [](Walk& w) { return w.state.showAITools(); }},
          {"cleanButton"},
          {"rescanButton"},
          {"tab_status"},
          {"settingsButton"},
      }};
  checkPlace(*walk, place);
}

TEST_F(Keyboard, CleanCategoryRows) {
  auto& clean = *walk->state.clean();
  // The expanded category's figures.
  const auto figures = [&]() -> CleanSelectionState::CategoryFigures {
    const QList<CleanState::CleanCategory>& list = clean.categories();
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (clean.expandedCategory() == list[i].id) return clean.selection()->figures(i);
    }
    return {};
  };
  const auto expanded = [&](Walk& w) {
    if (!cleanResults()) return false;
    for (const CleanState::CleanCategory& c : clean.categories()) {
      if (c.items.size() > 1) {
        clean.setExpandedCategory(c.id);
        break;
      }
    }
    ui_test::settle(400);
    return clean.expandedCategory().has_value() && w.item("taskRow") != nullptr;
  };
  const Place place{"clean category",
                    expanded,
                    {
                        {"selectNoneButton", Qt::Key_Space, [&](Walk&) { return figures().picked == 0; }},
                        {"selectAllButton", Qt::Key_Return, [&](Walk&) { return figures().picked > 0; }},
                        {"taskRow", Qt::Key_Space,
                         [&](Walk&) {
                           const CleanSelectionState::CategoryFigures f = figures();
                           return f.picked < f.unlocked;
                         }},
                    }};
  checkPlace(*walk, place);
}

TEST_F(Keyboard, Software) {
  auto* sw = walk->state.software();
  const Place uninstall{"software",
                        [](Walk& w) { return w.softwareSubTab(0); },
                        {
                            {"subTabs", Qt::Key_Right,
                             [sw](Walk&) { return sw->property("softwareSubTab").toInt() == 1; }},
                            {"search"},
                            {"sortButton"},
                            {"chip:*"},
                        }};
  checkPlace(*walk, uninstall);
  // The application rows, when this machine lists any: picking one by
  // keyboard enables the scan and the uninstall, which Tab then reaches.
  bool anyApp = false;
  for (QQuickItem* i : ui_test::shownItems()) anyApp = anyApp || i->objectName().startsWith(QStringLiteral("appRow:"));
  if (anyApp) {
    const Place rows{"software apps",
                     [](Walk& w) { return w.softwareSubTab(0); },
                     {
                         {"appRow:*", Qt::Key_Space, [](Walk& w) { return w.item("scanButton")->isEnabled(); }},
                         {"scanButton"},
                         {"uninstallButton"},
                     }};
    checkPlace(*walk, rows);
  }
  // Checking for updates needs applications with an update source; the
  // fixture has none, so that button is disabled and rightly no stop.
  // The updates tab offers Homebrew's check only where brew is installed and
  // the feed check only in a build with a feed: a test machine has neither,
  // and a control that cannot work is not offered, so nothing there takes
  // the focus.
  const Place startup{"software startup", [](Walk& w) { return w.softwareSubTab(2); }, {{"refreshButton"}}};
  checkPlace(*walk, startup);
}

TEST_F(Keyboard, Optimize) {
  const Place place{"optimize",
                    [](Walk& w) { return w.tab("optimize"); },
                    {
                        {"pickClear", Qt::Key_Space,
                         [](Walk& w) { return w.item("holdButton") && !w.item("holdButton")->isEnabled(); }},
                        {"pickNoAuth"},
                        {"pickAll", Qt::Key_Return,
                         [](Walk& w) { return w.item("holdButton") && w.item("holdButton")->isEnabled(); }},
                        {"runButton"},
                        {"holdButton"},
                    }};
  checkPlace(*walk, place);
}

// A control that takes the focus below or above the visible part of a
// scrolling page scrolls into view, whole.
TEST_F(Keyboard, FocusScrollsIntoView) {
  ASSERT_TRUE(walk->tab("optimize"));
  QQuickWindow* window = walk->window.get();
  window->requestActivate();
  int cards = 0;
  for (int i = 0; i < 120; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    ui_test::settle(30);
    QQuickItem* focused = window->activeFocusItem();
    if (focused == nullptr || !focused->objectName().startsWith(QStringLiteral("card:"))) continue;
    ++cards;
    QQuickItem* scroller = focused->parentItem();
    while (scroller != nullptr && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
    ASSERT_NE(scroller, nullptr);
    const QRectF view = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    const QRectF card = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
    EXPECT_TRUE(view.contains(card)) << focused->objectName().toStdString() << " outside the view";
  }
  EXPECT_GT(cards, 8);  // enough cards to need scrolling at this window size
}

TEST_F(Keyboard, Status) {
  const Place place{"status",
                    [](Walk& w) { return w.tab("status"); },
                    {
                        {"sort_memory", Qt::Key_Space,
                         [](Walk& w) { return w.item("sort_memory")->property("current").toBool(); }},
                        {"sort_cpu", Qt::Key_Return,
                         [](Walk& w) { return w.item("sort_cpu")->property("current").toBool(); }},
                    }};
  checkPlace(*walk, place);
}

QObject* settingsController() {
  QQuickItem* view = Walk::shown(QStringLiteral("settingsView"));
  return view ? view->findChild<QObject*>(QStringLiteral("settingsController")) : nullptr;
}

TEST_F(Keyboard, SettingsSheet) {
  const Place place{"settings",
                    [](Walk& w) {
                      w.closeSheets();
                      if (!w.settingsSection("通用")) return false;
                      return true;
                    },
                    {
                        {"sectionButton", Qt::Key_Space,
                         [](Walk&) {
                           return settingsController()->property("section").value<SettingsController::Section>() ==
                                  SettingsController::Section::General;
                         }},
                        {"launchToggle"},
                        {"hotkeyButton", Qt::Key_Space,
                         [](Walk&) { return settingsController()->property("recordingHotkey").toBool(); }},
                        {"languagePicker"},
                        {"sheetClose", Qt::Key_Return, [](Walk& w) { return !w.state.showSettings(); }},
                    },
                    true};
  checkPlace(*walk, place);
}

TEST_F(Keyboard, SafetyLabSheet) {
  const Place place{"safety lab",
                    [](Walk& w) {
                      w.closeSheets();
                      w.state.setShowSafetyLab(true);
                      ui_test::settle(400);
                      return true;
                    },
                    {
                        {"probeField"},
                        {"probeButton"},
                        {"sample_0", Qt::Key_Space, [](Walk& w) { return !w.state.probePath().isEmpty(); }},
                        {"sheetClose", Qt::Key_Return, [](Walk& w) { return !w.state.showSafetyLab(); }},
                    },
                    true};
  checkPlace(*walk, place);
}

TEST_F(Keyboard, AIToolsAndExclusionsSheets) {
  const Place ai{"AI tools",
                 [](Walk& w) {
                   w.closeSheets();
                   w.state.setShowAITools(true);
                   ui_test::settle(500);
                   return true;
                 },
                 {{"rescan"}, {"sheetClose", Qt::Key_Space, [](Walk& w) { return !w.state.showAITools(); }}},
                 true};
  checkPlace(*walk, ai);
  const Place exclusions{"exclusions",
                         [](Walk& w) {
                           w.closeSheets();
                           w.state.setShowExclusions(true);
                           ui_test::settle(400);
                           return true;
                         },
                         {{"sheetClose", Qt::Key_Return, [](Walk& w) { return !w.state.showExclusions(); }}},
                         true};
  checkPlace(*walk, exclusions);
}

// Tab inside an open sheet never leaves it, and Escape closes it.
TEST_F(Keyboard, SheetsKeepTheFocusAndCloseOnEscape) {
  struct Sheet {
    const char* view;
    std::function<void(bool)> show;
    std::function<bool()> shown;
  } sheets[] = {
      {"settingsView", [](bool on) { walk->state.setShowSettings(on); }, [] { return walk->state.showSettings(); }},
      {"safetyLabView", [](bool on) { walk->state.setShowSafetyLab(on); }, [] { return walk->state.showSafetyLab(); }},
      {"aiToolsSheet", [](bool on) { walk->state.setShowAITools(on); }, [] { return walk->state.showAITools(); }},
      {"updateTitle",
       [](bool on) { on ? Updater::shared().checkForUpdates() : Updater::shared().dismissResult(); },
       [] { return !Updater::shared().resultKind().isEmpty(); }},
  };
  walk->tab("clean");
  QQuickWindow* window = walk->window.get();
  for (const Sheet& sheet : sheets) {
    SCOPED_TRACE(sheet.view);
    sheet.show(true);
    ui_test::settle(400);
    QQuickItem* view = Walk::shown(QString::fromLatin1(sheet.view));
    ASSERT_NE(view, nullptr);
    QQuickItem* popupItem = view;
    while (popupItem->parentItem() && !popupItem->parentItem()->inherits("QQuickOverlay")) popupItem = popupItem->parentItem();
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      QQuickItem* focused = window->activeFocusItem();
      ASSERT_NE(focused, nullptr);
      EXPECT_TRUE(popupItem->isAncestorOf(focused) || focused == popupItem)
          << "Tab left the sheet for " << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    }
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.shown(); }, 2000));
  }
}

// Whatever takes a click anywhere (a mouse area or a tap handler) belongs
// to a Tab stop: the item itself or one of its near ancestors. A mouse area
// for the right button alone opens a menu the row's own stop opens too.
// A page tab of a tab list: the chosen tab is the list's one Tab stop, the
// others are reached from it by the arrow keys.
bool pageTab(QQuickItem* item) {
  for (QObject* child : item->children()) {
    if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0 &&
        child->property("role").toInt() == QAccessible::PageTab)
      return true;
  }
  return false;
}

bool tabStop(QQuickItem* item) {
  for (int up = 0; item != nullptr && up < 4; ++up, item = item->parentItem()) {
    if (item->activeFocusOnTab() || pageTab(item)) return true;
    const QVariant policy = item->property("focusPolicy");
    if (policy.isValid() && (policy.toInt() & Qt::TabFocus)) return true;
  }
  return false;
}

QStringList clickablesWithoutStop() {
  QStringList out;
  for (QQuickItem* item : ui_test::shownItems()) {
    if (!item->isEnabled()) continue;
    bool clickable = false;
    if (item->inherits("QQuickMouseArea")) {
      const int buttons = item->property("acceptedButtons").toInt();
      clickable = item->property("enabled").toBool() && (buttons & Qt::LeftButton);
      if (clickable && !tabStop(item->parentItem())) {
        out << QStringLiteral("mouse area in %1 %2").arg(QString::fromLatin1(item->parentItem()->metaObject()->className()),
                                                        item->parentItem()->objectName());
      }
      continue;
    }
    for (QObject* child : item->children()) {
      if (!child->inherits("QQuickTapHandler") || !child->property("enabled").toBool()) continue;
      clickable = true;
    }
    if (clickable && !tabStop(item)) {
      out << QStringLiteral("tap handler in %1 %2").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName());
    }
  }
  out.removeDuplicates();
  return out;
}

TEST_F(Keyboard, EverythingClickableIsATabStop) {
  for (const ui_test::Stop& stop : walk->stops()) {
    ASSERT_TRUE(stop.reach()) << stop.name;
    const QStringList missing = clickablesWithoutStop();
    EXPECT_TRUE(missing.isEmpty()) << stop.name << ": " << missing.join(QStringLiteral(" | ")).toStdString();
  }
}

TEST_F(Keyboard, Panel) {
  const Place place{"panel",
                    [](Walk& w) { return w.panel != nullptr || w.openPanel(); },
                    {
                        {"awakeToggle"},
                        {"cleanScreenToggle"},
                        {"openMainButton"},
                        {"cleanNowButton"},
                    }};
  checkPlace(*walk, place);
}

}  // namespace
