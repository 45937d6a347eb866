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

  size_t files = 200000;
  int runs = 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string home = base + "/vesk-clean-scan-bench";
  const std::string marker = home + "/.built-" + std::to_string(files);
  struct stat st;
  if (::stat(marker.c_str(), &st) != 0) {
    remove_tree(home);
    make_dirs(home);
    const auto built = Clock::now();
    const size_t written = build_tree(home, kFolders, files);
    write_small(marker, 1);
    std::printf("home %s: %zu files in %zu folders (built in %.1f s)\n", home.c_str(), written, kFolders.size(),
                std::chrono::duration<double>(Clock::now() - built).count());
  } else {
    std::printf("home %s: reused (%zu folders)\n", home.c_str(), kFolders.size());
  }
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("VESK_SCAN_DEBUG");

  vesk::platform::FakePlaces places(home);
  auto running = vesk::platform::makeLinuxRunningApps(places);
  AppState state;
  CleanState& clean = *state.clean();
  CleanState::Services services{&places, &vesk::platform::ProcessRunner::system(), running.get(), {}};
  services.installedApps = [] { return QList<InstalledApp>{}; };
  clean.setServices(services);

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
