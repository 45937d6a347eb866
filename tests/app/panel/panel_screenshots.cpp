// Renders the VESK_PANEL window to PNG files from scripted readings: a
// healthy machine (its top, then scrolled to the bottom) and a strained one
// with unreadable fans; then this machine through its own readers ("this"
// in the name). Needs a display (run under Xvfb).
//   [VESK_SHOT_LANGUAGE=en] panel_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "AppState.h"
#include "panel/AwakeController.h"
#include "platform/keep_awake.h"
#include "quicktest_settings.h"
#include "status/fake_monitor.h"

// The QML modules are linked statically, and these imports register their plugins. Without them
// the engine could not load PanelWindow.qml with the types it uses.
Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace pm = vesk::platform::monitor;

// A nested event loop keeps timers, animations and drawing going while the time passes; a plain
// sleep would freeze them and the picture would show the first frame.
static void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Exit code 2 means a missing argument, 1 a window that could not be built or a picture that could
// not be saved. A failed save is counted and the remaining pictures are still taken, whereas a
// load failure stops at once.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: panel_screenshots <output folder>\n");
    return 2;
  }
  QTemporaryDir settings;
  useQuickTestSettings(settings.path());
  // VESK_SHOT_LANGUAGE=en draws the English panel.
  QSettings().setValue(QStringLiteral("vesk.language"), qEnvironmentVariable("VESK_SHOT_LANGUAGE", "zh-Hans"));
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  AppState state;
  AppState::setShared(&state);
  state.setLifetimeCleanedBytes(48'300'000'000);
  state.setLifetimeUninstalled(17);
  state.setLifetimeOptimized(42);
  vesk::platform::FakeKeepAwake keepAwake;
  AwakeController awake(keepAwake);
  AwakeController::setShared(&awake);

  const struct {
    const char* name;
    pm::SampleResult result;
    bool awake;
  } shots[] = {{"panel-healthy", status_test::healthyMachine(), false},
               {"panel-strained", status_test::strainedMachine(), true}};

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  int failures = 0;
  // This machine's monitor starts before the scripted shots, so it gathers samples while they are
  // drawn. Their waits alone give it 2 x (1500 + 300) = 3600 ms before its own turn.
  SystemMonitor* own = state.monitor();
  own->setMenuPanelVisible(true);
  own->start();
  for (int i = 0; i < 3; ++i) {
    const bool thisMachine = i == 2;
    // The third pass borrows the first shot for its keep-awake state; its scripted readings are
    // published to a fake that the panel does not use.
    const auto& shot = shots[thisMachine ? 0 : i];
    // The controller is only flipped here, so the current state is checked first.
    if (awake.holding() != shot.awake) awake.toggle();
    status_test::FakeMonitor fake;
    fake.publish(shot.result);
    SystemMonitor* monitor = thisMachine ? own : fake.monitor.get();
    const QString name = thisMachine ? QStringLiteral("panel-this-machine") : QString::fromLatin1(shot.name);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/PanelWindow.qml")));
    QObject* root = component.create();
    if (!root) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(root);
    auto* panel = window->findChild<QQuickItem*>(QStringLiteral("menuBarPanel"));
    if (!panel) {
      std::fprintf(stderr, "no panel in the window\n");
      return 1;
    }
    panel->setProperty("monitor", QVariant::fromValue(monitor));
    window->show();
    wait(thisMachine ? 3500 : 1500);  // rings and odometers settle; two detail samples
    const QString top = out.filePath(name + ".png");
    if (!window->grabWindow().save(top)) ++failures;
    std::printf("%s score %d\n", qPrintable(top), monitor->healthScore());
    for (QQuickItem* item : panel->findChildren<QQuickItem*>()) {
      if (!item->inherits("QQuickFlickable")) continue;
      // The lowest scroll position is content height less visible height: 900 in a view of 600
      // gives 300. Content shorter than the view would give a negative position, so it stays at 0.
      const double bottom = item->property("contentHeight").toDouble() - item->height();
      item->setProperty("contentY", std::max(0.0, bottom));
    }
    wait(300);
    const QString lower = out.filePath(name + "-bottom.png");
    if (!window->grabWindow().save(lower)) ++failures;
    std::printf("%s\n", qPrintable(lower));
    // The window goes before the fake monitor it reads, which ends with this pass of the loop.
    delete root;
  }
  // Both shared pointers refer to locals of main and are cleared before those are destroyed.
  AwakeController::setShared(nullptr);
  AppState::setShared(nullptr);
  return failures ? 1 : 0;
}
