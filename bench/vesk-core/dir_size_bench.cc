// dir_size_bench: vesk_dir_size_kb against `du -s` on the same tree.
//
// Builds (once; reused while its marker file exists) a tree of 200,000+
// small files in 2,220 folders, with some hard links and symbolic links, under
// $TMPDIR/vesk-dir-size-bench (or the folder given as the first argument).
// Then warms the cache with one pass of each tool and times several passes
// of each in the same run, printing the best times and their ratio. The goal
// is a ratio of at most 0.7 (the engine at most 70% of du's time).
//
// Not a test: run it by hand, e.g. build/x/bench/vesk-core/dir_size_bench.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "size.h"
#include "vesk.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTop = 20;
constexpr int kMid = 10;
constexpr int kLeaf = 10;          // 20 * 10 * 10 = 2,000 leaf folders
constexpr int kFilesPerLeaf = 101;  // 202,000 files

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

void must_mkdir(const std::string& p) {
  if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(p.c_str());
    std::exit(1);
  }
}

void build_tree(const std::string& root) {
  const std::string marker = root + "/.complete";
  if (exists(marker)) return;
  std::printf("building the tree under %s ...\n", root.c_str());
  std::fflush(stdout);
  must_mkdir(root);
  std::string data(16384, 'v');
  long files = 0;
  for (int a = 0; a < kTop; ++a) {
    const std::string da = root + "/a" + std::to_string(a);
    must_mkdir(da);
    for (int b = 0; b < kMid; ++b) {
      const std::string db = da + "/b" + std::to_string(b);
      must_mkdir(db);
      for (int c = 0; c < kLeaf; ++c) {
        const std::string dc = db + "/c" + std::to_string(c);
        must_mkdir(dc);
        for (int f = 0; f < kFilesPerLeaf; ++f) {
          const std::string fp = dc + "/f" + std::to_string(f);
          const int fd = ::open(fp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0) {
            std::perror(fp.c_str());
            std::exit(1);
          }
          // Sizes from 0 to 16 KiB, so block counts vary.
          const size_t len = static_cast<size_t>((files * 7919) % 16385);
          if (::write(fd, data.data(), len) != static_cast<ssize_t>(len)) std::exit(1);
          ::close(fd);
          ++files;
        }
        // A hard link and a link back to the top in every leaf.
        ::link((dc + "/f0").c_str(), (dc + "/hard").c_str());
        ::symlink(root.c_str(), (dc + "/up").c_str());
      }
    }
  }
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) ::close(fd);
  std::printf("built %ld files\n", files);
}

double time_engine(const std::string& root, uint64_t& kib) {
  const auto t = Clock::now();
  kib = vesk_dir_size_kb(root.c_str());
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The same walk on the calling thread only, for reference.
double time_sequential(const std::string& root) {
  const auto t = Clock::now();
  vesk::dir_size_sequential(root);
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double time_du(const std::string& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"du", "-s", root.c_str(), nullptr};
  const auto t = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "du", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "cannot start du\n");
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  if (argc > 1) {
    root = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vesk-dir-size-bench";
  }
  build_tree(root);

  uint64_t kib = 0;
  time_engine(root, kib);  // warm-up: both tools read the same warm cache
  time_du(root);

  constexpr int kRuns = 5;
  std::vector<double> engine, du, sequential;
  for (int i = 0; i < kRuns; ++i) {
    engine.push_back(time_engine(root, kib));
    du.push_back(time_du(root));
    sequential.push_back(time_sequential(root));
  }
  std::sort(engine.begin(), engine.end());
  std::sort(du.begin(), du.end());
  std::sort(sequential.begin(), sequential.end());
  const double e = engine[kRuns / 2];
  const double d = du[kRuns / 2];
  std::printf("tree: %s\n", root.c_str());
  std::printf("vesk_dir_size_kb: %.1f ms (median of %d; best %.1f ms), %llu KiB\n", e, kRuns,
              engine.front(), static_cast<unsigned long long>(kib));
  std::printf("du -s:            %.1f ms (median of %d; best %.1f ms)\n", d, kRuns, du.front());
  std::printf("one-thread walk:   %.1f ms (median of %d)\n", sequential[kRuns / 2], kRuns);
  std::printf("ratio engine/du:  %.2f (goal <= 0.70)\n", e / d);
  return 0;
}
