// Renders the status page to PNG files in three machine states, from
// scripted readings: healthy, strained, and a machine without battery, GPU
// or readable fans. Needs a display (run under Xvfb).
//   status_screenshots <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "AppState.h"
#include "SceneGraphChoice.h"
#include "fake_monitor.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace pm = vesk::platform::monitor;

static const char kScene[] = R"(
import QtQuick
import Vesk.Kit
import Vesk.App
Window {
    width: 1100; height: 1000; visible: true
    property alias page: view
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.tab("status").gradientTop }
            GradientStop { position: 1; color: Theme.tab("status").gradientBottom }
        }
    }
    MonitorView { id: view; anchors.fill: parent; anchors.topMargin: 20; monitor: shotMonitor }
}
)";

static void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  SceneGraphChoice::apply();  // drawn as Vesk draws on this machine
  if (argc < 2) {
    std::fprintf(stderr, "usage: status_screenshots <output folder>\n");
    return 2;
  }
  QTemporaryDir settings;
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  AppState state;
  AppState::setShared(&state);
  state.setLifetimeCleanedBytes(48'300'000'000);
  state.setLifetimeUninstalled(17);
  state.setLifetimeOptimized(42);

  pm::SampleResult bare = status_test::healthyMachine();
  bare.battery = pm::BatteryReading{};
  bare.gpu = pm::GpuReading{};
  bare.fan = std::optional<pm::FanReading>(std::nullopt);
  const struct {
    const char* name;
    pm::SampleResult result;
  } shots[] = {{"status-healthy", status_test::healthyMachine()},
               {"status-strained", status_test::strainedMachine()},
               {"status-bare", bare}};

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  int failures = 0;
  for (const auto& shot : shots) {
    status_test::FakeMonitor fake;
    fake.publish(shot.result);
    // The readings are there before the page first shows, as on a
    // monitor that has been sampling for a while.
    engine.rootContext()->setContextProperty(QStringLiteral("shotMonitor"), fake.monitor.get());
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl());
    QObject* root = component.create();
    if (!root) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(root);
    wait(1500);  // the rings and odometers settle
    const QString path = out.filePath(QString::fromLatin1(shot.name) + ".png");
    if (!window->grabWindow().save(path)) ++failures;
    std::printf("%s score %d\n", qPrintable(path), fake.monitor->healthScore());
    delete root;
  }
  AppState::setShared(nullptr);
  return failures ? 1 : 0;
}
