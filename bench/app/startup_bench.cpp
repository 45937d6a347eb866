// Start-up benchmark: how long from exec() of a fresh process to the main
// window's first rendered frame, its processor time to then, and how much
// resident memory the program holds once started. Beside it, in the same run
// and taking turns with it, a stock Qt Quick window of the same size (a
// gradient and a line of text) started the same way under the same renderer:
// the ratio to it is the figure. Goals: first frame within 1.2 x the stock
// window's, under 400 ms, under 150 MB.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <sys/resource.h>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "VeskApp.h"

Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

extern char** environ;

namespace {

long long nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);  // system-wide, so parent and child agree
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long rssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

const char* rendererName(QQuickWindow* window) {
  switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
      return "software";
    case QSGRendererInterface::OpenGL:
      return "OpenGL";
    case QSGRendererInterface::Vulkan:
      return "Vulkan";
    default:
      return "other";
  }
}

double cpuMs() {
  struct rusage r {};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// Prints "<ms to first frame> <processor ms to then> <rss kB one second
// later> <renderer>" once the window has drawn its first frame.
int reportFirstFrame(QApplication& app, QQuickWindow* window, long long t0) {
  double firstFrameMs = -1;
  double firstFrameCpu = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    if (firstFrameMs >= 0) return;
    firstFrameMs = (nowNs() - t0) / 1e6;
    firstFrameCpu = cpuMs();
    // VESK_BENCH_QUIT_AT_FIRST_FRAME=1 ends the process at its first frame,
    // so that a profiler or a counter run over it (perf stat -e
    // instructions:u) sees the start alone.
    if (std::getenv("VESK_BENCH_QUIT_AT_FIRST_FRAME") != nullptr) std::_Exit(0);
    QTimer::singleShot(1000, &app, [&] {
      std::printf("%.1f %.1f %ld %s\n", firstFrameMs, firstFrameCpu, rssKb(), rendererName(window));
      std::fflush(stdout);
      app.exit(0);
    });
  });
  QTimer::singleShot(10000, &app, [&] { app.exit(2); });
  return app.exec();
}

// The peer: a stock Qt Quick window of the main window's size, under the
// renderer Vesk picks, with nothing of Vesk's in it.
int stockChild(int argc, char** argv, long long t0) {
  VeskApp::beforeApplication();
  QApplication app(argc, argv);
  VeskApp::afterApplication();
  QQmlApplicationEngine engine;
  engine.loadData(R"(import QtQuick
Window { width: 1100; height: 760; visible: true; title: "stock"
  Rectangle { anchors.fill: parent
    gradient: Gradient { GradientStop { position: 0; color: "#3b2a1a" } GradientStop { position: 1; color: "#1a120b" } }
    Text { anchors.centerIn: parent; text: "Hello"; color: "white"; font.pixelSize: 28 } } })");
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  return reportFirstFrame(app, window, t0);
}

// The child: what main() does, timed to the first frame.
int child(int argc, char** argv, long long t0) {
  QCoreApplication::setOrganizationName(QStringLiteral("VeskBench"));
  QCoreApplication::setApplicationName(QStringLiteral("VeskBench"));
  const std::vector<std::string> args(argv, argv + argc);
  (void)CommandLine::match(args);  // the dispatch's cost is part of start-up
  // VESK_BENCH_STAGES=1 prints, on standard error, when each stage of the
  // start ended: where the time to the first frame goes.
  const bool stages = std::getenv("VESK_BENCH_STAGES") != nullptr;
  auto stage = [&](const char* what) {
    if (stages) std::fprintf(stderr, "%8.1f ms  %8.1f ms processor  %s\n", (nowNs() - t0) / 1e6, cpuMs(), what);
  };
  stage("process started, libraries loaded");
  VeskApp::beforeApplication();
  QApplication app(argc, argv);
  VeskApp::afterApplication();  // the renderer main() picks, not Qt's default
  stage("application object");
  VeskApp vesk;
  stage("application state");
  vesk.start();
  stage("main window built");
  if (stages) {
    QObject::connect(vesk.mainWindow(), &QQuickWindow::beforeRendering, &app, [&] { stage("first render begins"); },
                     Qt::SingleShotConnection);
  }
  QQuickWindow* window = vesk.mainWindow();
  if (window == nullptr) return 1;
  return reportFirstFrame(app, window, t0);
}

}  // namespace

