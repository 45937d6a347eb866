// The main window's root view, offscreen: the tab chosen by VESK_TAB, the
// index stop on tab changes, the rebuild on a language change, the sheets
// and the panel window.
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <QSettings>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "AppState.h"
#include "monitor/StatusFormat.h"
#include "VeskApp.h"
#include "clean/CleanState.h"
#include "services/TrashService.h"
#include "software/SoftwareState.h"
#include "fake_engine.h"

namespace {

class RootViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    QSettings().setValue("vesk.language", "zh-Hans");
    for (const char* v : {"VESK_TAB", "VESK_SHEET", "VESK_PANEL", "VESK_START_TAB"}) qunsetenv(v);
  }
  void TearDown() override {
    window.reset();
    engine.reset();
    AppState::setShared(nullptr);
    state.reset();
    QSettings().clear();
    for (const char* v : {"VESK_TAB", "VESK_SHEET", "VESK_PANEL"}) qunsetenv(v);
  }

  // Makes the state and the main window, without waiting for a frame.
  void create() {
    state = std::make_unique<AppState>();
    AppState::setShared(state.get());
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/Main.qml")));
    QObject* object = component.create();
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    ASSERT_NE(window, nullptr);
  }

  void load() {
    ASSERT_NO_FATAL_FAILURE(create());
    settle();
  }

  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // Items made by repeaters and loaders are not always QObject children of
  // their visual parent, so the search walks the item tree.
  static QQuickItem* find(QQuickItem* from, const QString& name) {
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems()) {
      if (QQuickItem* hit = find(child, name)) return hit;
    }
    return nullptr;
  }
  QQuickItem* item(const char* name) const { return find(window->contentItem(), QString::fromLatin1(name)); }
  QObject* sheet(const char* name) const {
    QQuickItem* sheets = item("sheets");
    if (sheets == nullptr) return nullptr;
    QQmlListReference list(sheets, "sheetList");
    for (qsizetype i = 0; i < list.count(); ++i) {
      if (list.at(i)->objectName() == QLatin1String(name)) return list.at(i);
    }
    return nullptr;
  }
  QString shownPage() const {
    QQuickItem* host = item("pageContent");
    return host ? host->property("currentTab").toString() : QString();
  }

  UseFakeEngine fake;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QQmlApplicationEngine> engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(RootViewTest, StartsOnTheTabNamedByVeskTab) {
  qputenv("VESK_TAB", "status");
  load();
  EXPECT_EQ(state->tab(), RizovaRizer::Tab::status);
  EXPECT_EQ(shownPage(), "status");
  // The change from the start tab is a tab change: the monitor hears that the
  // status page is visible, and the index is let go.
  EXPECT_TRUE(state->monitor()->statusPageVisible());
  EXPECT_TRUE(state->monitor()->started());
  EXPECT_EQ(FakeEngine::indexStops, 1);
  // The smallest window fits a 1366x768 laptop under a desktop panel (32)
  // and a title bar (37), and never asks more than the screen has free.
  EXPECT_LE(window->minimumWidth(), 900);
  EXPECT_LE(window->minimumHeight() + 32 + 37, 768);
  const QRect free = window->screen()->availableGeometry();
  EXPECT_LE(window->minimumWidth(), free.width());
  EXPECT_LE(window->minimumHeight(), free.height());
  EXPECT_GE(window->minimumHeight(), 400);
}

TEST_F(RootViewTest, UnknownTabNamesAreIgnored) {
  for (const char* value : {"Status", "settings", ""}) {
    qputenv("VESK_TAB", value);
    load();
    EXPECT_EQ(state->tab(), RizovaRizer::Tab::clean) << value;
    EXPECT_EQ(shownPage(), "clean");
    EXPECT_EQ(FakeEngine::indexStops, 0) << "first showing stops nothing";
    EXPECT_FALSE(state->showSettings());
    TearDown();
    SetUp();
  }
}

