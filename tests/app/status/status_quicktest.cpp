// Runs the status page's Qt Quick tests (qml/tst_*.qml) over one AppState,
// with a monitor of scripted readings and a stand-in fan tool reachable as
// the context object `rig`.
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "fake_monitor.h"
#include "quicktest_settings.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class Rig : public QObject {
  Q_OBJECT
  Q_PROPERTY(SystemMonitor* monitor READ monitor CONSTANT)

 public:
  SystemMonitor* monitor() { return fake().monitor.get(); }
  Q_INVOKABLE void publishHealthy() { fake().publish(status_test::healthyMachine()); }
  Q_INVOKABLE void publishStrained() { fake().publish(status_test::strainedMachine()); }
  Q_INVOKABLE void publishCores(const QList<double>& cores) {
    auto r = status_test::healthyMachine();
    r.cpu.cores.assign(cores.begin(), cores.end());
    fake().publish(r);
  }
  // A fan tool that counts its runs, takes a moment and reports 2 fans.
  Q_INVOKABLE QString fanTool() {
    return status_test::writeFanTool(m_dir, QStringLiteral(R"({"fans":2,"rpm":2400,"ok":true})"));
  }
  Q_INVOKABLE int fanToolRuns() { return status_test::fanToolRuns(m_dir); }

 private:
  status_test::FakeMonitor& fake() {
    if (!m_fake) m_fake = std::make_unique<status_test::FakeMonitor>();
    return *m_fake;
  }
  std::unique_ptr<status_test::FakeMonitor> m_fake;
  QTemporaryDir m_dir;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { m_app.useSettings(); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (m_app.prepare(engine)) m_rig = std::make_unique<Rig>();
    engine->rootContext()->setContextProperty(QStringLiteral("rig"), m_rig.get());
  }
  void cleanupTestCase() {
    m_rig.reset();
    m_app.release();
  }

 private:
  QuickTestAppState m_app;
  std::unique_ptr<Rig> m_rig;
};

QUICK_TEST_MAIN_WITH_SETUP(status, Setup)

#include "status_quicktest.moc"
