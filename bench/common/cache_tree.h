// cache_tree: what the scan benchmarks share: building a home folder of many
// small files spread over cache-like folders, and timing `du -s` over the
// same folders as the standard to compare with (header-only).
#ifndef VESK_BENCH_COMMON_CACHE_TREE_H_
#define VESK_BENCH_COMMON_CACHE_TREE_H_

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

extern char** environ;

namespace vesk::bench {

inline void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// A file of `bytes` (at most 8 KiB) of non-zero data, so it is not sparse.
inline void write_small(const std::string& path, size_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static const std::string chunk(8192, 'x');
  if (::write(fd, chunk.data(), std::min(bytes, chunk.size())) < 0) std::perror("write");
  ::close(fd);
}

inline void remove_tree(const std::string& path) {
  const std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

// About `files` files over `folders` below `home`, a few levels deep as
// caches are (folder/dNN/eN/fI.bin, 1 to 6000 bytes). Returns how many.
inline size_t build_tree(const std::string& home, const std::vector<std::string>& folders, size_t files) {
  const size_t per_folder = (files + folders.size() - 1) / folders.size();
  size_t written = 0;
  for (const std::string& folder : folders) {
    const std::string base = home + "/" + folder;
    for (size_t i = 0; i < per_folder; ++i) {
      const std::string dir = base + "/d" + std::to_string(i % 37) + "/e" + std::to_string(i % 5);
      if (i < 37 * 5) make_dirs(dir);
      write_small(dir + "/f" + std::to_string(i) + ".bin", 1 + (i * 7919) % 6000);
      ++written;
    }
  }
  return written;
}

// Seconds that `du -s` takes over home/folder for every folder.
inline double run_du(const std::string& home, const std::vector<std::string>& folders) {
  std::vector<std::string> args{"du", "-s"};
  for (const std::string& f : folders) args.push_back(home + "/" + f);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "du", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run du\n");
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace vesk::bench

#endif  // VESK_BENCH_COMMON_CACHE_TREE_H_
