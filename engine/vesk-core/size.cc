#include "size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

// O_NOFOLLOW: a folder swapped for a link after it was listed fails to open
// instead of leading the walk elsewhere.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t kListBytes = 65536;

struct DevIno {
  uint64_t dev;
  uint64_t ino;
  bool operator==(const DevIno&) const = default;
};

struct DevInoHash {
  size_t operator()(const DevIno& d) const {
    return std::hash<uint64_t>()(d.ino * 0x9E3779B97F4A7C15ull ^ d.dev);
  }
};

DevIno identity(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

uint64_t allocated(const struct stat& st) {
  // st_size lies for sparse files; the blocks are what the file holds.
  if (st.st_blocks <= 0) return 0;
  const uint64_t blocks = static_cast<uint64_t>(st.st_blocks);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return blocks > kMax / 512 ? kMax : blocks * 512;
}

uint64_t add_saturating(uint64_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s < a ? std::numeric_limits<uint64_t>::max() : s;
}

// The (dev, ino) pairs met in one walk. The single-thread walk uses one
// plain set; the parallel walk shards it so threads rarely meet on a lock.
class SeenSet {
 public:
  explicit SeenSet(bool shared) : shared_(shared) {}
  // True the first time an identity is offered.
  bool insert(const DevIno& id) {
    Shard& s = shards_[shared_ ? DevInoHash()(id) % kShards : 0];
    if (!shared_) return s.set.insert(id).second;
    std::lock_guard<std::mutex> lock(s.mu);
    return s.set.insert(id).second;
  }

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::mutex mu;
    std::unordered_set<DevIno, DevInoHash> set;
  };
  bool shared_;
  Shard shards_[kShards];
};

struct FolderTotals {
  uint64_t bytes = 0;
  bool denied = false;
};

// An open folder, kept open while folders inside it are still to be opened
// relative to it.
struct OpenDir {
  int fd;
  explicit OpenDir(int f) : fd(f) {}
  ~OpenDir() { ::close(fd); }
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
};
using DirRef = std::shared_ptr<const OpenDir>;

// A folder still to be read: a name inside an open folder.
struct Pending {
  DirRef parent;
  std::string name;
};

// Every walk holds one descriptor per folder on its way down that still has
// folders left to read; deep trees need more than the usual soft limit.
void raise_fd_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    const rlim_t want = rl.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(rl.rlim_max, 65536);
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= want) return;
    rl.rlim_cur = want;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  });
}

char* list_buffer() {
  thread_local std::unique_ptr<char[]> buf;
  if (!buf) buf.reset(new char[kListBytes]);
  return buf.get();
}

// Opens the folder `p` names, never through a link, and claims its
// identity; -1 when it cannot be opened or was walked already.
int open_pending(const Pending& p, SeenSet& seen, FolderTotals& totals) {
  const int fd = ::openat(p.parent->fd, p.name.c_str(), kDirFlags);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) totals.denied = true;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !seen.insert(identity(st))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the open folder `fd`: adds the sizes of its non-folder entries to
// `totals` and hands the name of each folder in it to `push`. A folder is
// known from its entry type without reading its status (its own blocks
// never count); it is opened, and its identity claimed, by whoever reads it.
template <class Push>
void read_folder(int fd, SeenSet& seen, FolderTotals& totals, Push&& push) {
  char* buf = list_buffer();
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, kListBytes);
    if (n <= 0) {
      if (n < 0 && (errno == EACCES || errno == EPERM)) totals.denied = true;
      return;
    }
    for (long at = 0; at + 19 < n;) {
      // Record: inode (8), offset (8), length (2), type (1), name.
      uint16_t reclen;
      std::memcpy(&reclen, buf + at + 16, 2);
      if (reclen < 20 || at + reclen > n) return;
      const unsigned char type = static_cast<unsigned char>(buf[at + 18]);
      const char* name = buf + at + 19;
      at += reclen;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (type == DT_DIR) {
        push(name);
        continue;
      }
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        push(name);
        continue;
      }
      if (st.st_nlink >= 2 && !S_ISLNK(st.st_mode) && !seen.insert(identity(st))) continue;
      totals.bytes = add_saturating(totals.bytes, allocated(st));
    }
  }
}

bool budget_spent(Clock::time_point start, const std::optional<std::chrono::nanoseconds>& budget) {
  return budget && Clock::now() - start > *budget;
}

