// software_page_bench: frame times of the software page over 2,000
// installed applications while a search is typed and the list scrolls.
//
// Generates 2,000 desktop entries (or the number given) in a temporary
// HOME, shows UninstallView in a window of its own (offscreen unless
// QT_QPA_PLATFORM says otherwise) and lets the page load them as it does on
// a visit, with the real running-applications layer. Then, for each key of
// a search typed into the focused search field through the window (at a
// typist's pace counted in the window's frames) and each 60-pixel
// step of a scroll through the whole list, measures the time from the
// change to the frame that shows it (model update, layout and rendering),
// and prints the median and the worst frame of each against the 16 ms of a
// 60 Hz display. The typing is repeated with the "running" filter on, which
// asks the running-applications layer on every key, and then one-letter
// searches, whose matches are scattered through the list, are typed and
// cleared before a search and a backspace.
//
// Not a test: run it by hand, e.g.
// build/x/bench/app/software/software_page_bench [applications]
// (VESK_BENCH_EACH=1 prints every frame's time as well; VESK_BENCH_PHASES=1
// prints, per frame, where its time went, whether the running-applications
// or the icon lane was busy and how many rows were built.)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "AppState.h"
#include "generated_entries.h"
#include "platform/app_folders.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "services/Lanes.h"
#include "software/SoftwarePage.h"
#include "software/SoftwareState.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace {

struct Frames {
  std::vector<double> ms;
  void print(const char* what) {
    if (qEnvironmentVariableIsSet("VESK_BENCH_EACH")) {
      for (double m : ms) std::printf("%.1f ", m);
      std::printf("\n");
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    const double worst = ms.empty() ? 0 : ms.back();
    std::printf("%s: %zu frames, median %.2f ms, worst %.2f ms (goal: under 16 ms)\n", what, ms.size(), median,
                worst);
  }
};

// Where a frame's time went, printed per frame with VESK_BENCH_PHASES=1:
// the change itself (the model and the view's bookkeeping), the wait for
// the window's update, the polish (the list's layout: rows built, reused
// and bound), the scene graph's synchronisation and the drawing.
struct Phases {
  double change = 0, woken = -1, polished = -1, synced = -1, rendered = -1, swapped = 0;
  int passes = 0;  // frames drawn, the one shown included
};

// Notes when the window's update request reaches it, where the frame's work
// starts.
class WakeWatch : public QObject {
 public:
  std::function<void()> woken;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest && woken) woken();
    return QObject::eventFilter(o, e);
  }
};

// The list whose rows the phases count: rows built during a frame (rather
// than reused) show as new ones.
QQuickItem* g_list = nullptr;
QSet<QQuickItem*> rowsOf(QQuickItem* list) {
  QSet<QQuickItem*> rows;
  if (list == nullptr) return rows;
  auto* content = list->property("contentItem").value<QQuickItem*>();
  if (content == nullptr) return rows;
  for (QQuickItem* item : content->childItems()) {
    if (item->objectName().startsWith(QLatin1String("appRow:"))) rows.insert(item);
  }
  return rows;
}

