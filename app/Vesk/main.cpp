// Vesk's entry: the command line is looked at first, before any application
// object, window or state exists, so a headless mode needs no display.
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>

#include "CommandLine.h"
#include "VeskApp.h"
#include "platform/display.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

int main(int argc, char** argv) {
  // Settings (user defaults) live under Vesk/Vesk; the headless modes read
  // them too.
  QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
  QCoreApplication::setApplicationName(QStringLiteral("Vesk"));

  const std::vector<std::string> args(argv, argv + argc);
  if (const auto code = CommandLine::dispatch(args, CommandLine::builtIn(), std::cout, std::cerr)) {
    return CommandLine::finish(*code, std::cout, stdout, std::cerr);
  }

  // Without a display Qt's platform plugin would abort the process with a
  // core dump; say which display is missing instead.
  if (const auto problem = vesk::platform::missingDisplay()) {
    std::cerr << "Vesk: " << *problem << '\n';
    return 1;
  }

  VeskApp::beforeApplication();
  QApplication app(argc, argv);
  VeskApp::afterApplication();
  VeskApp vesk;
  vesk.start();
  app.exec();
  return 0;
}
