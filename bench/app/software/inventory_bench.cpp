// inventory_bench: the installed-application inventory against find + grep
// on the same desktop entries.
//
// Generates 2,000 desktop entries (or the number given) in a temporary HOME,
// each launching a program of its own through the search path (every tenth
// through `env`), then times, in the same run and after one warm-up pass of
// each, the inventory's scan and
//   find <applications> -name '*.desktop' -exec grep -h -e '^Name=' -e '^Exec=' {} +
// printing the best of several passes and their ratio. Goal: at most 1.0
// (the inventory no slower than find + grep reading the same files).
//
// Not a test: run it by hand, e.g. build/x/bench/app/software/inventory_bench.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cache_tree.h"
#include "generated_entries.h"
#include "platform/app_folders.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "software/InstalledApp.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// find + grep with its output thrown away, as a shell user would run it.
double runFindGrep(const std::string& folder) {
  return vesk::bench::run_quiet(
      {"find", folder, "-name", "*.desktop", "-exec", "grep", "-h", "-e", "^Name=", "-e", "^Exec=", "{}", "+"});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/home";
  const QString apps = home + "/.local/share/applications";
  const QString bin = tmp.path() + "/bin";
  QDir().mkpath(apps);
  QDir().mkpath(bin);
  QDir().mkpath(tmp.path() + "/none");
  writeGeneratedEntries(apps, bin, entries);
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
#ifdef VESK_TEST_REROOT
  vesk::platform::AppFolders::setTestRootPrefix((tmp.path() + "/none").toStdString());
#endif
  vesk::platform::FakeProcessRunner noTools;
  InventoryEnvironment env;
  env.folders = &vesk::platform::AppFolders::system();
  env.places = &vesk::platform::Places::system();
  env.runner = &noTools;
  env.searchPath = bin;

  const std::string folder = QFile::encodeName(apps).toStdString();
  // Warm the page cache and the program.
  const qsizetype found = InstalledApp::scan({}, {}, env).size();
  runFindGrep(folder);
  if (found != entries) {
    std::fprintf(stderr, "inventory found %lld of %d entries\n", static_cast<long long>(found), entries);
    return 1;
  }

  constexpr int kPasses = 7;
  double bestScan = 1e9, bestFind = 1e9;
  for (int i = 0; i < kPasses; ++i) {
    auto t0 = Clock::now();
    InstalledApp::scan({}, {}, env);
    bestScan = std::min(bestScan, seconds(Clock::now() - t0));
    bestFind = std::min(bestFind, runFindGrep(folder));
  }
  std::printf("entries: %d\ninventory scan: %.2f ms (best of %d)\nfind + grep:    %.2f ms (best of %d)\n"
              "ratio inventory / find+grep: %.2f (goal <= 1.0)\n",
              entries, bestScan * 1e3, kPasses, bestFind * 1e3, kPasses, bestScan / bestFind);
  return 0;
}
