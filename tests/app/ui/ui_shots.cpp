// Renders every page, clean state, sheet and the menu-bar panel (the places
// of ui_walk.h) in Chinese and English at the window's smallest size and at
// 1366x699 (a 1366x768 laptop less a desktop panel and a title bar), or at
// the sizes given:
//   ui_shots <folder> [<width>x<height> ...]
// writes <folder>/<language>-<width>x<height>-<place>.png through the
// snapshot mode's renderer. Run it under a virtual X display
// (scripts/screenshots.sh) or offscreen (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "UISnapshot.h"

#include "ui_walk.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_shots <folder>\n");
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(folder);
  QTemporaryDir settingsDir;
  vesk::testing::usePrivateChineseSettings(settingsDir.path(), QStringLiteral("VeskUiShots"));
  std::vector<QSize> sizes;
  for (int i = 2; i < argc; ++i) {
    const QStringList wh = QString::fromLocal8Bit(argv[i]).split(u'x');
    if (wh.size() == 2) sizes.emplace_back(wh[0].toInt(), wh[1].toInt());
  }
  int failures = 0;
  for (const char* language : {"zh-Hans", "en"}) {
    for (const QSize size : sizes.empty() ? std::vector<QSize>{QSize(), QSize(1366, 699)} : sizes) {
      QSettings().setValue(QStringLiteral("vesk.language"), QString::fromLatin1(language));
      ui_test::Walk walk;
      if (!walk.window) return 1;
      walk.window->resize(size.isValid() ? size : walk.window->minimumSize());
      const QSize used = walk.window->size();
      ui_test::settle(300);
      for (const ui_test::Stop& stop : walk.stops()) {
        if (!stop.reach()) {
          std::fprintf(stderr, "could not reach %s\n", stop.name);
          ++failures;
          continue;
        }
        QString name = QString::fromLatin1(stop.name);
        name.replace(u' ', u'-');
        QQuickWindow* shown = walk.panel != nullptr ? walk.panel : walk.window.get();
        const QString file = QStringLiteral("%1-%2x%3-%4")
                                 .arg(QString::fromLatin1(language))
                                 .arg(used.width())
                                 .arg(used.height())
                                 .arg(name);
        // The snapshot mode's renderer: settle, grab, write, one line each.
        if (!UISnapshot::render(*shown, file, folder, 0.5, std::cout)) ++failures;
      }
    }
  }
  std::printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