TEST_F(RootViewTest, TabChangesStopTheIndexUnlessAnalyze) {
  load();
  struct Step {
    RizovaRizer::Tab to;
    int stops;  // total so far
  } steps[] = {
      {RizovaRizer::Tab::analyze, 0},   // clean -> analyze: kept
      {RizovaRizer::Tab::clean, 1},     // analyze -> clean
      {RizovaRizer::Tab::software, 2},  // between two other tabs too
      {RizovaRizer::Tab::software, 2},  // no change, no work
      {RizovaRizer::Tab::status, 3},
  };
  for (const Step& s : steps) {
    state->setTab(s.to);
    settle();
    EXPECT_EQ(FakeEngine::indexStops, s.stops) << RizovaRizer::rawValue(s.to).toStdString();
    EXPECT_EQ(shownPage(), RizovaRizer::rawValue(s.to));
  }
  EXPECT_TRUE(state->monitor()->statusPageVisible());
  state->setTab(RizovaRizer::Tab::clean);
  EXPECT_FALSE(state->monitor()->statusPageVisible());
}

TEST_F(RootViewTest, PressingATabSelectsIt) {
  load();
  QQuickItem* button = item("tab_optimize");
  ASSERT_NE(button, nullptr);
  const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
  EXPECT_EQ(state->tab(), RizovaRizer::Tab::optimize);
  QSignalSpy spy(state.get(), &AppState::tabChanged);
  QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
  EXPECT_EQ(spy.count(), 0);  // the selected tab again: nothing
}

TEST_F(RootViewTest, LanguageChangeRebuildsTheContentAndKeepsTheTab) {
  load();
  state->setTab(RizovaRizer::Tab::software);
  settle();
  QQuickItem* before = item("rootView");
  ASSERT_NE(before, nullptr);
  QPointer<QQuickItem> watch(before);
  auto label = [&] {
    QQuickItem* button = item("tab_software");
    for (QQuickItem* child : button->childItems()) {
      const QVariant text = child->property("text");
      if (text.isValid()) return text.toString();
    }
    return QString();
  };
  EXPECT_EQ(label(), "软件");
  const int startsBefore = state->monitor()->startCalls();

  state->setLanguage(L10n::Language::en);
  settle();
  EXPECT_TRUE(watch.isNull()) << "the old root view is gone";
  ASSERT_NE(item("rootView"), nullptr);
  EXPECT_EQ(state->tab(), RizovaRizer::Tab::software);
  EXPECT_EQ(shownPage(), "software");
  EXPECT_EQ(label(), "Software");
  EXPECT_EQ(state->monitor()->startCalls(), startsBefore + 1);  // start-up work ran again
}

TEST_F(RootViewTest, SheetsFollowTheirFlags) {
  qputenv("VESK_SHEET", "exclusions");
  load();
  EXPECT_TRUE(state->showExclusions());
  QObject* exclusions = sheet("sheet_exclusions");
  ASSERT_NE(exclusions, nullptr);
  EXPECT_TRUE(exclusions->property("visible").toBool());
  QMetaObject::invokeMethod(exclusions, "close");  // what Escape does
  settle();
  EXPECT_FALSE(state->showExclusions());

  state->setShowSafetyLab(true);
  settle();
  QObject* lab = sheet("sheet_safetylab");
  ASSERT_NE(lab, nullptr);
  EXPECT_TRUE(lab->property("visible").toBool());
  EXPECT_EQ(lab->property("width").toInt(), 560);
  EXPECT_EQ(lab->property("height").toInt(), 520);
}

// The start builds what the first page shows and nothing it hides: the
// sheets and the clean page's report and notice come once the first frame is
// on screen, or at once when one is asked for before that.
TEST_F(RootViewTest, TheStartBuildsNothingItDoesNotShow) {
  ASSERT_NO_FATAL_FAILURE(create());
  const auto built = [this](const char* name) { return window->findChild<QObject*>(QString::fromLatin1(name)) != nullptr; };

  QQuickItem* page = item("page_clean");
  ASSERT_NE(page, nullptr);
  EXPECT_NE(item("idleState"), nullptr);
  for (const char* hidden : {"sheets", "sheet_settings", "sheet_report", "noticeAlert"}) {
    EXPECT_FALSE(built(hidden)) << hidden << " is built before the first frame";
  }

  // Asked for before the first frame: there at once.
  page->setProperty("showReport", true);
  EXPECT_TRUE(built("sheet_report"));
  EXPECT_TRUE(built("noticeAlert"));
  page->setProperty("showReport", false);
  state->setShowSettings(true);
  EXPECT_TRUE(built("sheet_settings"));
  state->setShowSettings(false);

  // Otherwise built over the frames after the first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return built("sheets") && built("sheet_safetylab"); }, 20000));
}

