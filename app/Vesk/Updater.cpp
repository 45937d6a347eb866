/*
 * Gives C++ and QML one lazily built updater.
 */
#include "Updater.h"

#include <QJSEngine>
#include <QQmlEngine>

Updater::Updater() : QObject(nullptr) {}

Updater& Updater::shared() {
  static Updater* instance = new Updater();  // lives as long as the process
  return *instance;
}

Updater* Updater::create(QQmlEngine*, QJSEngine*) {
  Updater* u = &shared();
  // Otherwise the QML engine could delete the instance that C++ callers still share.
  QJSEngine::setObjectOwnership(u, QJSEngine::CppOwnership);
  return u;
}

void Updater::checkForUpdates() {}
