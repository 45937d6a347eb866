// startup_scan_bench: the startup-item scan against find + grep on the same
// files.
//
// Generates 1,000 autostart entries (every fifth switched off) and 1,000
// systemd user units (every other one enabled by a link in
// default.target.wants) in a temporary config folder, then times, in the
// same run and after one warm-up pass of each, StartupItem::scan and
//   find <autostart> <units> -maxdepth 1 -type f -exec grep -h '^Exec' {} +
// printing the best of several passes and their ratio. Goal: at most 1.0.
//
// Not a test: run it by hand, e.g.
// build/x/bench/app/software/startup_scan_bench [entries] [units]

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "cache_tree.h"
#include "software/StartupItem.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(data);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int units = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  QTemporaryDir tmp;
  StartupItem::Folders folders;
  folders.userAutostart = tmp.path() + "/config/autostart";
  folders.userUnits = tmp.path() + "/config/systemd/user";
  const QString wants = folders.userUnits + "/default.target.wants";
  for (const QString& d : {folders.userAutostart, wants}) QDir().mkpath(d);
  for (int i = 0; i < entries; ++i) {
    write(folders.userAutostart + QStringLiteral("/org.example.Agent%1.desktop").arg(i),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=Agent %1\nName[de]=Agent %1\n"
                         "Comment=A generated agent\nExec=/usr/bin/agent%1 --background --quiet\n"
                         "Icon=agent\nX-GNOME-Autostart-enabled=%2\n")
              .arg(i)
              .arg(i % 5 == 0 ? "false" : "true")
              .toUtf8());
  }
  for (int i = 0; i < units; ++i) {
    const QString path = folders.userUnits + QStringLiteral("/worker%1.service").arg(i);
    write(path, QStringLiteral("[Unit]\nDescription=Generated worker %1\nAfter=network.target\n\n"
                               "[Service]\nType=simple\nExecStart=/usr/bin/worker%1 --serve\nRestart=on-failure\n\n"
                               "[Install]\nWantedBy=default.target\n")
                    .arg(i)
                    .toUtf8());
    if (i % 2 == 0) QFile::link(path, wants + QStringLiteral("/worker%1.service").arg(i));
  }

  const std::vector<std::string> findGrep = {"find", QFile::encodeName(folders.userAutostart).toStdString(),
                                             QFile::encodeName(folders.userUnits).toStdString(), "-maxdepth", "1",
                                             "-type", "f", "-exec", "grep", "-h", "^Exec", "{}", "+"};
  // Warm the page cache and both programs.
  const qsizetype found = StartupItem::scan(folders).size();
  vesk::bench::run_quiet(findGrep);
  if (found != entries + units) {
    std::fprintf(stderr, "scan found %lld of %d items\n", static_cast<long long>(found), entries + units);
    return 1;
  }

  constexpr int kPasses = 7;
  double bestScan = 1e9, bestFind = 1e9;
  for (int i = 0; i < kPasses; ++i) {
    auto t0 = Clock::now();
    StartupItem::scan(folders);
    bestScan = std::min(bestScan, seconds(Clock::now() - t0));
    bestFind = std::min(bestFind, vesk::bench::run_quiet(findGrep));
  }
  std::printf("autostart entries: %d, units: %d\nstartup scan: %.2f ms (best of %d)\nfind + grep:  %.2f ms (best of %d)\n"
              "ratio scan / find+grep: %.2f (goal <= 1.0)\n",
              entries, units, bestScan * 1e3, kPasses, bestFind * 1e3, kPasses, bestScan / bestFind);
  return 0;
}
