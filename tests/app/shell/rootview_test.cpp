// The main window's root view, offscreen: the tab chosen by VESK_TAB, the
// index stop on tab changes, the rebuild on a language change, the sheets
// and the panel window.
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "AppState.h"
#include "VeskApp.h"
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

  void load() {
    state = std::make_unique<AppState>();
    AppState::setShared(state.get());
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/Main.qml")));
    QObject* object = component.create();
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    ASSERT_NE(window, nullptr);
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
  EXPECT_EQ(window->minimumWidth(), 1020);
  EXPECT_EQ(window->minimumHeight(), 720);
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
      if (w->title() == QStringLiteral("菜单栏面板") && w->isVisible()) panel = qobject_cast<QQuickWindow*>(w);
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 360);
    EXPECT_EQ(panel->height(), 680);
    EXPECT_TRUE(app.mainWindow()->isVisible());
  }
  qunsetenv("VESK_PANEL");
  // The bolt alone at 0; the number beside it from 1 on.
  const QSize zero = VeskApp::trayIcon(0).availableSizes().value(0);
  const QSize one = VeskApp::trayIcon(1).availableSizes().value(0);
  const QSize hundred = VeskApp::trayIcon(100).availableSizes().value(0);
  EXPECT_LT(zero.width(), one.width());
  EXPECT_LT(one.width(), hundred.width());
}

}  // namespace
