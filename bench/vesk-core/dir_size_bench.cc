// dir_size_bench: vesk_dir_size_kb against `du -s` and `gdu -n -p` on the same
// tree, in the same run.
//
//   dir_size_bench [--million] [--engine-only] [root]
//
// Without --million: a tree of 202,000 small files in 2,220 folders under
// $TMPDIR/vesk-dir-size-bench. With --million: 1,000,000 files in 11,110
// folders (mostly empty files, every eighth holding up to 4 KiB, so the tree
// stays near half a gigabyte) under $TMPDIR/vesk-dir-size-bench-1m. Every
// leaf also holds a hard link and a link back to the top. A tree is built
// once and reused while its marker file exists.
//
// Warms the cache with one pass of each tool, then runs interleaved rounds
// (engine, du, gdu, one-thread engine), prints every round and the medians,
// and the ratios engine/du and engine/gdu. Goal: engine/gdu <= 0.25.
//
// With --engine-only, runs only the engine's walk, ten times, so that a
// profiler sees nothing else: perf record -g dir_size_bench --million
// --engine-only.
//
// Processor time is printed beside wall time because every tool here reads
// each entry's status once and almost all of that is kernel time: the
// engine's processor time is close to du's, and its wall time is that
// divided by the cores the machine lets it have. Read the wall ratios
// together with the load printed on each round. Where the engine's time goes
// (perf, warm cache, the million tree, 8 threads): about 94 % in the kernel;
// reading each entry's status about two thirds of all (the name lookup in
// the kernel's name cache 30 %, the inode's attributes 28 %, mostly cache
// misses), listing folders 14 % (ext4 hashes every name of a folder into a
// tree on each read), system-call entry and exit most of the rest; the walk's
// own work, thread pool included, 2-3 %. The last line prints the one-thread
// walk's kernel time divided by the cores this run may use (its affinity, as
// taskset sets it), beside gdu's wall time: the engine's wall ratio cannot go
// below it there.
//
// Not a test: run it by hand, e.g. build/x/bench/vesk-core/dir_size_bench.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "size.h"
#include "vesk.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Shape {
  int levels;        // folder levels below the root
  int fanout;        // folders per folder
  int files;         // files per leaf folder
  int data_every;    // every n-th file holds data
  size_t max_bytes;  // largest file
};

constexpr Shape kSmall{3, 0, 101, 1, 16384};  // fanout per level below
constexpr Shape kMillion{4, 10, 100, 8, 4096};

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

struct Builder {
  const Shape& shape;
  const std::string& root;
  std::string data;
  long files = 0;

  int fanout_at(int level) const {
    if (shape.fanout > 0) return shape.fanout;
    return level == 0 ? 20 : 10;  // the small tree: 20 * 10 * 10 leaves
  }

  void leaf(const std::string& dir) {
    for (int f = 0; f < shape.files; ++f) {
      const std::string fp = dir + "/f" + std::to_string(f);
      const int fd = ::open(fp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) {
        std::perror(fp.c_str());
        std::exit(1);
      }
      // Varying sizes, so block counts vary.
      if (files % shape.data_every == 0) {
        const size_t len = static_cast<size_t>((files * 7919) % (shape.max_bytes + 1));
        if (::write(fd, data.data(), len) != static_cast<ssize_t>(len)) std::exit(1);
      }
      ::close(fd);
      ++files;
    }
    ::link((dir + "/f0").c_str(), (dir + "/hard").c_str());
    ::symlink(root.c_str(), (dir + "/up").c_str());
  }

  void folder(const std::string& dir, int level) {
    must_mkdir(dir);
    if (level == shape.levels) {
      leaf(dir);
      return;
    }
    const char tag = static_cast<char>('a' + level);
    for (int i = 0; i < fanout_at(level); ++i) {
      folder(dir + "/" + tag + std::to_string(i), level + 1);
    }
  }
};

void build_tree(const std::string& root, const Shape& shape) {
  const std::string marker = root + "/.complete";
  if (exists(marker)) return;
  std::printf("building the tree under %s ...\n", root.c_str());
  std::fflush(stdout);
  Builder b{shape, root, std::string(shape.max_bytes, 'v')};
  b.folder(root, 0);
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) ::close(fd);
  std::printf("built %ld files\n", b.files);
}

// Wall time and processor time (user + system, all threads) of one pass.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
  double sys_ms = 0;  // the kernel's share of cpu_ms
};

double ms(const struct timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; }

double cpu_ms(const struct rusage& r) { return ms(r.ru_utime) + ms(r.ru_stime); }

Timing time_engine(const std::string& root, uint64_t& kib) {
  struct rusage before, after;
  ::getrusage(RUSAGE_SELF, &before);
  const auto t = Clock::now();
  kib = vesk_dir_size_kb(root.c_str());
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  ::getrusage(RUSAGE_SELF, &after);
  return {wall, cpu_ms(after) - cpu_ms(before), ms(after.ru_stime) - ms(before.ru_stime)};
}