struct Run {
  double ms = 0, cpu = 0;
  long rss = 0;
  std::string renderer;
};

// Starts this program as a child in the given role and reads its one line.
bool runChild(const char* argv0, bool stock, Run* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string t0 = "VESK_BENCH_T0=" + std::to_string(nowNs());
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(t0.c_str()));
  static char stockVar[] = "VESK_BENCH_STOCK=1";
  if (stock) env.push_back(stockVar);
  env.push_back(nullptr);
  char* childArgv[] = {const_cast<char*>(argv0), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  char buf[200] = {0};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  char api[32] = {0};
  if (n <= 0 || std::sscanf(buf, "%lf %lf %ld %31s", &out->ms, &out->cpu, &out->rss, api) != 4) {
    std::fprintf(stderr, "%s: no first frame (status %d)\n", stock ? "stock window" : "vesk", status);
    return false;
  }
  out->renderer = api;
  return true;
}

template <typename T>
T medianOf(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  if (const char* t0 = std::getenv("VESK_BENCH_T0")) {
    return std::getenv("VESK_BENCH_STOCK") ? stockChild(argc, argv, std::atoll(t0)) : child(argc, argv, std::atoll(t0));
  }

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> ms, cpu, stockMs, stockCpu;
  std::vector<long> rss, stockRss;
  std::string renderer, stockRenderer;
  for (int i = 0; i < runs; ++i) {
    Run vesk, stock;
    if (!runChild(argv[0], false, &vesk) || !runChild(argv[0], true, &stock)) return 1;
    renderer = vesk.renderer;
    stockRenderer = stock.renderer;
    ms.push_back(vesk.ms);
    cpu.push_back(vesk.cpu);
    rss.push_back(vesk.rss);
    stockMs.push_back(stock.ms);
    stockCpu.push_back(stock.cpu);
    stockRss.push_back(stock.rss);
    std::printf("run %d: vesk %.1f ms (%.1f ms processor, %.1f MB)  stock %.1f ms (%.1f ms processor, %.1f MB)\n",
                i + 1, vesk.ms, vesk.cpu, vesk.rss / 1024.0, stock.ms, stock.cpu, stock.rss / 1024.0);
  }
  double l[3] = {0, 0, 0};
  getloadavg(l, 3);
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  std::printf("platform: %s, renderer: %s (stock window: %s), runs: %d, load %.2f %.2f %.2f\n",
              qpa ? qpa : "(default)", renderer.c_str(), stockRenderer.c_str(), runs, l[0], l[1], l[2]);
  const double m = medianOf(ms), sm = medianOf(stockMs);
  std::printf("first frame: median %.1f ms, worst %.1f ms; stock window %.1f ms; ratio %.2f (goal <= 1.2; < 400 ms)\n",
              m, *std::max_element(ms.begin(), ms.end()), sm, m / sm);
  std::printf("processor time to the first frame: median %.1f ms; stock window %.1f ms; ratio %.2f\n", medianOf(cpu),
              medianOf(stockCpu), medianOf(cpu) / medianOf(stockCpu));
  std::printf("resident memory after start: median %.1f MB, worst %.1f MB; stock window %.1f MB (goal < 150 MB)\n",
              medianOf(rss) / 1024.0, *std::max_element(rss.begin(), rss.end()) / 1024.0,
              medianOf(stockRss) / 1024.0);
  return 0;
}