// Applies a change and waits for the frame that shows it.
double frameAfter(QQuickWindow& window, const std::function<void()>& change) {
  static const bool phases = qEnvironmentVariableIsSet("VESK_BENCH_PHASES");
  bool swapped = false;
  QElapsedTimer t;
  Phases p;
  QList<QMetaObject::Connection> cs;
  cs << QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    swapped = true;
    p.swapped = double(t.nsecsElapsed()) / 1e6;
  });
  WakeWatch wake;
  if (phases) {
    wake.woken = [&] {
      if (p.woken < 0) p.woken = double(t.nsecsElapsed()) / 1e6;
    };
    window.installEventFilter(&wake);
    cs << QObject::connect(&window, &QQuickWindow::afterAnimating, [&] {
      ++p.passes;
      if (p.polished < 0) p.polished = double(t.nsecsElapsed()) / 1e6;
    });
    cs << QObject::connect(&window, &QQuickWindow::afterSynchronizing, [&] {
      if (p.synced < 0) p.synced = double(t.nsecsElapsed()) / 1e6;
    });
    cs << QObject::connect(&window, &QQuickWindow::afterRendering, [&] {
      if (p.rendered < 0) p.rendered = double(t.nsecsElapsed()) / 1e6;
    });
  }
  const QSet<QQuickItem*> rowsBefore = phases ? rowsOf(g_list) : QSet<QQuickItem*>();
  const bool runningBusyBefore = phases && Lane::of(lanes::softwareRunning).busy();
  const bool iconsBusyBefore = phases && Lane::of(lanes::softwareIcons).busy();
  // The window's own event loop runs until the frame is on screen, as it
  // does in use: no polling interval of the benchmark's sets its pace.
  QEventLoop loop;
  cs << QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  t.start();
  change();
  p.change = double(t.nsecsElapsed()) / 1e6;
  window.update();
  if (!swapped) loop.exec();
  for (const auto& c : cs) QObject::disconnect(c);
  if (phases) {
    window.removeEventFilter(&wake);
    const QSet<QQuickItem*> rowsAfter = rowsOf(g_list);
    std::printf("  lanes running %d%d icons %d%d", int(runningBusyBefore), int(Lane::of(lanes::softwareRunning).busy()),
                int(iconsBusyBefore), int(Lane::of(lanes::softwareIcons).busy()));
    std::printf("  rows %lld (%lld built, %lld gone)", static_cast<long long>(rowsAfter.size()),
                static_cast<long long>((rowsAfter - rowsBefore).size()),
                static_cast<long long>((rowsBefore - rowsAfter).size()));
    std::printf("  frame %.2f: change %.2f, wait %.2f, polish %.2f, sync %.2f, render %.2f, swap %.2f, passes %d\n",
                p.swapped, p.change, p.woken - p.change, p.polished - p.woken, p.synced - p.polished,
                p.rendered - p.synced, p.swapped - p.rendered, p.passes);
  }
  return double(t.nsecsElapsed()) / 1e6;
}

// Lets the window run its own event loop for a while, as it does between a
// person's key presses.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A key pressed and released on the window: it reaches the focused search
// field as a person's key does, through the field's own editing.
void key(QQuickWindow& window, int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, code, mods, text);
  QKeyEvent release(QEvent::KeyRelease, code, mods, text);
  QCoreApplication::sendEvent(&window, &press);
  QCoreApplication::sendEvent(&window, &release);
}