TEST_F(RootViewTest, SheetsFitTheWindowAndScrollWhatDoesNotFit) {
  load();
  QQmlComponent component(engine.get());
  component.setData(R"(
    import QtQuick
    import Vesk.App
    Window {
      width: 1020; height: 720; visible: true
      property var tall: tallSheet
      property var small: smallSheet
      SheetPopup {
        id: tallSheet
        shown: true
        content: Component { Rectangle { implicitWidth: 1400; implicitHeight: 2000; color: "red" } }
      }
      SheetPopup {
        id: smallSheet
        content: Component { Item { implicitWidth: 300; implicitHeight: 200 } }
      }
    })", QUrl());
  std::unique_ptr<QQuickWindow> host(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(host, nullptr) << component.errorString().toStdString();
  settle();
  QObject* tall = host->property("tall").value<QObject*>();
  QObject* small = host->property("small").value<QObject*>();
  ASSERT_NE(tall, nullptr);
  EXPECT_LE(tall->property("width").toDouble(), 1020 - 2 * 24);
  EXPECT_LE(tall->property("height").toDouble(), 720 - 2 * 24);

  auto* scroller = qobject_cast<QQuickItem*>(tall->property("contentItem").value<QObject*>());
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->property("contentHeight").toDouble(), 2000);
  const QPointF centre = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
  QWheelEvent wheel(centre, host->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -360), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(host.get(), &wheel);
  // The wheel flicks: the content moves over the next frames.
  EXPECT_TRUE(QTest::qWaitFor([&] { return scroller->property("contentY").toDouble() > 0; }, 2000))
      << "the rest of the content is reachable";

  tall->setProperty("shown", false);
  small->setProperty("shown", true);
  settle();
  EXPECT_EQ(small->property("width").toDouble(), 300);  // what fits keeps its own size
  EXPECT_EQ(small->property("height").toDouble(), 200);
}

TEST_F(RootViewTest, SettingsCommandOpensTheSheetOnce) {
  load();
  QSignalSpy spy(state.get(), &AppState::showSettingsChanged);
  state->openSettings();
  state->openSettings();
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(state->showSettings());
}

TEST(VeskAppScenes, PanelWindowAndTrayIcon) {
  QSettings().clear();
  qputenv("VESK_PANEL", "1");
  {
    VeskApp app;
    app.start();
    ASSERT_NE(app.mainWindow(), nullptr);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QQuickWindow* panel = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->title() == L10n::t(QStringLiteral("菜单栏面板")) && w->isVisible()) panel = qobject_cast<QQuickWindow*>(w);
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 360);
    // As tall as the panel's content: no empty band below its cards.
    auto* content = panel->findChild<QQuickItem*>(QStringLiteral("menuBarPanel"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(panel->height(), qRound(content->implicitHeight()));
    EXPECT_LT(panel->height(), 680);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(app.state().monitor()->menuPanelVisible());  // the window path tells the monitor too
    panel->close();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(app.state().monitor()->menuPanelVisible());
  }
  qunsetenv("VESK_PANEL");
}

// Counts the requests to end the event loop that reach the application.
class QuitRequests : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == qApp && event->type() == QEvent::Quit) ++count;
    return false;
  }
};

