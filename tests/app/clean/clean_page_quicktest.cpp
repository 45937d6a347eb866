// Runs the clean page's Qt Quick tests (qml/tst_*.qml) over one AppState
// whose clean flow scans the fixture home of clean_page_fixture.h with the
// real engine. QML reaches the fixture as `CleanFixture`.
#include <QQmlContext>
#include <QQmlEngine>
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
  void applicationAvailable() { m_app.useSettings(QStringLiteral("VeskCleanPageTest")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!m_fixture) m_fixture = std::make_unique<CleanFixture>();
    m_app.prepare(engine, [this] {
      AppState::Services s = AppState::systemServices();
      m_fixture->adjust(s.clean);
      return s;
    });
    engine->rootContext()->setContextProperty(QStringLiteral("CleanFixture"), m_fixture.get());
  }
  void cleanupTestCase() {
    m_app.release();
    m_fixture.reset();
  }

 private:
  std::unique_ptr<CleanFixture> m_fixture;
  QuickTestAppState m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(clean_page, Setup)

#include "clean_page_quicktest.moc"
