// Renders the clean page's states into PNG files, from the fixture home of
// clean_page_fixture.h with the real engine and the whole main window:
//   clean_page_shots <folder>
// writes clean-idle, clean-scanning, clean-results (the category with more
// than fifty items expanded), clean-cleaning, clean-done and clean-report.
// scripts/clean_screenshots.sh runs it under a virtual X display.
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "AppState.h"
#include "quick_window.h"
#include "clean/CleanState.h"
#include "clean_page_fixture.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace {

using vesk::testing::findItem;

// Each state is left 700 ms for its transitions to settle.
bool save(QQuickWindow* window, const QString& folder, const char* name) {
  return vesk::testing::saveShot(window, folder, QLatin1String(name), 700);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: clean_page_shots <folder>\n");
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(folder);
  QTemporaryDir settingsDir;
  vesk::testing::usePrivateChineseSettings(settingsDir.path(), QStringLiteral("VeskShots"));

  CleanFixture fixture;
  // The fixture scans in a blink; the installed applications, asked for as
  // the scan starts, are held back so that the scanning state stays on
  // screen long enough to be taken.
  struct HeldBackApps : InstalledAppsSource {
    void whenInstalledAppsLoaded(QObject* receiver, Ready ready) override {
      QTimer::singleShot(2500, receiver, [ready = std::move(ready)] { ready({}); });
    }
  } heldBackApps;
  AppState state([&](CleanState::Services& s) {
    fixture.adjust(s);
    s.installedApps = &heldBackApps;
    // Likewise the clean run's first step, so that the cleaning state can be taken.
    CleanRun::Services& run = s.run;
    run.executionPlan = [plan = run.executionPlan](const Plan& p) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return plan(p);
    };
    run.removeForGood = [remove = run.removeForGood](const ScanItem& item,
                                                     const std::function<void(uint64_t)>& progress) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return remove(item, progress);
    };
  });
  CleanState& clean = *state.clean();
  AppState::setShared(&state);

  QQmlApplicationEngine engine;
  QQuickWindow* window = vesk::testing::createMainWindow(engine);
  if (!window) return 1;
  bool ok = QTest::qWaitForWindowExposed(window);
  ok = save(window, folder, "clean-idle") && ok;

  // The page scans by itself; the scanning state is caught as it starts.
  ok = QTest::qWaitFor([&] { return clean.phase() == CleanState::ScanPhase::scanning; }, 10000) && ok;
  ok = save(window, folder, "clean-scanning") && ok;
  ok = QTest::qWaitFor([&] { return clean.phase() == CleanState::ScanPhase::results; }, 60000) && ok;

  // Expand the biggest category.
  QString biggest;
  qsizetype most = -1;
  for (const CleanState::CleanCategory& c : clean.categories()) {
    if (c.items.size() > most) {
      most = c.items.size();
      biggest = c.id;
    }
  }
  clean.setExpandedCategory(biggest);
  QTest::qWait(300);
  if (QQuickItem* row = findItem(window->contentItem(), QStringLiteral("category_") + biggest)) {
    if (auto* list = qobject_cast<QQuickItem*>(findItem(window->contentItem(), QStringLiteral("resultsList")))) {
      list->setProperty("contentY", row->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF()).y());
    }
  }
  ok = save(window, folder, "clean-results") && ok;

  // Clean; the cleaning state is caught as it starts.
  clean.runClean();
  ok = save(window, folder, "clean-cleaning") && ok;
  ok = QTest::qWaitFor([&] { return clean.phase() == CleanState::ScanPhase::done; }, 60000) && ok;
  ok = save(window, folder, "clean-done") && ok;

  // The shell names each page after its tab.
  QQuickItem* view = findItem(window->contentItem(), QStringLiteral("page_clean"));
  if (!view) view = findItem(window->contentItem(), QStringLiteral("cleanView"));
  if (view) view->setProperty("showReport", true);
  const bool sheetShown =
      QTest::qWaitFor([&] { return findItem(window->contentItem(), QStringLiteral("trashReport")) != nullptr; }, 5000);
  if (!sheetShown) std::fprintf(stderr, "the report sheet did not open\n");
  ok = sheetShown && save(window, folder, "clean-report") && ok;
  delete window;
  AppState::setShared(nullptr);
  return ok ? 0 : 1;
}
