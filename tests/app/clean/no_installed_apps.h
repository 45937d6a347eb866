// An installed-applications source for tests whose home has no applications:
// it answers at once, with none, so a scan never waits for the machine's own
// inventory.
#ifndef VESK_TESTS_APP_CLEAN_NO_INSTALLED_APPS_H_
#define VESK_TESTS_APP_CLEAN_NO_INSTALLED_APPS_H_

#include "services/InstalledAppsSource.h"

struct NoInstalledApps : InstalledAppsSource {
  void whenInstalledAppsLoaded(QObject*, Ready ready) override { ready({}); }
};

#endif  // VESK_TESTS_APP_CLEAN_NO_INSTALLED_APPS_H_
