// The settings of a Qt Quick test program: a private store in `dir`, test
// standard paths and the Chinese interface, set before any AppState exists.
#ifndef VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
#define VESK_TESTS_APP_QUICKTEST_SETTINGS_H_

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

inline void useQuickTestSettings(const QTemporaryDir& dir, const QString& applicationName) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("VeskTest"));
  QCoreApplication::setApplicationName(applicationName);
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
}

#endif  // VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
