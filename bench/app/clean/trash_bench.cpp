// Trash benchmark. Part one moves 10,000 files, spread over 100 folders of a
// temporary HOME, to the Trash: through TrashService::trash (one request per
// file, each re-checked by the engine first), then the same tree again with
// `gio trash` and with `trash-put` (each given all files in one call, their
// fastest use). Part two deletes a Trash of 100 folder entries of 100 files
// each for good, entry by entry with TrashService::removeForGood, and the
// same Trash with `rm -rf`. Goals: moving at most 1.0 x gio trash, emptying
// at most 1.5 x rm -rf.
//
// Usage: trash_bench [files-per-folder]   (default 100, 100 folders)
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clean/TrashService.h"
#include "platform/process_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 100;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::vector<std::string> makeTree(const std::string& root, int perFolder) {
  std::vector<std::string> files;
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < perFolder; ++f) {
      const std::string p = dir + "/cache-" + std::to_string(f) + ".bin";
      std::ofstream(p) << "cached data " << d << "/" << f;
      files.push_back(p);
    }
  }
  return files;
}

size_t remaining(const std::vector<std::string>& files) {
  size_t n = 0;
  for (const auto& f : files) n += fs::exists(fs::symlink_status(f)) ? 1 : 0;
  return n;
}

// A Trash of folder entries, each with its .trashinfo.
std::vector<std::string> makeTrash(const std::string& trash, int perFolder) {
  std::vector<std::string> entries;
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  for (int d = 0; d < kFolders; ++d) {
    const std::string entry = trash + "/files/Project " + std::to_string(d);
    fs::create_directories(entry);
    for (int f = 0; f < perFolder; ++f) std::ofstream(entry + "/f" + std::to_string(f)) << "x";
    std::ofstream(trash + "/info/Project " + std::to_string(d) + ".trashinfo")
        << "[Trash Info]\nPath=/x\nDeletionDate=2024-01-01T00:00:00\n";
    entries.push_back(entry);
  }
  return entries;
}

struct Tool {
  const char* name;
  std::vector<std::string> argv;
};

double runTool(const Tool& tool, const std::vector<std::string>& files, const std::string& home, bool* ok) {
  vesk::platform::ProcessRequest r;
  r.argv = tool.argv;
  r.argv.insert(r.argv.end(), files.begin(), files.end());
  r.env = {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}};
  r.timeout = std::chrono::minutes(10);
  const auto t0 = Clock::now();
  const vesk::platform::ProcessResult result = vesk::platform::ProcessRunner::system().run(r);
  const double ms = msSince(t0);
  *ok = result.ok() && remaining(files) == 0;
  if (!*ok) std::fprintf(stderr, "  %s: %s %s\n", tool.name, result.describe().c_str(), result.err.substr(0, 200).c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int perFolder = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int total = kFolders * perFolder;

  QTemporaryDir dir;
  const std::string home = fs::canonical(dir.path().toStdString()).string();
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  const std::string trash = home + "/.local/share/Trash";

  std::printf("move %d files to the Trash (%d folders, each file its own request)\n", total, kFolders);
  std::vector<std::string> files = makeTree(home + "/Library/Caches/bench", perFolder);
  ExecutionPlan plan;
  for (const auto& f : files) {
    struct stat st {};
    ::lstat(f.c_str(), &st);
    plan.requests.push_back({f, 20, RiskLevel::safe, Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}});
  }
  auto t0 = Clock::now();
  const TrashService::Summary moved = TrashService::trash(plan);
  const double vesk = msSince(t0);
  std::printf("  vesk TrashService::trash : %9.1f ms  (%d moved, re-check included)\n", vesk, moved.trashed());

  const Tool tools[] = {{"gio trash", {"gio", "trash", "--"}}, {"trash-put", {"trash-put", "--"}}};
  double gio = 0;
  for (const Tool& tool : tools) {
    if (vesk::platform::findExecutable(tool.argv[0], std::getenv("PATH") ? std::getenv("PATH") : "").empty()) {
      std::printf("  %-24s : not installed, skipped\n", tool.name);
      continue;
    }
    fs::remove_all(trash);
    fs::remove_all(home + "/Library/Caches/bench");
    files = makeTree(home + "/Library/Caches/bench", perFolder);
    bool ok = false;
    const double ms = runTool(tool, files, home, &ok);
    std::printf("  %-24s : %9.1f ms%s  vesk/%s = %.2f\n", tool.name, ms, ok ? "" : " (FAILED)", tool.name, vesk / ms);
    if (tool.argv[0] == "gio") gio = ms;
  }
  if (gio > 0) std::printf("  goal: vesk <= 1.0 x gio trash: %s\n", vesk <= gio ? "met" : "NOT met");

  std::printf("delete a Trash of %d folders x %d files for good\n", kFolders, perFolder);
  fs::remove_all(trash);
  std::vector<std::string> entries = makeTrash(trash, perFolder);
  t0 = Clock::now();
  int removed = 0;
  for (const auto& e : entries) {
    struct stat st {};
    ::lstat(e.c_str(), &st);
    const ScanItem item{e, 0, "trash", TargetRoot::user, RiskLevel::safe, "",
                        Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
    removed += TrashService::removeForGood(item).success ? 1 : 0;
  }
  const double veskRemove = msSince(t0);
  std::printf("  vesk removeForGood      : %9.1f ms  (%d entries)\n", veskRemove, removed);

  fs::remove_all(trash);
  makeTrash(trash, perFolder);
  vesk::platform::ProcessRequest rm;
  rm.argv = {"rm", "-rf", "--", trash + "/files", trash + "/info"};
  t0 = Clock::now();
  const auto rmResult = vesk::platform::ProcessRunner::system().run(rm);
  const double rmMs = msSince(t0);
  std::printf("  rm -rf                  : %9.1f ms%s  vesk/rm = %.2f\n", rmMs, rmResult.ok() ? "" : " (FAILED)",
              veskRemove / rmMs);
  std::printf("  goal: vesk <= 1.5 x rm -rf: %s\n", veskRemove <= 1.5 * rmMs ? "met" : "NOT met");
  return 0;
}
