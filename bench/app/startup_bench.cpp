// Start-up benchmark: how long from exec() of a fresh process to the main
// window's first rendered frame, and how much resident memory the program
// holds once started. The parent starts the child several times and prints
// the median and the worst run. Goals: under 400 ms, under 150 MB.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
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

// The child: what main() does, timed to the first frame. Prints
// "<ms to first frame> <rss kB one second later>".
int child(int argc, char** argv, long long t0) {
  QCoreApplication::setOrganizationName(QStringLiteral("VeskBench"));
  QCoreApplication::setApplicationName(QStringLiteral("VeskBench"));
  const std::vector<std::string> args(argv, argv + argc);
  (void)CommandLine::match(args);  // the dispatch's cost is part of start-up
  VeskApp::beforeApplication();
  QApplication app(argc, argv);
  VeskApp::afterApplication();  // the renderer main() picks, not Qt's default
  VeskApp vesk;
  vesk.start();
  QQuickWindow* window = vesk.mainWindow();
  if (window == nullptr) return 1;
  double firstFrameMs = -1;
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    if (firstFrameMs >= 0) return;
    firstFrameMs = (nowNs() - t0) / 1e6;
    QTimer::singleShot(1000, &app, [&] {
      std::printf("%.1f %ld %s\n", firstFrameMs, rssKb(), rendererName(window));
      std::fflush(stdout);
      app.exit(0);
    });
  });
  QTimer::singleShot(10000, &app, [&] { app.exit(2); });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* t0 = std::getenv("VESK_BENCH_T0")) return child(argc, argv, std::atoll(t0));

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> ms;
  std::vector<long> rss;
  std::string renderer;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string t0 = "VESK_BENCH_T0=" + std::to_string(nowNs());
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(t0.c_str()));
    env.push_back(nullptr);
    char* childArgv[] = {argv[0], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgv, env.data()) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[160] = {0};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double m = 0;
    long r = 0;
    char api[32] = {0};
    if (n <= 0 || std::sscanf(buf, "%lf %ld %31s", &m, &r, api) != 3) {
      std::fprintf(stderr, "run %d: no first frame (status %d)\n", i, status);
      return 1;
    }
    renderer = api;
    ms.push_back(m);
    rss.push_back(r);
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::vector<long> rsorted = rss;
  std::sort(rsorted.begin(), rsorted.end());
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  std::printf("platform: %s, renderer: %s, runs: %d\n", qpa ? qpa : "(default)", renderer.c_str(), runs);
  std::printf("start-up to first frame: median %.1f ms, worst %.1f ms (goal < 400 ms)\n", sorted[sorted.size() / 2],
              sorted.back());
  std::printf("resident memory after start: median %.1f MB, worst %.1f MB (goal < 150 MB)\n",
              rsorted[rsorted.size() / 2] / 1024.0, rsorted.back() / 1024.0);
  return 0;
}
