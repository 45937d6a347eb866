// The whole staged clean scan (CleanState::startScan: quick scan, full scan
// with sizes, Trash, snapshots, system scan, categories, holders,
// exclusions) against `du -s` over the same folders, in the same run.
//
// Builds (once; reused while its marker file exists) a home folder of at
// least 200,000 files in cache folders the engine knows, unlisted cache
// folders, the Trash and a manual-handling place, under
// $TMPDIR/vesk-clean-scan-bench (or BASE/…), warms the cache, then times
// both R times and prints the medians and their ratio.
//
//   clean_scan_bench [--files N] [--dir BASE] [--runs R]
//
// Goal: the pipeline takes at most 1.0 × du's time with a warm cache.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppState.h"
#include "cache_tree.h"
#include "clean/CleanState.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"

namespace {

using namespace vesk::bench;
using Clock = std::chrono::steady_clock;

// Cache folders of the engine's table (safe rows), unlisted ones, the Trash
// and a manual-handling place: what the staged scan measures.
const std::vector<std::string> kFolders = [] {
  std::vector<std::string> f{".cache/huggingface",
                             ".cache/torch",
                             ".cache/yarn",
                             ".yarn/cache",
                             ".npm/_cacache",
                             ".gradle/caches",
                             "Library/Application Support/Slack/Cache",
                             "Library/Application Support/Logseq/Cache",
                             "Library/Application Support/Figma/Cache",
                             "Library/Caches/Zed",
                             "Library/Caches/com.brave.Browser",
                             "Library/Caches/com.microsoft.edgemac",
                             "Library/Caches/com.hnc.Discord",
                             "Library/Logs/DiagnosticReports",
                             ".local/share/Trash/files",
                             "Library/Mail"};
  for (int i = 0; i < 16; ++i) f.push_back("Library/Caches/com.unlisted.app" + std::to_string(i));
  return f;
}();

double runScan(CleanState& clean, quint64* bytes) {
  QEventLoop loop;
  QObject::connect(&clean, &CleanState::scanFinished, &loop, &QEventLoop::quit);
  const auto start = Clock::now();
  clean.startScan();
  loop.exec();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes != nullptr) *bytes = clean.scanBytes();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settingsDir;  // no user settings are read or written
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VeskBench"));

  const Options options = parse_options(argc, argv);
  const int runs = options.runs;
  const std::string home = prepare_home(options, "vesk-clean-scan-bench", kFolders);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("VESK_SCAN_DEBUG");

  vesk::platform::FakePlaces places(home);
  auto running = vesk::platform::makeLinuxRunningApps(places);
  // No installed applications: the scan alone is measured.
  struct NoApps : InstalledAppsSource {
    void whenInstalledAppsLoaded(QObject*, Ready ready) override { ready({}); }
  } noApps;
  AppState state([&](CleanState::Services& s) {
    s.places = &places;
    s.runningApps = running.get();
    s.installedApps = &noApps;
  });
  CleanState& clean = *state.clean();

  quint64 bytes = 0;
  const double coldDu = run_du(home, kFolders);
  const double coldScan = runScan(clean, &bytes);
  std::printf("warm-up: du %.3f s, staged scan %.3f s\n", coldDu, coldScan);

  std::vector<double> duTimes, scanTimes;
  for (int r = 0; r < runs; ++r) {
    duTimes.push_back(run_du(home, kFolders));
    scanTimes.push_back(runScan(clean, nullptr));
  }
  const double du = median(duTimes);
  const double scan = median(scanTimes);
  int items = 0;
  for (const auto& c : clean.categories()) items += static_cast<int>(c.items.size());
  std::printf("items in results:          %d (%llu bytes found by the engine)\n", items,
              static_cast<unsigned long long>(bytes));
  std::printf("du -s (median of %d):       %.3f s\n", runs, du);
  std::printf("staged clean scan:         %.3f s\n", scan);
  std::printf("ratio scan/du:             %.2f (goal <= 1.00) %s\n", scan / du, scan / du <= 1.0 ? "ok" : "MISSED");
  return 0;
}
