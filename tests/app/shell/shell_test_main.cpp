// Shared main of the shell tests: an offscreen QApplication in Chinese, the QML modules,
// and settings kept in a temporary folder so no test touches the user's.
#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The interface's texts are written in Chinese, and the tests read them
  // as written: a test that follows the system language gets Chinese unless
  // it stores a language of its own. Qt reads the preferred languages once;
  // the C library's messages (strerror) stay as the environment has them.
  const QByteArray language = qgetenv("LANGUAGE");
  qputenv("LANGUAGE", "zh_CN");
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settingsDir;
  // The system rules' roots lie below an empty folder (a test build reads
  // it at the engine's first use): a test that scans and cleans through the
  // real engine never reaches this machine's own package cache, logs or
  // temporary files.
  QTemporaryDir systemRoot;
  qputenv("VESK_TEST_SYSTEM_ROOT", QFile::encodeName(systemRoot.path()));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("VeskTest"));
  QCoreApplication::setApplicationName(QStringLiteral("VeskTest"));
  QApplication app(argc, argv);
  (void)QLocale::system().uiLanguages();
  if (language.isNull()) qunsetenv("LANGUAGE"); else qputenv("LANGUAGE", language);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