// The program can be quit while a tray keeps it alive: the tray menu's Quit
// and Ctrl+Q (QML's Qt.quit()) end it, and the event loop ends only when
// the file work under way (a clean run, an uninstall) has finished and every
// background lane is idle; meanwhile the window stays with that work's
// progress, and without file work it goes at once. Each
// case runs inside the application's event loop, which alone can be ended.
TEST(VeskAppScenes, QuitFromTheTrayMenuAndCtrlQWaitsForFileWork) {
  QSettings().clear();
  QuitRequests quits;
  qApp->installEventFilter(&quits);
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  const auto inEventLoop = [](const std::function<void()>& body) {
    QTimer::singleShot(0, qApp, body);
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(2); });  // never hang the run
    return QCoreApplication::exec();
  };
  {
    // A clean run whose one move waits until the test lets it go.
    QSemaphore moving, release;
    VeskApp app([&](CleanState::Services& s) {
      s.run.executionPlan = [](const Plan& p) {
        ExecutionPlan e;
        for (const ScanItem& i : p.items) e.requests.push_back({i.path, i.bytes, i.risk, i.identity});
        return e;
      };
      s.run.trash = [&](const ExecutionPlan& plan, const std::function<void(int, int)>&, const std::function<bool()>&) {
        moving.release();
        release.acquire();
        TrashService::Summary sum;
        for (const ExecutionRequest& r : plan.requests) {
          TrashService::Outcome o;
          o.path = QString::fromStdString(r.path);
          o.kind = OutcomeKind::vanished;
          sum.outcomes.append(o);
        }
        return sum;
      };
      s.run.notify = nullptr;
    });
    app.start();
    ASSERT_NE(app.mainWindow(), nullptr);
    QAction* quit = app.trayMenu()->findChild<QAction*>("quitAction");
    ASSERT_NE(quit, nullptr);
    app.state().setLanguageName("zh-Hans");
    EXPECT_EQ(quit->text(), "退出");
    app.state().setLanguageName("en");
    EXPECT_EQ(quit->text(), "Quit");
    const int code = inEventLoop([&] {
      CleanState& clean = *app.state().clean();
      CleanState::CleanCategory c;
      c.id = QStringLiteral("app");
      c.items = {ScanItem{"/nowhere/cache", 1, "cache", TargetRoot::user, RiskLevel::safe, "", std::nullopt}};
      c.selectedPaths = {"/nowhere/cache"};
      clean.setCategories({c});
      clean.runClean();
      ASSERT_TRUE(moving.tryAcquire(1, 10000));
      quit->trigger();
      settle();
      EXPECT_TRUE(app.isQuitting());
      // The window stays with the clean run's progress until its item is done.
      EXPECT_TRUE(app.mainWindow()->isVisible()) << "the window went while the clean run still works";
      EXPECT_EQ(quits.count, 0) << "the clean run is still moving files";
      release.release();
      // The background lanes are awaited off the GUI thread first.
      EXPECT_TRUE(QTest::qWaitFor([&] { return quits.count == 1; }, 10000));
    });
    EXPECT_EQ(code, 0);
  }
  quits.count = 0;
  {
    VeskApp app;
    app.start();
    QQuickWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    const int code = inEventLoop([&] {
      app.state().software()->setIsUninstalling(true);
      // What the Ctrl+Q shortcut runs: QML's Qt.quit(), which used to reach
      // no receiver at all.
      QQmlEngine* engine = qmlEngine(window);
      ASSERT_NE(engine, nullptr);
      engine->evaluate(QStringLiteral("Qt.quit()"));
      settle();
      EXPECT_TRUE(app.isQuitting()) << "Qt.quit() reaches the application";
      EXPECT_EQ(quits.count, 0);
      app.state().software()->setIsUninstalling(false);
      EXPECT_TRUE(QTest::qWaitFor([&] { return quits.count == 1; }, 10000));
    });
    EXPECT_EQ(code, 0);
  }
  quits.count = 0;
  {
    // Nothing under way: the window goes at once.
    VeskApp app;
    app.start();
    ASSERT_NE(app.mainWindow(), nullptr);
    const int code = inEventLoop([&] {
      app.quit();
      settle();
      EXPECT_FALSE(app.mainWindow()->isVisible());
      EXPECT_TRUE(QTest::qWaitFor([&] { return quits.count == 1; }, 10000));
    });
    EXPECT_EQ(code, 0);
  }
  qApp->removeEventFilter(&quits);
}

// The icon at a tray's size on a light and on a dark panel: the darkest and
// the lightest pixel inside it differ by a contrast ratio (as for text), so its
// marks stand out on both.
double contrastOn(const QImage& icon, QColor panel, const QString& shotName) {
  QImage slot(22, 22, QImage::Format_RGB32);
  slot.fill(panel);
  QPainter p(&slot);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, 22, 22), icon);
  p.end();
  if (qEnvironmentVariableIsSet("VESK_SHOT_DIR")) {
    slot.scaled(176, 176, Qt::KeepAspectRatio, Qt::FastTransformation)
        .save(qEnvironmentVariable("VESK_SHOT_DIR") + "/tray-" + shotName + ".png");
  }
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  double lo = 1, hi = 0;
  for (int y = 4; y < 18; ++y) {
    for (int x = 4; x < 18; ++x) {
      const double l = luminance(QColor(slot.pixel(x, y)));
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  }
  return (hi + 0.05) / (lo + 0.05);
}

