// Trash benchmark. Part one moves 10,000 files, spread over 100 folders of a
// temporary HOME, to the Trash: through TrashService::trash (one request per
// file, each re-checked by the engine first), then the same tree again with
// `gio trash` and with `trash-put` (each given all files in one call, their
// fastest use). The HOME lies 2 and then 8 folders deep (a re-check walks
// every folder on the way), every file is written and synced first, and the
// tools take turns over several rounds; every round is printed, then the
// medians. Part two deletes a Trash of 100 folder entries of 100 files each
// for good, entry by entry with TrashService::removeForGood, and the same
// Trash with `rm -rf`, synced first and taking turns over the same rounds;
// the figure is the median. Goals: moving at most 1.0 x gio trash at both depths,
// emptying at most 1.5 x rm -rf.
//
// Usage: trash_bench [files-per-folder] [rounds]   (default 100, 100 folders; 5 rounds)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "services/TrashService.h"
#include "platform/process_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 100;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Written and synced, as files that have lived a while are: a move then
// meets real inodes on the disk, not pages that never left the cache.
std::vector<std::string> makeTree(const std::string& root, int perFolder) {
  std::vector<std::string> files;
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < perFolder; ++f) {
      const std::string p = dir + "/cache-" + std::to_string(f) + ".bin";
      const std::string text = "cached data " + std::to_string(d) + "/" + std::to_string(f);
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
      }
      files.push_back(p);
    }
  }
  ::sync();
  return files;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int total = kFolders * perFolder;

  QTemporaryDir dir;
  const std::string base = fs::canonical(dir.path().toStdString()).string();
  const char* path = std::getenv("PATH");
  std::vector<Tool> tools;
  for (const Tool& tool : {Tool{"gio trash", {"gio", "trash", "--"}}, Tool{"trash-put", {"trash-put", "--"}}}) {
    if (vesk::platform::findExecutable(tool.argv[0], path ? path : "").empty()) {
      std::printf("%s: not installed, skipped\n", tool.name);
    } else {
      tools.push_back(tool);
    }
  }

  std::string home;
  for (const int depth : {2, 8}) {
    // The HOME `depth` folders below the root: the temporary folder's own
    // components, then more to make up the rest.
    home = base;
    for (int d = static_cast<int>(std::count(base.begin(), base.end(), '/')); d < depth; ++d) home += "/h" + std::to_string(d);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    const std::string trash = home + "/.local/share/Trash";
    const std::string tree = home + "/Library/Caches/bench";
    std::printf("move %d files to the Trash (%d folders, each file its own request), HOME %d folders deep: %s\n",
                total, kFolders, depth, home.c_str());
    std::map<std::string, std::vector<double>> times;
    for (int round = 1; round <= rounds; ++round) {
      fs::remove_all(trash);
      fs::remove_all(tree);
      std::vector<std::string> files = makeTree(tree, perFolder);
      ExecutionPlan plan;
      for (const auto& f : files) {
        struct stat st {};
        ::lstat(f.c_str(), &st);
        plan.requests.push_back({f, 20, RiskLevel::safe, Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), std::nullopt}});
      }
      auto t0 = Clock::now();
      const TrashService::Summary moved = TrashService::trash(plan);
      const double vesk = msSince(t0);
      times["vesk"].push_back(vesk);
      std::printf("  round %d  vesk TrashService::trash : %9.1f ms  (%d moved, re-check included)\n", round, vesk,
                  moved.trashed());
      for (const Tool& tool : tools) {
        fs::remove_all(trash);
        fs::remove_all(tree);
        files = makeTree(tree, perFolder);
        bool ok = false;
        const double ms = runTool(tool, files, home, &ok);
        times[tool.name].push_back(ms);
        std::printf("  round %d  %-24s : %9.1f ms%s  vesk/%s = %.2f\n", round, tool.name, ms, ok ? "" : " (FAILED)",
                    tool.name, vesk / ms);
      }
    }
    const double vesk = median(times["vesk"]);
    std::printf("  median   vesk                     : %9.1f ms\n", vesk);
    for (const Tool& tool : tools) {
      const double ms = median(times[tool.name]);
      std::printf("  median   %-24s : %9.1f ms  vesk/%s = %.2f\n", tool.name, ms, tool.name, vesk / ms);
      if (std::string(tool.argv[0]) == "gio") {
        const bool met = vesk <= ms;
        std::printf("  goal at depth %d: vesk <= 1.0 x gio trash: %s\n", depth, met ? "met" : "NOT met");
      }
    }
    fs::remove_all(tree);
  }
  const std::string trash = home + "/.local/share/Trash";

  // Emptying, like moving, meets synced files, and the two take turns over
  // the same rounds so that a busy moment weighs on both.
  std::printf("delete a Trash of %d folders x %d files for good (synced), %d rounds\n", kFolders, perFolder, rounds);
  std::vector<double> veskTimes, rmTimes;
  for (int round = 1; round <= rounds; ++round) {
    fs::remove_all(trash);
    std::vector<std::string> entries = makeTrash(trash, perFolder);
    ::sync();
    auto t0 = Clock::now();
    int removed = 0;
    for (const auto& e : entries) {
      struct stat st {};
      ::lstat(e.c_str(), &st);
      const ScanItem item{e, 0, "trash", TargetRoot::user, RiskLevel::safe, "",
                          Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), std::nullopt}};
      removed += TrashService::removeForGood(item).success ? 1 : 0;
    }
    veskTimes.push_back(msSince(t0));

    fs::remove_all(trash);
    makeTrash(trash, perFolder);
    ::sync();
    vesk::platform::ProcessRequest rm;
    rm.argv = {"rm", "-rf", "--", trash + "/files", trash + "/info"};
    t0 = Clock::now();
    const auto rmResult = vesk::platform::ProcessRunner::system().run(rm);
    rmTimes.push_back(msSince(t0));
    std::printf("  round %d  vesk removeForGood : %9.1f ms (%d entries)  rm -rf : %9.1f ms%s  vesk/rm = %.2f\n", round,
                veskTimes.back(), removed, rmTimes.back(), rmResult.ok() ? "" : " (FAILED)",
                veskTimes.back() / rmTimes.back());
  }
  const double veskRemove = median(veskTimes);
  const double rmMs = median(rmTimes);
  std::printf("  median   vesk removeForGood : %9.1f ms  rm -rf : %9.1f ms  vesk/rm = %.2f\n", veskRemove, rmMs,
              veskRemove / rmMs);
  std::printf("  goal: vesk <= 1.5 x rm -rf: %s\n", veskRemove <= 1.5 * rmMs ? "met" : "NOT met");
  return 0;
}
