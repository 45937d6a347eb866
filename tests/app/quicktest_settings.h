// The settings every Qt Quick test program of the application uses: a
// private store in a temporary folder, test-mode standard paths and the
// views in simplified Chinese, set before any AppState exists.
#ifndef VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
#define VESK_TESTS_APP_QUICKTEST_SETTINGS_H_

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

inline void useQuickTestSettings(const QString& folder,
                                 const QString& applicationName = QStringLiteral("VeskTest")) {
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  QCoreApplication::setOrganizationName(QStringLiteral("VeskTest"));
  QCoreApplication::setApplicationName(applicationName);
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
}

#endif  // VESK_TESTS_APP_QUICKTEST_SETTINGS_H_
