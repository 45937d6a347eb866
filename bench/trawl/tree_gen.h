// Shared by the trawl benchmarks: a generated tree with a realistic mix of
// names, and timed child runs of plocate's updatedb on it.
#ifndef VESK_BENCH_TRAWL_TREE_GEN_H_
#define VESK_BENCH_TRAWL_TREE_GEN_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace trawl_bench {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double save = 0;  // trawl only: the save phase (write, fsync, rename)
  double cpu = 0;  // user + system seconds of the child
  long peak_kb = 0;
  bool ok = false;
};

// Names in the mix a real home folder has: documents, photos, sources,
// hashes, build output.
inline std::string file_name(uint64_t i) {
  static const char* const stems[] = {"report", "IMG_", "main", "index", "notes", "Screenshot 2026-",
                                      "libfoo", "data", "test_", "README"};
  static const char* const exts[] = {".pdf", ".JPG", ".cc", ".js", ".md", ".png", ".so", ".json", ".py", ""};
  char buf[96];
  if (i % 17 == 0) {
    std::snprintf(buf, sizeof buf, "%016llx%08llx.cache", static_cast<unsigned long long>(i * 0x9E3779B97F4A7C15ull),
                  static_cast<unsigned long long>(i));
  } else {
    std::snprintf(buf, sizeof buf, "%s%llu%s", stems[i % 10], static_cast<unsigned long long>(i), exts[(i / 10) % 10]);
  }
  return buf;
}

// One folder per 20 entries; folder k's subfolders are 8k+1 .. 8k+8 (a heap),
// so the tree is about seven levels deep. Folder k holds 19 files minus the
// subfolders it has, so the whole tree has `entries` entries.
inline void make_tree(const std::string& root, uint64_t entries) {
  const uint64_t dirs = std::max<uint64_t>(1, entries / 20);
  std::vector<std::string> path(dirs);
  path[0] = root;
  for (uint64_t k = 1; k < dirs; ++k) {
    const uint64_t parent = (k - 1) / 8;
    static const char* const dnames[] = {"src", "Documents", "node_modules", "build", "Photos", "lib",
                                         "Library", "project"};
    path[k] = path[parent] + "/" + dnames[(k - 1) % 8] + std::to_string(k);
  }
  for (uint64_t k = 1; k < dirs; ++k) mkdir(path[k].c_str(), 0755);
  const uint64_t files_total = entries - (dirs - 1);
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (uint64_t k = t; k < dirs; k += threads) {
        const uint64_t from = files_total * k / dirs, to = files_total * (k + 1) / dirs;
        for (uint64_t i = from; i < to; ++i) {
          const std::string f = path[k] + "/" + file_name(i);
          int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0) continue;
          if (i % 5 == 0) (void)!ftruncate(fd, static_cast<off_t>((i * 7919) % (1 << 20)));
          close(fd);
        }
      }
    });
  }
  for (auto& th : pool) th.join();
}

inline Run wait_child(pid_t pid, Clock::time_point start) {
  Run r;
  int status = 0;
  struct rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

inline Run run_updatedb(const std::string& root, const std::string& out) {
  unlink(out.c_str());
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execlp("updatedb", "updatedb", "-l", "0", "-U", root.c_str(), "-o", out.c_str(), "--prunepaths", "",
           "--prunefs", "", "--prunenames", "", "--prune-bind-mounts", "no", static_cast<char*>(nullptr));
    _exit(127);
  }
  return wait_child(pid, start);
}

// codesearch's cindex over `args` (folders, or its own options) into the
// index file `file`, started afresh when `fresh`; its output is dropped.
inline Run run_cindex(const std::vector<std::string>& args, const std::string& file, bool fresh) {
  if (fresh) unlink(file.c_str());
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CSEARCHINDEX", file.c_str(), 1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    std::vector<char*> argv{const_cast<char*>("cindex")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("cindex", argv.data());
    _exit(127);
  }
  return wait_child(pid, start);
}

// The options of the home-folder benchmarks: --root DIR (else a new
// temporary folder made from `tmpl`), --rounds R, --keep. An empty root
// when no folder could be made.
struct HomeArgs {
  std::string root;
  int rounds = 3;
  bool keep = false;
};
inline HomeArgs home_args(int argc, char** argv, int rounds, std::string tmpl) {
  HomeArgs a;
  a.rounds = rounds;
  for (int i = 1; i < argc; ++i) {
    const std::string o = argv[i];
    if (o == "--root" && i + 1 < argc) a.root = argv[++i];
    else if (o == "--rounds" && i + 1 < argc) a.rounds = std::max(1, atoi(argv[++i]));
    else if (o == "--keep") a.keep = true;
  }
  if (a.root.empty() && mkdtemp(tmpl.data())) a.root = tmpl;
  return a;
}

// A home folder of code: a copy of /usr/include as the git repository
// src/include, beside two copies the content scope excludes (a top-level
// node_modules, and a build folder marked by CMakeCache.txt). False when a
// step fails.
inline bool make_code_home(const std::string& home) {
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  const std::string cmd = "mkdir -p '" + home + "/src' '" + home + "/node_modules' '" + home +
                          "/proj/build' && cp -r /usr/include '" + home + "/src/' && cp -r /usr/include '" + home +
                          "/node_modules/' && cp -r /usr/include '" + home + "/proj/build/' && touch '" + home +
                          "/proj/build/CMakeCache.txt' && git init -q '" + home + "/src/include'";
  return system(cmd.c_str()) == 0;
}

inline uint64_t file_size(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


}  // namespace trawl_bench

#endif  // VESK_BENCH_TRAWL_TREE_GEN_H_
