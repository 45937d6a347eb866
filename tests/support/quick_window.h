// Helpers for the programs that drive the whole window outside a test
// runner (screenshots, frame benchmarks): a private settings store in
// Chinese, the main window, and items found by object name.
#ifndef VESK_TESTS_SUPPORT_QUICK_WINDOW_H_
#define VESK_TESTS_SUPPORT_QUICK_WINDOW_H_

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QString>
#include <QTest>
#include <cstdio>

#include "AccessibleControl.h"
#include "Theme.h"

namespace vesk::testing {

// Settings in `folder` (a temporary one the caller keeps), under `name`, with
// the language set to Simplified Chinese. The system rules' roots are put
// below an empty folder there too (a test build reads it at the engine's
// first use): a program that scans and cleans through the real engine never
// reaches this machine's own package cache, logs or temporary files.
inline void usePrivateChineseSettings(const QString& folder, const QString& name) {
  const QString systemRoot = folder + QStringLiteral("/system-root");
  QDir().mkpath(systemRoot);
  qputenv("VESK_TEST_SYSTEM_ROOT", QFile::encodeName(systemRoot));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  QCoreApplication::setOrganizationName(name);
  QCoreApplication::setApplicationName(name);
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
}

// The first item named `name` at or below `item`, depth first.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* hit = findItem(child, name)) return hit;
  }
  return nullptr;
}

// The application's main window from `engine`; null (with the reason on
// standard error) when it cannot be made.
inline QQuickWindow* createMainWindow(QQmlEngine& engine) {
  QGuiApplication::setPalette(RizovaRizer::controlPalette());
  QFont font = QGuiApplication::font();  // as the application sets it
  font.setFamilies(Theme::uiFamilies());
  QGuiApplication::setFont(font);
  kit::installAccessibleControls();
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/Main.qml")));
  auto* window = qobject_cast<QQuickWindow*>(component.create());
  if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
  return window;
}

// Waits `settleMs` for the view's transitions to end, then saves the window
// as folder/name.png and says which file it wrote (or failed to).
inline bool saveShot(QQuickWindow* window, const QString& folder, const QString& name, int settleMs) {
  QTest::qWait(settleMs);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  const bool ok = window->grabWindow().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_QUICK_WINDOW_H_
