// Renders the settings sheet's five sections, the safety lab with a verdict
// and the update dialog in the whole main window into PNG files:
//   settings_shots <folder>
// scripts/settings_screenshots.sh runs it under a virtual X display.
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "AppState.h"
#include "quick_window.h"
#include "settings/SafetyLabController.h"
#include "settings/SettingsController.h"
#include "settings/Updater.h"

// A statically linked QML plugin has to be imported by macro in the executable; without it the
// engine cannot resolve the module when the window's QML imports it.
Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace {

using vesk::testing::findItem;

bool save(QQuickWindow* window, const QString& folder, const QString& name) {
  return vesk::testing::saveShot(window, folder, name, 600);
}

}  // namespace

// Returns 2 when the folder argument is missing, 1 when the window, a view or any wait or shot
// fails, and 0 otherwise.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: settings_shots <folder>\n");
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(folder);
  QTemporaryDir settingsDir;
  // The private settings and the start tab are set up before AppState and the engine exist, so
  // nothing built below starts on the user's own settings.
  vesk::testing::usePrivateChineseSettings(settingsDir.path(), QStringLiteral("VeskShots"));
  qputenv("VESK_START_TAB", "status");  // a quiet page behind the sheets

  AppState state;
  AppState::setShared(&state);
  QQmlApplicationEngine engine;
  QQuickWindow* window = vesk::testing::createMainWindow(engine);
  if (!window) return 1;
  bool ok = QTest::qWaitForWindowExposed(window);

  state.setShowSettings(true);
  QTest::qWait(300);
  QQuickItem* sheet = findItem(window->contentItem(), QStringLiteral("settingsView"));
  auto* ctl = sheet ? sheet->findChild<SettingsController*>() : nullptr;
  if (!ctl) {
    std::fprintf(stderr, "no settings sheet\n");
    return 1;
  }
  // Runs parallel to allSections: the same index picks the section and the file name, so a new or
  // moved section needs its name at the same place here.
  const char* names[] = {"general", "cleaning", "alerts", "permissions", "about"};
  for (size_t i = 0; i < SettingsController::allSections.size(); ++i) {
    ctl->setSection(SettingsController::allSections[i]);
    // Showing this section starts a helper refresh, so the shot waits until the card has settled.
    // The wait, like each save, stands left of "&& ok": it still runs after an earlier failure,
    // and that failure is kept.
    if (SettingsController::allSections[i] == SettingsController::Section::Permissions) ok = QTest::qWaitFor([&] { return !ctl->helperBusy(); }, 8000) && ok;
    ok = save(window, folder, QStringLiteral("settings-") + QLatin1String(names[i])) && ok;
  }
  ctl->startRecording();
  ok = save(window, folder, QStringLiteral("settings-recording")) && ok;
  ctl->stopRecording();
  ctl->checkForUpdates();  // this build has no feed: the dialog says so
  ok = save(window, folder, QStringLiteral("settings-update-dialog")) && ok;
  // The result belongs to the shared updater and not to the sheet, so closing the sheet is no
  // substitute for dismissing it.
  Updater::shared().dismissResult();
  state.setShowSettings(false);

  state.setShowSafetyLab(true);
  QTest::qWait(300);
  QQuickItem* lab = findItem(window->contentItem(), QStringLiteral("safetyLabView"));
  auto* labCtl = lab ? lab->findChild<SafetyLabController*>() : nullptr;
  if (!labCtl) {
    std::fprintf(stderr, "no safety lab\n");
    return 1;
  }
  ok = save(window, folder, QStringLiteral("safetylab-empty")) && ok;
  labCtl->runSample(2);  // 受保护根
  ok = save(window, folder, QStringLiteral("safetylab-verdict")) && ok;
  labCtl->runSample(0);  // 普通缓存
  ok = save(window, folder, QStringLiteral("safetylab-safe")) && ok;
  // The window goes first, while the engine and the shared state its items may still read are
  // alive.
  delete window;
  AppState::setShared(nullptr);
  return ok ? 0 : 1;
}
