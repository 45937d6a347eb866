// Runs the optimize page's Qt Quick tests (qml/tst_*.qml) over one AppState
// whose platform offers every task's form and whose runner is a fake the
// tests drive: each task waits until `fakeRunner.release()` lets it finish,
// then succeeds, or fails with the message set for its title.
#include <QHash>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSemaphore>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "AppState.h"
#include "quicktest_settings.h"
#include "optimize/OptimizeState.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class FakeRunner : public QObject {
  Q_OBJECT
 public:
  // Lets `n` waiting (or future) tasks finish.
  Q_INVOKABLE void release(int n = 1) { m_gate.release(n); }
  Q_INVOKABLE void failWith(const QString& title, const QString& message) {
    QMutexLocker lock(&m_mutex);
    m_failures[title] = message;
  }
  // Drops the releases not taken and the failures set.
  Q_INVOKABLE void reset() {
    m_gate.tryAcquire(m_gate.available());
    QMutexLocker lock(&m_mutex);
    m_failures.clear();
  }
  OptimizeRunner::Result run(const OptimizeTask& task) {
    m_gate.acquire();
    QMutexLocker lock(&m_mutex);
    if (m_failures.contains(task.title)) return {false, m_failures.value(task.title)};
    return {true, QStringLiteral("完成：") + task.title.left(4)};
  }

 private:
  QSemaphore m_gate;
  QMutex m_mutex;
  QHash<QString, QString> m_failures;
};

// Switches the page between the design's platform (every row listed and
// offered) and this system's own listing.
class Platform : public QObject {
  Q_OBJECT
 public:
  explicit Platform(QuickTestAppState& app) : m_app(app) {}
  Q_INVOKABLE void useThisSystem() {
    OptimizeState& o = *m_app.state().optimize();
    o.setListed(&OptimizeRunner::offered);
    o.setOffered(&OptimizeRunner::offered);
  }
  Q_INVOKABLE void useEveryForm() {
    OptimizeState& o = *m_app.state().optimize();
    o.setListed([](const OptimizeTask&) { return true; });
    o.setOffered([](const OptimizeTask& t) { return t.action.kind != OptimizeAction::manual; });
  }

 private:
  QuickTestAppState& m_app;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { m_app.useSettings(); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (m_app.prepare(engine)) {
      OptimizeState& o = *m_app.state().optimize();
      // The design's platform: every row listed, every form offered.
      o.setListed([](const OptimizeTask&) { return true; });
      o.setOffered([](const OptimizeTask& t) { return t.action.kind != OptimizeAction::manual; });
      o.setRunner([this](const OptimizeTask& t) { return m_runner.run(t); });
    }
    engine->rootContext()->setContextProperty(QStringLiteral("fakeRunner"), &m_runner);
    engine->rootContext()->setContextProperty(QStringLiteral("platform"), &m_platform);
  }
  void cleanupTestCase() {
    m_runner.release(1000);
    m_app.release();
  }

 private:
  FakeRunner m_runner;
  QuickTestAppState m_app;
  Platform m_platform{m_app};
};

QUICK_TEST_MAIN_WITH_SETUP(optimize, Setup)

#include "optimize_quicktest.moc"
