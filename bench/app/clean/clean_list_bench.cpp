// Frame times of the clean results with 20,000 items in 8 categories, drawn
// by Qt Quick's software renderer: scrolling the page with one category
// expanded, expanding each category, and toggling a category's three-state
// box. Each measured frame is the change itself (with the C++ recount it
// sets off) plus the whole frame it causes: polish, sync, render and flush.
// The frames after a change are measured as well, each with all the work the
// GUI thread did since the last one (timers, posted events, animations), so
// work spread over later frames is counted where it lands.
// The same scroll over the same 20,000 paths in a stock Qt Quick ListView
// with a plain Text delegate runs in the same process as the standard.
//
//   clean_list_bench [scroll steps, default 200]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Goal: every frame of
// the page under 16 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "AppState.h"
#include "quick_window.h"
#include "clean/CleanState.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

namespace {

using vesk::testing::findItem;

constexpr int kCategories = 8;
constexpr int kItemsPerCategory = 2500;

// One frame's time in milliseconds: on the wall clock, and in CPU time of
// the GUI thread (which does all of the work here, rendering included). On
// a loaded machine the wall clock also counts the time other processes held
// the CPU; the thread's own time does not.
struct Frame {
  double wall = 0;
  double cpu = 0;
};
using Frames = std::vector<Frame>;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Applies `change`, then renders the frame it causes on this thread (the
// software render loop draws inside the update request); returns the time
// of both.
Frame frame(QQuickWindow* window, const std::function<void()>& change) {
  QElapsedTimer timer;
  const double cpu0 = threadCpuMs();
  timer.start();
  change();
  QEvent update(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window, &update);
  return {static_cast<double>(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0};
}

// Lets running transitions finish without measuring them.
void settle(int ms = 400) { QTest::qWait(ms); }

// The `count` frames that follow a change, one per 16 ms: each is everything
// the GUI thread does in that interval (due timers, posted events, running
// animations, rows built later) plus the render of the frame.
void follow(QQuickWindow* window, int count, Frames* times) {
  for (int i = 0; i < count; ++i) {
    QThread::msleep(16);
    times->push_back(frame(window, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); }));
  }
}

struct Stats {
  double median = 0, p95 = 0, max = 0;
  int over16 = 0;
  std::size_t count = 0;
};

Stats stats(const Frames& frames, double Frame::*clock) {
  std::vector<double> times;
  for (const Frame& f : frames) times.push_back(f.*clock);
  Stats s;
  if (times.empty()) return s;
  std::sort(times.begin(), times.end());
  s.count = times.size();
  s.median = times[times.size() / 2];
  s.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  s.max = times.back();
  s.over16 = static_cast<int>(std::count_if(times.begin(), times.end(), [](double t) { return t >= 16.0; }));
  return s;
}

void print(const char* what, const Frames& frames) {
  const Stats w = stats(frames, &Frame::wall);
  const Stats c = stats(frames, &Frame::cpu);
  std::printf("  %-30s %4zu frames | wall median %6.2f p95 %6.2f max %6.2f >=16: %2d | cpu median %6.2f p95 %6.2f "
              "max %6.2f >=16: %2d\n",
              what, w.count, w.median, w.p95, w.max, w.over16, c.median, c.p95, c.max, c.over16);
}

QList<CleanState::CleanCategory> benchCategories(QStringList* allPaths) {
  QList<CleanState::CleanCategory> out;
  for (int c = 0; c < kCategories; ++c) {
    CleanState::CleanCategory cat;
    cat.id = QStringLiteral("bench%1").arg(c);
    cat.title = QStringLiteral("缓存分类 %1").arg(c + 1);
    cat.subtitle = QStringLiteral("应用缓存与临时文件");
    cat.symbol = QStringLiteral("folder");
    cat.tint = QColor::fromHsv(c * 40, 160, 230);
    for (int i = 0; i < kItemsPerCategory; ++i) {
      ScanItem item;
      item.path = "/home/bench/.cache/com.bench.app" + std::to_string(c) + "/entry-" + std::to_string(i);
      item.bytes = 4096ull * static_cast<uint64_t>(1 + (i * 7919) % 5000);
      item.kind = "cache";
      item.risk = i % 9 == 0 ? RiskLevel::caution : RiskLevel::safe;
      cat.items.append(item);
      allPaths->append(QString::fromStdString(item.path));
    }
    cat.selectSafe();
    out.append(cat);
  }
  return out;
}

// Scrolls `flickable` down and back up in steps of `step` pixels.
Frames scroll(QQuickWindow* window, QQuickItem* flickable, int steps, double step) {
  Frames times;
  const double top = flickable->property("contentHeight").toDouble() - flickable->height();
  double y = 0;
  for (int i = 0; i < steps; ++i) {
    const int dir = (i / std::max(1, static_cast<int>(top / step))) % 2 == 0 ? 1 : -1;
    y = std::clamp(y + dir * step, 0.0, std::max(0.0, top));
    times.push_back(frame(window, [&] { flickable->setProperty("contentY", y); }));
  }
  flickable->setProperty("contentY", 0);
  return times;
}

const char kStockScene[] = R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    color: "#1d2a3a"
    ListView {
        objectName: "stockList"
        anchors.fill: parent
        model: paths
        delegate: Text {
            required property string display
            width: ListView.view.width; height: 62
            verticalAlignment: Text.AlignVCenter
            leftPadding: 24
            text: display
            color: "white"
        }
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QApplication app(argc, argv);
  const int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

  QTemporaryDir settingsDir;
  vesk::testing::usePrivateChineseSettings(settingsDir.path(), QStringLiteral("VeskBench"));

  AppState state;
  AppState::setShared(&state);
  CleanState& clean = *state.clean();
  QStringList allPaths;
  clean.setCategories(benchCategories(&allPaths));
  clean.setPhase(CleanState::ScanPhase::Results);

  QQmlApplicationEngine engine;
  QQuickWindow* window = vesk::testing::createMainWindow(engine);
  if (!window) return 1;
  window->resize(1280, 800);
  if (!QTest::qWaitForWindowExposed(window)) {
    std::fprintf(stderr, "the window never showed\n");
    return 1;
  }
  settle(800);
  QQuickItem* root = window->contentItem();
  QQuickItem* list = findItem(root, QStringLiteral("resultsList"));
  QQuickItem* view = findItem(root, QStringLiteral("page_clean"));
  QObject* page = view ? view->property("page").value<QObject*>() : nullptr;
  if (!list || !page) {
    std::fprintf(stderr, "the results list did not show\n");
    return 1;
  }

  std::printf("Clean results: %d items in %d categories, software renderer, %dx%d window, %s\n",
              kCategories * kItemsPerCategory, kCategories, window->width(), window->height(),
              qPrintable(QGuiApplication::platformName()));

  Frames expandTimes;
  Frames afterExpandTimes;
  for (int c = 0; c < kCategories; ++c) {
    const QString id = QStringLiteral("bench%1").arg(c);
    expandTimes.push_back(frame(window, [&] { QMetaObject::invokeMethod(page, "toggleExpand", Q_ARG(QString, id)); }));
    follow(window, 15, &afterExpandTimes);
    settle(250);
  }
  // Scroll with the first category expanded (fifty rows and the line for the rest).
  frame(window, [&] { QMetaObject::invokeMethod(page, "toggleExpand", Q_ARG(QString, QStringLiteral("bench0"))); });
  settle();

  const Frames scrollTimes = scroll(window, list, steps, 24);
  settle();

  Frames toggleTimes;
  Frames afterToggleTimes;
  for (int i = 0; i < 40; ++i) {
    const QString id = QStringLiteral("bench%1").arg(i % kCategories);
    const bool on = (i / kCategories) % 2 == 1;
    toggleTimes.push_back(frame(window, [&] {
      QMetaObject::invokeMethod(page, "selectCategory", Q_ARG(QString, id), Q_ARG(bool, on));
    }));
    follow(window, 4, &afterToggleTimes);
    settle(60);
  }

  std::printf("Vesk clean page:\n");
  const Stats vScroll = stats(scrollTimes, &Frame::wall);
  print("scroll, one category expanded", scrollTimes);
  print("expand a category", expandTimes);
  print("  the 15 frames after it", afterExpandTimes);
  print("toggle a category's box", toggleTimes);
  print("  the 4 frames after it", afterToggleTimes);
  delete window;

  // The standard: Qt Quick's own list over the same paths, same scroll.
  QStringListModel paths(allPaths);
  QQmlApplicationEngine stockEngine;
  stockEngine.rootContext()->setContextProperty(QStringLiteral("paths"), &paths);
  QQmlComponent stock(&stockEngine);
  stock.setData(kStockScene, QUrl());
  auto* stockWindow = qobject_cast<QQuickWindow*>(stock.create());
  if (!stockWindow || !QTest::qWaitForWindowExposed(stockWindow)) {
    std::fprintf(stderr, "%s\n", qPrintable(stock.errorString()));
    return 1;
  }
  settle();
  QQuickItem* stockList = findItem(stockWindow->contentItem(), QStringLiteral("stockList"));
  const Frames stockTimes = scroll(stockWindow, stockList, steps, 24);
  const Stats sScroll = stats(stockTimes, &Frame::wall);
  std::printf("Stock Qt Quick ListView, Text delegate, %lld paths:\n", static_cast<long long>(allPaths.size()));
  print("scroll", stockTimes);
  if (sScroll.p95 > 0) std::printf("ratio Vesk/stock scroll p95: %.2f\n", vScroll.p95 / sScroll.p95);
  std::printf("goal: every Vesk frame under 16 ms\n");
  delete stockWindow;
  AppState::setShared(nullptr);
  return 0;
}

