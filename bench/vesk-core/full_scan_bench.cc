// Full clean scan against `du -s` on the same folders.
//
// Builds (once; reused while its marker file exists) a home folder of at
// least 200,000 files spread over the folders of the built-in target table
// (plus unlisted cache folders), under $TMPDIR/vesk-full-scan-bench or
// BASE/vesk-full-scan-bench, warms the cache,
// then times vesk_scan_targets_json("{}") and `du -s` over the same folders,
// and measures the scan's peak memory in a child process of its own.
//
//   full_scan_bench [--files N] [--dir BASE] [--runs R]
//
// Goal: the scan takes at most 0.7 of du's time with a warm cache.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cache_tree.h"
#include "targets.h"
#include "vesk.h"

extern char** environ;

namespace {

using namespace vesk::bench;
using Clock = std::chrono::steady_clock;

// The folders the files go into: safe table rows that no other chosen row
// contains or lies in (so du and the scan walk each file once), minus the
// three folders the scan replaces by their entries, plus folders only the
// later stages find.
std::vector<std::string> target_folders() {
  std::vector<std::string> out;
  for (const vesk::targets::TargetRow* row : vesk::targets::safe_rows()) {
    std::string p = row->path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (p == ".nvm/versions/node" || p == "Library/Developer/Xcode/DerivedData" ||
        p.starts_with("Library/Caches/Homebrew") || p.ends_with("-updater")) {
      continue;
    }
    bool nested = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
      return vesk::targets::related(o, p);
    });
    if (!nested) out.push_back(p);
  }
  for (int i = 0; i < 20; ++i) out.push_back("Library/Caches/com.unlisted.app" + std::to_string(i));
  for (int i = 0; i < 10; ++i) out.push_back(".cache/tool" + std::to_string(i));
  return out;
}

double run_scan(size_t* items) {
  const auto start = Clock::now();
  char* reply = vesk_scan_targets_json("{}");
  const auto end = Clock::now();
  if (items != nullptr) {
    *items = 0;
    for (const char* p = reply; (p = std::strstr(p, "\"path\":")) != nullptr; ++p) ++*items;
  }
  vesk_free_string(reply);
  return std::chrono::duration<double>(end - start).count();
}

// A line of /proc/self/status ("VmHWM", "VmRSS") in KiB.
long status_kib(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0 && line[len] == ':') value = std::atol(line + len + 1);
  }
  std::fclose(f);
  return value;
}

// A fresh copy of this program runs one scan and reports its resident
// memory before and its high-water mark after (KiB). A child of its own, so
// that the tree building above does not count.
bool child_memory(long* before, long* peak) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  std::string cmd = std::string("'") + self + "' --child scan";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  const bool ok = std::fscanf(p, "%ld %ld", before, peak) == 2;
  ::pclose(p);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    const long before = status_kib("VmRSS");
    run_scan(nullptr);
    std::printf("%ld %ld\n", before, status_kib("VmHWM"));
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  size_t files = 200000;
  int runs = 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string home = base + "/vesk-full-scan-bench";
  const std::string marker = home + "/.built-" + std::to_string(files);
  const std::vector<std::string> folders = target_folders();
  struct stat st;
  if (::stat(marker.c_str(), &st) != 0) {
    remove_tree(home);
    make_dirs(home);
    const auto built = Clock::now();
    const size_t written = build_tree(home, folders, files);
    write_small(marker, 1);
    std::printf("home %s: %zu files in %zu folders (built in %.1f s)\n", home.c_str(), written,
                folders.size(), std::chrono::duration<double>(Clock::now() - built).count());
  } else {
    std::printf("home %s: reused (%zu folders)\n", home.c_str(), folders.size());
  }
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("VESK_SCAN_DEBUG");

  // Warm the cache for both.
  const double cold_du = run_du(home, folders);
  size_t items = 0;
  const double cold_scan = run_scan(&items);
  std::printf("warm-up: du %.3f s, scan %.3f s\n", cold_du, cold_scan);

  std::vector<double> du_times, scan_times;
  for (int r = 0; r < runs; ++r) {
    du_times.push_back(run_du(home, folders));
    scan_times.push_back(run_scan(nullptr));
  }
  const double du = median(du_times);
  const double scan = median(scan_times);
  long before_kib = -1, peak_kib = -1;
  child_memory(&before_kib, &peak_kib);

  std::printf("items in plan:        %zu\n", items);
  std::printf("du -s (median of %d): %.3f s\n", runs, du);
  std::printf("full clean scan:      %.3f s\n", scan);
  std::printf("ratio scan/du:        %.2f (goal <= 0.70) %s\n", scan / du, scan / du <= 0.7 ? "ok" : "MISSED");
  std::printf("scan peak RSS:        %ld KiB (before the scan: %ld KiB, the scan adds %ld KiB)\n",
              peak_kib, before_kib, peak_kib - before_kib);
  return 0;
}
