// Runs the panel's Qt Quick tests (qml/tst_*.qml) inside a running
// application (its main window and its one AppState), with a monitor of
// scripted readings, a keep-awake hold that keeps nothing awake and a
// blackout time-out the tests can shorten, all reachable as `rig`.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "VeskApp.h"
#include "panel/AwakeController.h"
#include "panel/CleaningMode.h"
#include "panel/MenuBarPanelModel.h"
#include "platform/keep_awake.h"
#include "quicktest_settings.h"
#include "status/fake_monitor.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

// A real timer of a short interval in place of the 30 seconds, counting how
// often it was started and how often it fired.
class CountingTimer final : public CleaningTimer {
 public:
  CountingTimer(int interval, int& starts, int& fires) : m_interval(interval), m_starts(starts), m_fires(fires) {
    m_timer.setSingleShot(true);
  }
  void start(int, std::function<void()> fire) override {
    ++m_starts;
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&m_timer, &QTimer::timeout, [this, fire] {
      ++m_fires;
      fire();
    });
    m_timer.start(m_interval);
  }
  void stop() override { m_timer.stop(); }

 private:
  QTimer m_timer;
  QMetaObject::Connection m_connection;
  int m_interval;
  int& m_starts;
  int& m_fires;
};

class Rig : public QObject {
  Q_OBJECT
  Q_PROPERTY(SystemMonitor* monitor READ monitor CONSTANT)
  Q_PROPERTY(int scans MEMBER m_scans NOTIFY changed)
  Q_PROPERTY(int timerStarts MEMBER m_timerStarts NOTIFY changed)
  Q_PROPERTY(int timerFires MEMBER m_timerFires NOTIFY changed)

 public:
  explicit Rig(VeskApp& app) : m_app(app) {}
  SystemMonitor* monitor() { return fake().monitor.get(); }
  Q_INVOKABLE int startCalls() { return fake().monitor->startCalls(); }
  Q_INVOKABLE void publishHealthy() { fake().publish(status_test::healthyMachine()); }
  Q_INVOKABLE void publishStrained() { fake().publish(status_test::strainedMachine()); }
  // The healthy machine with its busiest process at `percent` of a CPU.
  Q_INVOKABLE void publishHealthyWithFirefoxAt(double percent) {
    auto r = status_test::healthyMachine();
    r.processes->front().cpuPercent = percent;
    fake().publish(r);
  }
  Q_INVOKABLE void publishOnlyVesk() {
    auto r = status_test::healthyMachine();
    r.processes = std::vector<vesk::platform::monitor::ProcEntry>{{1, "Vesk", 300, 1}, {77, "VeskHelper", 20, 0}};
    fake().publish(r);
  }
  // The panel's scan counted instead of run; the main window stays real.
  Q_INVOKABLE void countScans(MenuBarPanelModel* model) {
    auto actions = MenuBarPanelModel::defaultActions();
    actions.startScan = [this](AppRoot&) {
      ++m_scans;
      emit changed();
    };
    model->setActions(actions);
  }
  Q_INVOKABLE void shortenBlackout(int milliseconds) {
    m_timerStarts = m_timerFires = 0;
    CleaningMode::instance()->setTimer(std::make_unique<CountingTimer>(milliseconds, m_timerStarts, m_timerFires));
  }
  Q_INVOKABLE QObject* blackoutWindow() { return CleaningMode::instance()->window(); }
  Q_INVOKABLE QRect primaryScreenFrame() { return QGuiApplication::primaryScreen()->geometry(); }
  Q_INVOKABLE QRect blackoutFrame() {
    QWindow* w = CleaningMode::instance()->window();
    return w ? w->geometry() : QRect();
  }
  Q_INVOKABLE bool blackoutOnTop() {
    QWindow* w = CleaningMode::instance()->window();
    return w && w->isVisible() && (w->flags() & Qt::WindowStaysOnTopHint) && (w->flags() & Qt::FramelessWindowHint);
  }
  Q_INVOKABLE QObject* mainWindow() { return m_app.mainWindow(); }
  Q_INVOKABLE int mainWindowCount() {
    int n = 0;
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->objectName() == QLatin1String("main")) ++n;
    return n;
  }

 signals:
  void changed();

 private:
  status_test::FakeMonitor& fake() {
    if (!m_fake) m_fake = std::make_unique<status_test::FakeMonitor>();
    return *m_fake;
  }
  VeskApp& m_app;
  std::unique_ptr<status_test::FakeMonitor> m_fake;
  int m_scans = 0;
  int m_timerStarts = 0;
  int m_timerFires = 0;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    useQuickTestSettings(m_settingsDir.path());
    AwakeController::setShared(&m_awake);
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!m_app) {
      m_app = std::make_unique<VeskApp>();
      m_app->start();
      m_rig = std::make_unique<Rig>(*m_app);
    }
    engine->rootContext()->setContextProperty(QStringLiteral("rig"), m_rig.get());
  }
  void cleanupTestCase() {
    CleaningMode::instance()->exit();
    m_rig.reset();
    m_app.reset();
    AwakeController::setShared(nullptr);
  }

 private:
  QTemporaryDir m_settingsDir;
  vesk::platform::FakeKeepAwake m_keepAwake;
  AwakeController m_awake{m_keepAwake};
  std::unique_ptr<VeskApp> m_app;
  std::unique_ptr<Rig> m_rig;
};

// The application's tray needs a widget application, which the Quick Test
// main would not make; it takes the one it finds.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "panel", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "panel_quicktest.moc"
