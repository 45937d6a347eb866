// The settings every Qt Quick test program of the application uses: a
// private store in a temporary folder, test-mode standard paths and the
// views in simplified Chinese, set before any AppState exists.
#ifndef VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
#define VESK_TESTS_APP_QUICKTEST_SETTINGS_H_

#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "AppState.h"

inline void useQuickTestSettings(const QString& folder,
                                 const QString& applicationName = QStringLiteral("VeskTest")) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  QCoreApplication::setOrganizationName(QStringLiteral("VeskTest"));
  QCoreApplication::setApplicationName(applicationName);
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
}

// The one AppState that every QML test file of a program shares. Quick Test
// makes a fresh engine per file, so the state is made with the first engine
// only; it must be gone before the application object is.
class QuickTestAppState {
 public:
  // From the setup's applicationAvailable(), before any state exists.
  void useSettings(const QString& applicationName = QStringLiteral("VeskTest")) {
    useQuickTestSettings(m_settingsDir.path(), applicationName);
    // The system rules' roots lie below an empty folder (a test build reads
    // it at the engine's first use): no view test scans or cleans this
    // machine's own package cache, logs or temporary files.
    qputenv("VESK_TEST_SYSTEM_ROOT", QFile::encodeName(m_systemRoot.path()));
  }
  // From qmlEngineAvailable(): true when the state was just made, for the
  // caller to wire its fakes in before any view reads it; `adjustClean`
  // puts fakes among the clean feature's services as it is made.
  bool prepare(QQmlEngine* engine, const std::function<void(CleanState::Services&)>& adjustClean = {}) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (m_state) return false;
    m_state = std::make_unique<AppState>(adjustClean);
    AppState::setShared(m_state.get());
    return true;
  }
  AppState& state() { return *m_state; }
  // From cleanupTestCase().
  void release() {
    AppState::setShared(nullptr);
    m_state.reset();
  }

 private:
  QTemporaryDir m_settingsDir;
  QTemporaryDir m_systemRoot;
  std::unique_ptr<AppState> m_state;
};

#endif  // VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
