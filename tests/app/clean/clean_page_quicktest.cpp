// Runs the clean page's Qt Quick tests (qml/tst_*.qml) over one AppState
// whose clean flow scans the fixture home of clean_page_fixture.h with the
// real engine. QML reaches the fixture as `CleanFixture`.
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "quicktest_settings.h"
#include "clean/CleanState.h"
#include "clean_page_fixture.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { useQuickTestSettings(m_settingsDir.path(), QStringLiteral("VeskCleanPageTest")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!m_state) {
      m_fixture = std::make_unique<CleanFixture>();
      m_state = std::make_unique<AppState>();
      m_state->clean()->setServices(m_fixture->services());
      AppState::setShared(m_state.get());
    }
    engine->rootContext()->setContextProperty(QStringLiteral("CleanFixture"), m_fixture.get());
  }
  void cleanupTestCase() {
    AppState::setShared(nullptr);
    m_state.reset();
    m_fixture.reset();
  }

 private:
  QTemporaryDir m_settingsDir;
  std::unique_ptr<CleanFixture> m_fixture;
  std::unique_ptr<AppState> m_state;
};

QUICK_TEST_MAIN_WITH_SETUP(clean_page, Setup)

#include "clean_page_quicktest.moc"