// The same walk on the calling thread only, for reference. Its system time
// is the kernel work one pass needs, free of the contention that several
// threads add to it.
Timing time_sequential(const std::string& root) {
  struct rusage before, after;
  ::getrusage(RUSAGE_THREAD, &before);
  const auto t = Clock::now();
  vesk::dir_size_sequential(root);
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  ::getrusage(RUSAGE_THREAD, &after);
  return {wall, cpu_ms(after) - cpu_ms(before), ms(after.ru_stime) - ms(before.ru_stime)};
}

// The cores this process may run on: a run under taskset gets fewer than
// the machine has, and the engine's threads share those.
unsigned allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

Timing time_tool(const std::vector<const char*>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  const auto t = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {ms, cpu_ms(usage)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string load() {
  double l[3] = {0, 0, 0};
  if (::getloadavg(l, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  bool million = false;
  bool engine_only = false;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--million") == 0) {
      million = true;
    } else if (std::strcmp(argv[i], "--engine-only") == 0) {
      engine_only = true;
    } else {
      root = argv[i];
    }
  }
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
           (million ? "/vesk-dir-size-bench-1m" : "/vesk-dir-size-bench");
  }
  build_tree(root, million ? kMillion : kSmall);

  uint64_t kib = 0;
  if (engine_only) {
    std::printf("tree: %s\nwall ms (processor ms)\n", root.c_str());
    for (int i = 0; i < 10; ++i) {
      const Timing e = time_engine(root, kib);
      std::printf("%6.1f (%6.1f)  load %s\n", e.wall_ms, e.cpu_ms, load().c_str());
    }
    return 0;
  }

  const std::vector<const char*> du{"du", "-s", root.c_str()};
  const std::vector<const char*> gdu{"gdu", "-n", "-p", root.c_str()};

  time_engine(root, kib);  // warm-up: every tool reads the same warm cache
  time_tool(du);
  time_tool(gdu);

  constexpr int kRounds = 7;
  std::vector<double> engine, du_ms, gdu_ms, sequential, sequential_sys, engine_cpu, du_cpu, gdu_cpu;
  std::printf("tree: %s\n", root.c_str());
  std::printf("wall ms (processor ms: user + system, all threads)\n");
  std::printf("round  engine         du -s          gdu -n -p      one-thread  load\n");
  for (int i = 0; i < kRounds; ++i) {
    const Timing e = time_engine(root, kib);
    const Timing d = time_tool(du);
    const Timing g = time_tool(gdu);
    engine.push_back(e.wall_ms);
    engine_cpu.push_back(e.cpu_ms);
    du_ms.push_back(d.wall_ms);
    du_cpu.push_back(d.cpu_ms);
    gdu_ms.push_back(g.wall_ms);
    gdu_cpu.push_back(g.cpu_ms);
    const Timing s = time_sequential(root);
    sequential.push_back(s.wall_ms);
    sequential_sys.push_back(s.sys_ms);
    std::printf("%5d  %6.1f (%6.1f) %6.1f (%6.1f) %6.1f (%6.1f) %10.1f  %s\n", i + 1, e.wall_ms,
                e.cpu_ms, d.wall_ms, d.cpu_ms, g.wall_ms, g.cpu_ms, sequential.back(),
                load().c_str());
    std::fflush(stdout);
  }
  const double e = median(engine);
  const double d = median(du_ms);
  const double g = median(gdu_ms);
  std::printf("medians of %d rounds, wall (processor):\n", kRounds);
  std::printf("vesk_dir_size_kb: %.1f ms (%.1f ms), %llu KiB\n", e, median(engine_cpu),
              static_cast<unsigned long long>(kib));
  std::printf("du -s:            %.1f ms (%.1f ms)\n", d, median(du_cpu));
  std::printf("gdu -n -p:        %.1f ms (%.1f ms)\n", g, median(gdu_cpu));
  std::printf("one-thread walk:  %.1f ms\n", median(sequential));
  std::printf("ratio engine/du:  %.2f (processor %.2f)\n", e / d, median(engine_cpu) / median(du_cpu));
  std::printf("ratio engine/gdu: %.2f (processor %.2f; goal <= 0.25)\n", e / g,
              median(engine_cpu) / median(gdu_cpu));
  // The kernel's part of the walk is one status call per entry and one
  // listing per folder, which no tool that sums allocated sizes can skip on
  // Linux. The one-thread walk measures it without the contention of several
  // threads; spread perfectly over the cores this run may use (and no more
  // than the engine's threads), it is the shortest wall time the engine can
  // reach here, set beside gdu's wall time for the goal's ratio.
  const unsigned engine_threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  const unsigned cores = std::min(engine_threads, allowed_cores());
  const double floor_ms = median(sequential_sys) / cores;
  std::printf("kernel floor:     %.1f ms (one-thread walk's system time %.1f ms over %u allowed cores), "
              "%.2f of gdu's wall\n",
              floor_ms, median(sequential_sys), cores, floor_ms / g);
  std::printf("load: %s\n", load().c_str());
  return 0;
}
