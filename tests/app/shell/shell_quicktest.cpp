// Runs the shell's Qt Quick tests (qml/tst_*.qml) over one AppState, with
// the application's modules importable, settings in a temporary folder and
// the engine bridge answered by the fake engine.
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "AppState.h"
#include "quicktest_settings.h"
#include "fake_engine.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { m_app.useSettings(); }
  void qmlEngineAvailable(QQmlEngine* engine) { m_app.prepare(engine); }
  void cleanupTestCase() { m_app.release(); }

 private:
  UseFakeEngine m_fake;
  QuickTestAppState m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(shell, Setup)

#include "shell_quicktest.moc"
