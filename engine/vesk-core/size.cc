#include "size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

// splitmix64's finaliser: every bit of the result depends on every bit of
// the identity, so both the shard (high bits) and the slot (low bits) are
// well spread even for runs of consecutive inode numbers.
uint64_t mix(const DevIno& d) {
  uint64_t x = d.ino ^ (d.dev * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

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

// A set of identities with open addressing: a claim touches one slot,
// usually one cache line, and allocates nothing but the table itself.
class IdentityTable {
 public:
  // True the first time `id` is offered; `hash` is mix(id).
  bool insert(const DevIno& id, uint64_t hash) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{id, true};
        ++used_;
        return true;
      }
      if (slot.id == id) return false;
    }
  }

 private:
  struct Slot {
    DevIno id{};
    bool used = false;
  };

  void grow() {
    const size_t size = std::max<size_t>(64, slots_.size() * 2);
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      size_t i = mix(slot.id) & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The (dev, ino) pairs met in one walk. The single-thread walk uses one
// table; the parallel walk shards it so threads rarely meet on a lock.
class SeenSet {
 public:
  explicit SeenSet(bool shared) : shared_(shared) {}
  // The device of the walk's root: the walk stays on that file system.
  uint64_t root_dev = 0;
  // True the first time an identity is offered.
  bool insert(const DevIno& id) {
    const uint64_t hash = mix(id);
    if (!shared_) return shards_[0].table.insert(id, hash);
    Shard& s = shards_[hash >> (64 - kShardBits)];
    std::lock_guard<std::mutex> lock(s.mu);
    return s.table.insert(id, hash);
  }

 private:
  static constexpr int kShardBits = 6;
  // A line each: shards that shared one made threads claiming unrelated
  // identities wait on each other's cache misses.
  struct alignas(64) Shard {
    std::mutex mu;
    IdentityTable table;
  };
  bool shared_;
  Shard shards_[size_t{1} << kShardBits];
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
  // One file system, as `du -x`: a folder on another device, or the root of
  // a mount (a bind mount keeps its device; only the flag tells it), is what
  // a removal of the item would not free, and is not counted.
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0) {
    ::close(fd);
    return -1;
  }
  const DevIno id{static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
  const bool mount_root =
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  if (id.dev != seen.root_dev || mount_root || !seen.insert(id)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A non-folder entry of one listing batch, waiting for its status.
struct Listed {
  uint64_t ino;      // from the listing: the inode number on the folder's file system
  const char* name;  // inside the listing buffer, valid until the next read
};

// Reads the open folder `fd`: adds the sizes of its non-folder entries to
// `totals` and hands the name of each folder in it to `push`. A folder is
// known from its entry type without reading its status (its own blocks
// never count); it is opened, and its identity claimed, by whoever reads it.
// Returns the number of entries listed.
//
// The other entries' status is read in inode order, not listing order:
// ext4 lists a folder in name-hash order, which scatters the reads
// over the inode table on disk and over the kernel's inode and name caches
// in memory; in inode order a folder's files, usually made together, sit
// side by side in both, which saves several percent of a warm walk.
template <class Push>
size_t read_folder(int fd, SeenSet& seen, FolderTotals& totals, Push&& push) {
  char* buf = list_buffer();
  thread_local std::vector<Listed> batch;
  size_t listed = 0;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, kListBytes);
    if (n <= 0) {
      if (n < 0 && (errno == EACCES || errno == EPERM)) totals.denied = true;
      return listed;
    }
    batch.clear();
    bool malformed = false;
    for (long at = 0; at + 19 < n;) {
      // Record: inode (8), offset (8), length (2), type (1), name.
      uint16_t reclen;
      std::memcpy(&reclen, buf + at + 16, 2);
      if (reclen < 20 || at + reclen > n) {
        malformed = true;
        break;
      }
      uint64_t ino;
      std::memcpy(&ino, buf + at, 8);
      const unsigned char type = static_cast<unsigned char>(buf[at + 18]);
      const char* name = buf + at + 19;
      at += reclen;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      ++listed;
      if (type == DT_DIR) {
        push(name);
        continue;
      }
      batch.push_back(Listed{ino, name});
    }
    std::sort(batch.begin(), batch.end(),
              [](const Listed& a, const Listed& b) { return a.ino < b.ino; });
    for (const Listed& entry : batch) {
      struct stat st;
      if (::fstatat(fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        push(entry.name);
        continue;
      }
      if (st.st_nlink >= 2 && !S_ISLNK(st.st_mode) && !seen.insert(identity(st))) continue;
      totals.bytes = add_saturating(totals.bytes, allocated(st));
    }
    if (malformed) return listed;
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
  seen.root_dev = static_cast<uint64_t>(st.st_dev);
  return fd;
}

// With `left`, stops once `hand_over_after` entries have been listed and
// more than one folder is still to be read, and moves those into `left`.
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
  size_t entries = 0;
  auto read = [&](int fd) {
    auto dir = std::make_shared<const OpenDir>(fd);
    entries += read_folder(fd, seen, totals,
                           [&](const char* name) { stack.push_back(Pending{dir, name}); });
  };
  if (!budget_spent(start, budget)) {
    read(root);
  } else {
    ::close(root);
  }
  while (!stack.empty()) {
    if (budget_spent(start, budget)) break;
    if (left != nullptr && entries >= hand_over_after && stack.size() > 1) {
      *left = std::move(stack);
      break;
    }
    Pending next = std::move(stack.back());
    stack.pop_back();
    const int fd = open_pending(next, seen, totals);
    if (fd < 0) continue;
    read(fd);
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
  // only after this many entries (about half a millisecond of reading) are
  // the rest handed to a pool. Counting folders would keep a tree of small
  // folders on one thread for its first several thousand entries.
  constexpr size_t kHandOverAfter = 512;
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