// The start of every walk: a non-folder is its own size; a folder is opened
// (the same one that was examined) and seeds the identity set. Returns the
// open folder, or -1 when there is no folder to walk.
int begin(std::string_view path, SizeResult& result, SeenSet& seen) {
  const std::string p(path);
  struct stat st;
  if (p.empty() || p.find('\0') != std::string::npos || ::lstat(p.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    result.bytes = allocated(st);
    return -1;
  }
  const int fd = ::open(p.c_str(), kDirFlags);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) result.denied = true;
    return -1;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || identity(opened) != identity(st)) {
    ::close(fd);
    return -1;
  }
  seen.insert(identity(st));
  return fd;
}

SizeResult walk_sequential(std::string_view path, std::optional<std::chrono::nanoseconds> budget,
                           size_t hand_over_after, std::vector<Pending>* left, SeenSet& seen) {
  const auto start = Clock::now();
  SizeResult result;
  const int root = begin(path, result, seen);
  if (root < 0) return result;
  raise_fd_limit();
  FolderTotals totals;
  totals.denied = result.denied;
  std::vector<Pending> stack;
  auto read = [&](int fd) {
    auto dir = std::make_shared<const OpenDir>(fd);
    read_folder(fd, seen, totals, [&](const char* name) { stack.push_back(Pending{dir, name}); });
  };
  size_t folders = 0;
  if (!budget_spent(start, budget)) {
    read(root);
    folders = 1;
  } else {
    ::close(root);
  }
  while (!stack.empty()) {
    if (budget_spent(start, budget)) break;
    if (left != nullptr && folders >= hand_over_after && stack.size() > 1) {
      *left = std::move(stack);
      break;
    }
    Pending next = std::move(stack.back());
    stack.pop_back();
    const int fd = open_pending(next, seen, totals);
    if (fd < 0) continue;
    read(fd);
    ++folders;
  }
  result.bytes = totals.bytes;
  result.denied = totals.denied;
  return result;
}

// Folders are tasks on a work-stealing pool; each holds its parent open and
// opens itself relative to it. The result does not depend on the order
// folders are read in: each folder and each hard-linked file is claimed
// exactly once through the shared identity set, and sums commute.
class ParallelWalk {
 public:
  ParallelWalk(SeenSet& seen, tbb::task_group& group) : seen_(seen), group_(group) {}

  void spawn(Pending p) {
    group_.run([this, p = std::move(p)] { read(p); });
  }

  FolderTotals totals() const {
    FolderTotals all;
    for (const FolderTotals& t : totals_) {
      all.bytes = add_saturating(all.bytes, t.bytes);
      all.denied = all.denied || t.denied;
    }
    return all;
  }

 private:
  void read(const Pending& p) {
    FolderTotals& mine = totals_.local();
    const int fd = open_pending(p, seen_, mine);
    if (fd < 0) return;
    auto dir = std::make_shared<const OpenDir>(fd);
    read_folder(fd, seen_, mine, [&](const char* name) { spawn(Pending{dir, name}); });
  }

  SeenSet& seen_;
  tbb::task_group& group_;
  tbb::enumerable_thread_specific<FolderTotals> totals_;
};

void walk_parallel(std::vector<Pending> stack, SeenSet& seen, SizeResult& result, unsigned threads) {
  FolderTotals all;
  tbb::task_arena arena(static_cast<int>(threads));
  arena.execute([&] {
    tbb::task_group group;
    ParallelWalk walk(seen, group);
    // Deepest first, as the sequential walk would have gone on.
    while (!stack.empty()) {
      walk.spawn(std::move(stack.back()));
      stack.pop_back();
    }
    // A failure in any task (out of memory) cancels the rest and is thrown
    // here, on the caller's thread.
    group.wait();
    all = walk.totals();
  });
  result.bytes = add_saturating(result.bytes, all.bytes);
  result.denied = result.denied || all.denied;
}

}  // namespace

SizeResult dir_size_sequential(std::string_view path,
                               std::optional<std::chrono::nanoseconds> budget) {
  SeenSet seen(/*shared=*/false);
  return walk_sequential(path, budget, 0, nullptr, seen);
}

SizeResult dir_size(std::string_view path, std::optional<std::chrono::nanoseconds> budget) {
  // A budgeted walk stays on this thread: its cut-off point must be the
  // sequential one. Small trees also finish before helpers would pay off;
  // only after this many folders are the rest handed to a pool.
  constexpr size_t kHandOverAfter = 64;
  const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  if (budget || threads < 2) {
    SeenSet seen(/*shared=*/false);
    return walk_sequential(path, budget, 0, nullptr, seen);
  }
  SeenSet seen(/*shared=*/true);
  std::vector<Pending> left;
  SizeResult result = walk_sequential(path, std::nullopt, kHandOverAfter, &left, seen);
  if (!left.empty()) walk_parallel(std::move(left), seen, result, threads);
  return result;
}

}  // namespace vesk
