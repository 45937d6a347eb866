// Runs the AI-tools sheet's Qt Quick tests (qml/tst_*.qml) over one AppState
// and the real engine. `fixture` switches HOME between an empty home and
// the AI tools' fixture home (ai_home.h), starts and stops the fixture's
// ChatGPT application, and tells whether a path still exists.
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "ai_home.h"
#include "aitools/AIToolsState.h"
#include "quicktest_settings.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

class Fixture : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void useEmptyHome() { ::setenv("HOME", m_empty.path().c_str(), 1); }
  Q_INVOKABLE void useFilledHome() { ::setenv("HOME", m_filled.root().c_str(), 1); }
  Q_INVOKABLE void runApp() { m_filled.runApp(); }
  Q_INVOKABLE void stopApp() { m_filled.stopApp(); }
  Q_INVOKABLE bool exists(const QString& relative) const {
    return QFileInfo::exists(QString::fromStdString(m_filled.path(relative.toStdString())));
  }
  Q_INVOKABLE QString sizeText(double bytes) const { return AIToolsState::sizeText(static_cast<quint64>(bytes)); }

 private:
  AiHome m_filled;
  vesk::testing::TempDir m_empty;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() { m_app.useSettings(); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!m_fixture) m_fixture = std::make_unique<Fixture>();
    m_app.prepare(engine);
    engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
  }
  void cleanupTestCase() {
    m_app.release();
    m_fixture.reset();
  }

 private:
  std::unique_ptr<Fixture> m_fixture;
  QuickTestAppState m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(aitools, Setup)

#include "aitools_quicktest.moc"
