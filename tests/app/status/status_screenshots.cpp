// Renders the status page to PNG files in three machine states, from
// scripted readings: healthy, strained, and a Linux machine without battery,
// GPU figure or fan sensors; then this machine as its own readers see it,
// at the top and scrolled down under a band that stands for the navigation
// (nothing of the page may show on it). Needs a display (run under Xvfb).
//   [VESK_SHOT_LANGUAGE=en] status_screenshots <output folder>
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
#include "platform/monitor/readers.h"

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
    Rectangle { objectName: "navBand"; width: parent.width; height: 60; color: "#202028" }
    MonitorView { id: view; anchors.fill: parent; anchors.topMargin: 60; monitor: shotMonitor }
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
  // VESK_SHOT_LANGUAGE=en draws the English page.
  QSettings().setValue(QStringLiteral("vesk.language"), qEnvironmentVariable("VESK_SHOT_LANGUAGE", "zh-Hans"));
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  AppState state;
  AppState::setShared(&state);
  state.setLifetimeCleanedBytes(48'300'000'000);
  state.setLifetimeUninstalled(17);
  state.setLifetimeOptimized(42);

  pm::SampleResult bare = status_test::healthyMachine();
  bare.battery = pm::BatteryReading{};
  bare.battery->present = false;
  bare.gpu = pm::GpuReading{};
  bare.fan = std::optional<pm::FanReading>(std::nullopt);
  bare.net = pm::NetReading{12'000, 340'000, std::nullopt, false, {1000, 2000, 1500}, std::string("enp3s0")};
  bare.disk = pm::DiskReading{80.8, 80.8, 264.2, 19.6};
  SystemMonitor::Facts linuxFacts{"ThinkPad X1 Carbon Gen 11", "AMD Ryzen 7 PRO 7840U", "Debian GNU/Linux 12", 32,
                                  pm::linuxFacilities("/nonexistent")};
  linuxFacts.facilities.machine = pm::Facilities::Machine::laptop;
  const struct {
    const char* name;
    pm::SampleResult result;
    SystemMonitor::Facts facts;
  } shots[] = {{"status-healthy", status_test::healthyMachine(), {"Mac14,2", "Ryzen 7 7840U", "Debian 12", 32, {}}},
               {"status-strained", status_test::strainedMachine(), {"Mac14,2", "Ryzen 7 7840U", "Debian 12", 32, {}}},
               {"status-bare", bare, linuxFacts}};

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  int failures = 0;
  // The page over `monitor`, given `settleMs` to draw; saved as name.png.
  // Returns the window (owned by the caller), or null when it cannot be made.
  const auto shoot = [&](SystemMonitor* monitor, const QString& name, int settleMs) -> QObject* {
    engine.rootContext()->setContextProperty(QStringLiteral("shotMonitor"), monitor);
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl());
    QObject* root = component.create();
    if (!root) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return nullptr;
    }
    wait(settleMs);
    const QString path = out.filePath(name + ".png");
    if (!qobject_cast<QQuickWindow*>(root)->grabWindow().save(path)) ++failures;
    std::printf("%s score %d\n", qPrintable(path), monitor->healthScore());
    return root;
  };
  for (const auto& shot : shots) {
    status_test::FakeMonitor fake(shot.facts);
    // The readings are there before the page first shows, as on a
    // monitor that has been sampling for a while.
    fake.publish(shot.result);
    QObject* root = shoot(fake.monitor.get(), QString::fromLatin1(shot.name), 1500);  // rings and odometers settle
    if (!root) return 1;
    delete root;
  }
  // This machine, through its own readers: two detail samples.
  SystemMonitor* own = state.monitor();
  own->setStatusPageVisible(true);
  own->start();
  QObject* root = shoot(own, QStringLiteral("status-this-machine"), 3500);
  if (!root) return 1;
  auto* page = root->property("page").value<QQuickItem*>();
  page->setProperty("contentY", 170);
  wait(800);
  const QString scrolled = out.filePath(QStringLiteral("status-this-machine-scrolled.png"));
  if (!qobject_cast<QQuickWindow*>(root)->grabWindow().save(scrolled)) ++failures;
  std::printf("%s\n", qPrintable(scrolled));
  delete root;
  AppState::setShared(nullptr);
  return failures ? 1 : 0;
}
