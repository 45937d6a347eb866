// UISnapshot: renders the main screens, fed with made-up sample data, into
// PNG files without anybody at the screen ("--ui-snapshot <folder>"). Each
// scene is the application's real window over a mock AppState, laid out at
// 1100×1000 on the offscreen platform, left to settle while the event loop
// turns, then grabbed.
//
// The renderer (render) also serves the screenshot tool of the test builds,
// which walks every page, sheet and the panel.
#ifndef VESK_APP_UISNAPSHOT_H_
#define VESK_APP_UISNAPSHOT_H_

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clean/CleanState.h"
#include "services/TrashService.h"

class AppState;
class QImage;
class QQuickWindow;

class UISnapshot {
 public:
  UISnapshot() = delete;

  static constexpr int kWidth = 1100;
  static constexpr int kHeight = 1000;

  // One screen: its name (the file name without ".png") and how to bring
  // the window into that state once it is shown.
  struct Scene {
    QString name;
    CleanState::ScanPhase phase = CleanState::ScanPhase::Results;
    QString tab = QStringLiteral("clean");
    std::function<void(AppState&, QQuickWindow&)> present;  // optional
  };

  // The argument after the first "--ui-snapshot" is the output folder;
  // without one the usage line goes to standard error and the result is 2.
  // A folder that cannot be made or written stops the run before any scene
  // with the reason on standard error: 2 for an empty name, else 1.
  // Otherwise 0, or 1 when a scene's picture could not be made or written.
  static int run(const std::vector<std::string>& args);

  // The eight scenes, in order.
  static std::vector<Scene> scenes();
  // The names kept by a VESK_SNAPSHOT_ONLY value (commas; empty pieces
  // dropped, nothing trimmed); nothing when the variable is unset.
  static std::optional<QStringList> filter(const char* value);
  // VESK_SNAPSHOT_SETTLE as seconds; 2.5 when unset or not a number.
  static double settleSeconds(const char* value);

  // The twelve mock scan items and the Trash item (paths under `home`), and
  // the report's five outcomes.
  static std::vector<ScanItem> mockItems(const QString& home);
  static ScanItem mockTrashItem(const QString& home);
  static CleanOutcomes mockTrashSummary(const QString& home);
  // A fresh state in `phase` with the mock results selected as the clean
  // page would show them.
  static void fillMockState(AppState& state, CleanState::ScanPhase phase, const QString& home);

  // Lets `window` settle for `settle` seconds, grabs it and writes
  // folder/name.png; prints "ok  <name> <w>x<h>" or "FAIL <name>：<why>" on
  // `out`. False when no picture was written, or it came out one flat colour.
  static bool render(QQuickWindow& window, const QString& name, const std::string& folder, double settle,
                     std::ostream& out);
  static bool render(QQuickWindow& window, const QString& name, const QString& folder, double settle,
                     std::ostream& out);

  // Nothing drawn from row `fromRow` down: every row there is (nearly) one
  // colour, as a ground's gradient is, but for fewer than
  // kContentRowPercent of them.
  static constexpr int kRowTolerance = 12;
  static constexpr int kContentRowPercent = 3;
  // Tenths of a second a blank picture is given to fill before it fails.
  static constexpr int kExtraSettleSteps = 30;
  static bool blank(const QImage& image, int fromRow = 0);

  // Makes the output folder (and every missing folder above it) from the
  // name's own bytes and checks that it is a folder a file can be written
  // in; nothing when it is, else why not (the name, then the system's
  // reason). An empty name is refused.
  static std::optional<std::string> prepareFolder(const std::string& folder);
};

#endif  // VESK_APP_UISNAPSHOT_H_