void typeChar(QQuickWindow& window, QChar c) {
  const int code = c.isLetter() ? int(Qt::Key_A) + (c.toUpper().unicode() - 'A')
                   : c.isDigit() ? int(Qt::Key_0) + (c.unicode() - '0')
                   : c == QLatin1Char(' ') ? int(Qt::Key_Space)
                                           : int(Qt::Key_unknown);
  key(window, code, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
}

void backspace(QQuickWindow& window) { key(window, Qt::Key_Backspace); }

// Selects the whole search so that the next key replaces it.
void selectAll(QQuickWindow& window) { key(window, Qt::Key_A, Qt::ControlModifier); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/home";
  const QString apps = home + "/.local/share/applications";
  const QString bin = tmp.path() + "/bin";
  for (const QString& d : {apps, bin, tmp.path() + "/none", home + "/.config"}) QDir().mkpath(d);
  writeGeneratedEntries(apps, bin, count);
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
#ifdef VESK_TEST_REROOT
  vesk::platform::AppFolders::setTestRootPrefix((tmp.path() + "/none").toStdString());
#endif

  QApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/settings");
  QCoreApplication::setOrganizationName(QStringLiteral("VeskBench"));
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));

  vesk::platform::FakeProcessRunner noTools;
  // The real running-applications layer, over the generated entries: what
  // a key press costs with it is what a user meets.
  AppState::Services services = AppState::systemServices();
  services.software.inventory.runner = &noTools;
  services.software.inventory.searchPath = bin;
  services.software.brew.searchPath = tmp.path() + "/none";
  services.software.brew.home = home;
  AppState state(services);
  AppState::setShared(&state);

  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1100, 800);
  view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/UninstallView.qml")));
  if (view.status() != QQuickView::Ready) {
    for (const QQmlError& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    return 1;
  }
  view.show();
  QElapsedTimer wait;
  wait.start();
  while ((state.software()->installedApps().size() < count || state.software()->isLoadingApps()) &&
         wait.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (state.software()->installedApps().size() < count) {
    std::fprintf(stderr, "the page loaded %lld of %d applications\n",
                 static_cast<long long>(state.software()->installedApps().size()), count);
    return 1;
  }
  auto* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("appList"));
  if (list == nullptr) return 1;
  g_list = list;
  for (int i = 0; i < 10; ++i) frameAfter(view, [] {});  // settle

  // Keys go through the window to the focused search field, as typing
  // does, and come at a typist's pace counted in the application's own
  // frames (9 frames, 150 ms at 60 Hz), so that whatever the page refreshes
  // on a timer of its own falls between them as it does in use.
  // (VESK_BENCH_PAUSE_FRAMES changes it, e.g. to 0 for a profiler.)
  auto* field = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("search"));
  if (field == nullptr) return 1;
  view.requestActivate();
  field->forceActiveFocus();
  const double hz = view.screen() != nullptr && view.screen()->refreshRate() > 1 ? view.screen()->refreshRate() : 60.0;
  const int pauseFrames = qEnvironmentVariableIsSet("VESK_BENCH_PAUSE_FRAMES")
                              ? qEnvironmentVariableIntValue("VESK_BENCH_PAUSE_FRAMES")
                              : 9;
  const int kKeyPauseMs = int(pauseFrames * 1000.0 / hz + 0.5);
  std::printf("frame pace %.1f Hz, a key every %d frames (%d ms)\n", hz, pauseFrames, kKeyPauseMs);
  // Each key's frame, measured from the key to the frame that shows it.
  auto timedKey = [&](Frames& into, const std::function<void()>& press) {
    idle(kKeyPauseMs);
    into.ms.push_back(frameAfter(view, press));
  };
  auto typeText = [&](Frames& into, const QString& text) {
    for (QChar c : text) timedKey(into, [&] { typeChar(view, c); });
  };
  auto eraseAll = [&](Frames& into) {
    selectAll(view);
    timedKey(into, [&] { backspace(view); });
  };

  Frames typing;
  const QString search = QStringLiteral("Application 1999");
  // VESK_BENCH_ROUNDS=n types it n times (for a profiler: more of the same
  // keys); every key's frame counts.
  const int rounds = std::max(1, qEnvironmentVariableIntValue("VESK_BENCH_ROUNDS"));
  // Types the search key by key, then takes it back key by key.
  auto typeAndErase = [&](Frames& into) {
    typeText(into, search);
    for (int n = search.size() - 1; n >= 0; --n) timedKey(into, [&] { backspace(view); });
  };
  for (int round = 0; round < rounds; ++round) typeAndErase(typing);
  if (state.software()->appSearch() != QString()) {
    std::fprintf(stderr, "the search field did not take the keys (\"%s\" left)\n",
                 qPrintable(state.software()->appSearch()));
    return 1;
  }

  // The same keys with the "running" chip on: each key asks which
  // applications run, which the page reads on a lane of its own.
  Frames typingRunning;
  auto* page = view.rootObject()->findChild<SoftwarePage*>(QStringLiteral("softwarePage"));
  if (page == nullptr || page->uninstall() == nullptr) return 1;
  page->uninstall()->chooseAppFilter(int(UninstallController::AppFilter::Running));
  field->forceActiveFocus();
  typeAndErase(typingRunning);
  page->uninstall()->chooseAppFilter(int(UninstallController::AppFilter::All));
  field->forceActiveFocus();
  for (int i = 0; i < 10; ++i) frameAfter(view, [] {});  // settle

  // A one-letter search matches rows scattered through the whole list, and
  // clearing it brings them all back; a search typed after it and its
  // backspace must cost no more than they did before.
  Frames scattered;
  typeText(scattered, QStringLiteral("5"));
  eraseAll(scattered);
  typeText(scattered, QStringLiteral("Application 19"));
  timedKey(scattered, [&] { backspace(view); });
  selectAll(view);
  typeText(scattered, QStringLiteral("0"));
  eraseAll(scattered);
  typeText(scattered, QStringLiteral("Application 19"));
  timedKey(scattered, [&] { backspace(view); });
  eraseAll(scattered);
  for (int i = 0; i < 10; ++i) frameAfter(view, [] {});  // settle

  Frames scrolling;
  const double end = list->property("contentHeight").toDouble() - list->height();
  for (double y = 0; y < end; y += 60) {
    scrolling.ms.push_back(frameAfter(view, [&] { list->setProperty("contentY", y); }));
  }
  std::printf("applications: %d\n", count);
  typing.print("typing a search (each key, then each backspace)");
  typingRunning.print("typing the same search with the running filter on");
  scattered.print("one-letter searches, cleared, each followed by a search typed and a backspace");
  scrolling.print("scrolling the whole list in 60 px steps");
  AppState::setShared(nullptr);
  return 0;
}
