// Renders every page, clean state, sheet and the menu-bar panel (the places
// of ui_walk.h) in Chinese and English at 1020x720 and 1600x1000:
//   ui_shots <folder>
// writes <folder>/<language>-<width>x<height>-<place>.png. Run it under a
// virtual X display: scripts/ui-screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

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
  int failures = 0;
  for (const char* language : {"zh-Hans", "en"}) {
    for (const QSize size : {QSize(1020, 720), QSize(1600, 1000)}) {
      QSettings().setValue(QStringLiteral("vesk.language"), QString::fromLatin1(language));
      ui_test::Walk walk;
      if (!walk.window) return 1;
      walk.window->resize(size);
      ui_test::settle(300);
      for (const ui_test::Stop& stop : walk.stops()) {
        if (!stop.reach()) {
          std::fprintf(stderr, "could not reach %s\n", stop.name);
          ++failures;
          continue;
        }
        ui_test::settle(500);
        QString name = QString::fromLatin1(stop.name);
        name.replace(u' ', u'-');
        QQuickWindow* shown = walk.panel != nullptr ? walk.panel : walk.window.get();
        const QString path = QStringLiteral("%1/%2-%3x%4-%5.png")
                                 .arg(folder, QString::fromLatin1(language))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(name);
        if (!shown->grabWindow().save(path)) ++failures;
      }
    }
  }
  std::printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