TEST(VeskAppScenes, TrayIconIsSquareAndReadableOnLightAndDarkPanels) {
  for (int score : {0, 1, 57, 80, 95, 100}) {
    const QImage icon = VeskApp::trayImage(score);
    EXPECT_EQ(icon.width(), icon.height()) << score;
    EXPECT_EQ(VeskApp::trayIcon(score).availableSizes().value(0), icon.size());
    const QString name = QString::number(score);
    EXPECT_GT(contrastOn(icon, Qt::white, name + "-light"), 4.5) << score;
    EXPECT_GT(contrastOn(icon, QColor(0x20, 0x20, 0x20), name + "-dark"), 4.5) << score;
  }
  // The number changes the picture; 0 shows the bolt alone.
  EXPECT_NE(VeskApp::trayImage(0), VeskApp::trayImage(1));
  EXPECT_NE(VeskApp::trayImage(1), VeskApp::trayImage(100));
  EXPECT_EQ(VeskApp::trayToolTip(0), "Vesk");
  EXPECT_TRUE(VeskApp::trayToolTip(100).contains("100"));
}

// The number sits whole inside the tile's rim, below the bolt, and fills the
// lower part: none of its ink reaches the rim or the picture's edge.
TEST(VeskAppScenes, TrayNumberStaysWholeInsideTheTile) {
  for (int score : {1, 8, 57, 88, 100}) {
    SCOPED_TRACE(score);
    const QImage icon = VeskApp::trayImage(score).convertToFormat(QImage::Format_ARGB32);
    const int side = icon.width();
    // The number's ink: near-black on the tile, below the bolt.
    QRect ink;
    for (int y = 23; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const QColor c = QColor::fromRgba(icon.pixel(x, y));
        if (c.alpha() == 255 && c.red() < 60 && c.green() < 60 && c.blue() < 60 && x > 4 && x < side - 5) {
          ink |= QRect(x, y, 1, 1);
        }
      }
    }
    ASSERT_FALSE(ink.isEmpty());
    const int rimInside = 4;  // the rim is drawn 4 pixels wide along the edge
    EXPECT_LE(ink.bottom(), side - 1 - rimInside) << "the number runs into the rim at its bottom";
    EXPECT_GE(ink.left(), rimInside);
    EXPECT_LE(ink.right(), side - 1 - rimInside);
    EXPECT_GE(ink.height(), 24);  // legible at tray size
  }
}

// The tile takes the health colour the status header shows for the score;
// without a score it stays the dark tile.
TEST(VeskAppScenes, TrayTileFollowsTheHealthLevel) {
  // A point of the tile beside the bolt, above the number.
  const auto tileColour = [](int score) { return QColor(VeskApp::trayImage(score).pixel(12, 10)); };
  for (int score : {95, 80, 40}) {
    const QColor want = status::healthColor(score);
    const QColor got = tileColour(score);
    EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()), 6)
        << score;
  }
  EXPECT_NE(tileColour(95), tileColour(80));
  EXPECT_NE(tileColour(80), tileColour(40));
  // A machine at 1 does not wear the colour of one at 57.
  EXPECT_NE(tileColour(1), tileColour(57));
  EXPECT_LT(tileColour(0).lightnessF(), 0.3);
}

// Three digits sit inside the tile with room at both sides: the number's
// dark ink keeps clear of the tile's rounded edge.
TEST(VeskAppScenes, TrayNumberKeepsClearOfTheTileEdge) {
  const QImage icon = VeskApp::trayImage(100);
  int left = icon.width(), right = -1;
  // Rows above the tile's rounded corners, where its rim runs straight.
  for (int y = 26; y < 46; ++y) {
    for (int x = 6; x < icon.width() - 6; ++x) {
      const QColor c = QColor::fromRgba(icon.pixel(x, y));
      if (c.alpha() > 200 && c.lightnessF() < 0.2) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, left);
  EXPECT_GE(left, 9);
  EXPECT_LE(right, icon.width() - 10);
}

TEST_F(RootViewTest, PanelTellsTheMonitorWhileItIsOnScreen) {
  load();
  QQmlComponent component(engine.get());
  component.setData("import QtQuick\nimport Vesk.App\nWindow { width: 360; height: 680; MenuBarPanel { anchors.fill: parent } }",
                    QUrl());
  std::unique_ptr<QQuickWindow> panel(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(panel, nullptr) << component.errorString().toStdString();
  settle();
  EXPECT_FALSE(state->monitor()->menuPanelVisible());
  panel->show();
  settle();
  EXPECT_TRUE(state->monitor()->menuPanelVisible());
  panel->hide();
  settle();
  EXPECT_FALSE(state->monitor()->menuPanelVisible());
  panel->show();
  settle();
  panel.reset();  // closed for good while shown
  settle();
  EXPECT_FALSE(state->monitor()->menuPanelVisible());
}

}  // namespace
