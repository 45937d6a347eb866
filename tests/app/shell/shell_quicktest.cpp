// Runs the shell's Qt Quick tests (qml/tst_*.qml) over one AppState, with
// the application's modules importable, settings in a temporary folder and
// the engine bridge answered by the fake engine.
#include <QCoreApplication>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "quicktest_settings.h"
#include "fake_engine.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { useQuickTestSettings(m_settingsDir, QStringLiteral("VeskTest")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!m_state) {
      m_state = std::make_unique<AppState>();
      AppState::setShared(m_state.get());
    }
  }
  void cleanupTestCase() {
    AppState::setShared(nullptr);
    m_state.reset();
  }

 private:
  QTemporaryDir m_settingsDir;
  UseFakeEngine m_fake;
  std::unique_ptr<AppState> m_state;
};

QUICK_TEST_MAIN_WITH_SETUP(shell, Setup)

#include "shell_quicktest.moc"
