// Every page, sheet and the panel, rendered offscreen with this platform's
// own layer (the real monitor readers, desktop folders and optimize forms),
// in Chinese and in English: no visible text may speak of a Mac. The home
// and the desktop folders are empty temporary ones, so no text on screen is
// the user's own data (an application or file that happens to be called
// "Finder" would be).
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "AppState.h"
#include "L10n.h"
#include "fake_engine.h"
#include "monitor/SystemMonitor.h"
#include "settings/SettingsController.h"

namespace {

// Words that name macOS and its places; "Mac" only as a word of its own.
const QRegularExpression kMacWords(
    QStringLiteral("Finder|访达|⌘|⌥|⌃|macOS|TCC|Library/|launchctl|\\bMac\\b|启动台"));

struct Shown {
  QString text;
  QString where;  // object names from the window down
};

QString pathOf(QQuickItem* item) {
  QStringList names;
  for (QQuickItem* i = item; i != nullptr; i = i->parentItem())
    if (!i->objectName().isEmpty()) names.prepend(i->objectName());
  return names.join(u'/');
}

// The texts a person can see: every visible text item, and the tooltips of
// visible items (shown on hover).
void collect(QQuickItem* item, QList<Shown>& out) {
  if (item == nullptr || !item->isVisible() || item->opacity() <= 0) return;
  if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) {
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) out.append({text, pathOf(item)});
  }
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickToolTipAttached")) {
      const QString tip = child->property("text").toString();
      if (!tip.isEmpty()) out.append({tip, pathOf(item) + QStringLiteral(" (tooltip)")});
    }
  }
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

class DesktopTruth : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    saved = {{"HOME", qgetenv("HOME")},
             {"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
             {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
             {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
             {"XDG_CACHE_HOME", qgetenv("XDG_CACHE_HOME")}};
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/none")).toUtf8());
    QSettings().clear();
    QSettings().setValue("vesk.language", QString::fromUtf8(GetParam()));
    ASSERT_TRUE(L10n::platformFormsOn());

    state = std::make_unique<AppState>();
    AppState::setShared(state.get());
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/Main.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->show();
    settle();
  }
  void TearDown() override {
    window.reset();
    engine.reset();
    AppState::setShared(nullptr);
    state.reset();
    QSettings().clear();
    for (const auto& [name, value] : saved) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
  }

  static void settle(int ms = 150) {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTest::qWait(ms);  // page and sheet transitions
  }

  static QQuickItem* find(QQuickItem* from, const QString& name) {
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems()) {
      if (QQuickItem* hit = find(child, name)) return hit;
    }
    return nullptr;
  }

  // Every shown text that names a Mac, with where it is; `scene` names the
  // state for the failure message.
  void expectNoMacWords(QQuickItem* root, const QString& scene) {
    QList<Shown> shown;
    collect(root, shown);
    EXPECT_FALSE(shown.isEmpty()) << scene.toStdString() << ": nothing rendered";
    for (const Shown& s : shown) {
      EXPECT_FALSE(kMacWords.match(s.text).hasMatch())
          << GetParam() << " · " << scene.toStdString() << " · " << s.where.toStdString() << ": \""
          << s.text.toStdString() << "\"";
    }
  }

  QObject* settingsController() const {
    for (QObject* o : window->findChildren<QObject*>())
      if (o->inherits("SettingsController")) return o;
    return nullptr;
  }

  UseFakeEngine fake;
  QTemporaryDir home;
  std::vector<std::pair<const char*, QByteArray>> saved;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QQmlApplicationEngine> engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_P(DesktopTruth, EveryPageSpeaksOfThisComputer) {
  using Tab = RizovaRizer::Tab;
  for (Tab tab : {Tab::clean, Tab::software, Tab::optimize, Tab::analyze, Tab::status}) {
    state->setTab(tab);
    settle(400);
    if (tab == Tab::status) {
      // The real readers of this machine: wait for a detail sample.
      SystemMonitor* monitor = state->monitor();
      ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->cpu().coreCount > 0 && monitor->disk().totalGB > 0; }, 10000));
      settle();
    }
    expectNoMacWords(window->contentItem(), RizovaRizer::rawValue(tab));
  }
}

TEST_P(DesktopTruth, EverySheetSpeaksOfThisComputer) {
  state->setShowSettings(true);
  settle(400);
  QObject* ctl = settingsController();
  ASSERT_NE(ctl, nullptr);
  for (const SettingsSection& entry : ctl->property("sections").value<QList<SettingsSection>>()) {
    const QString key = entry.key;
    ctl->setProperty("section", QVariant::fromValue(entry.section));
    settle();
    expectNoMacWords(window->contentItem(), QStringLiteral("settings/") + key);
  }
  state->setShowSettings(false);
  settle(400);

  state->setShowAITools(true);
  settle(400);
  expectNoMacWords(window->contentItem(), QStringLiteral("aitools"));
  state->setShowAITools(false);
  settle(400);

  state->setShowExclusions(true);
  settle(400);
  expectNoMacWords(window->contentItem(), QStringLiteral("exclusions"));
  state->setShowExclusions(false);
  settle(400);

  state->setShowSafetyLab(true);
  settle(400);
  expectNoMacWords(window->contentItem(), QStringLiteral("safetylab"));
}

TEST_P(DesktopTruth, ThePanelSpeaksOfThisComputer) {
  QQmlComponent component(engine.get());
  component.setData(
      "import QtQuick\nimport Vesk.App\nWindow { width: 360; height: 680; MenuBarPanel { anchors.fill: parent } }",
      QUrl());
  std::unique_ptr<QQuickWindow> panel(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(panel, nullptr) << component.errorString().toStdString();
  panel->show();
  SystemMonitor* monitor = state->monitor();
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->cpu().coreCount > 0 && monitor->disk().totalGB > 0; }, 10000));
  settle();
  expectNoMacWords(panel->contentItem(), QStringLiteral("panel"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DesktopTruth, ::testing::Values("zh-Hans", "en"));

}  // namespace
