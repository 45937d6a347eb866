#include "size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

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

// Reads one folder: adds the sizes of its non-folder entries to `totals` and
// hands each folder not seen before to `push`.
template <class Push>
void read_folder(const std::string& folder, SeenSet& seen, FolderTotals& totals, Push&& push) {
  // O_NOFOLLOW: the folder may have been swapped for a link since its status
  // was read; a link is never walked into.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) totals.denied = true;
    return;
  }
  DIR* dir = ::fdopendir(fd);  // takes over fd
  if (dir == nullptr) {
    if (errno == EACCES || errno == EPERM) totals.denied = true;
    ::close(fd);
    return;
  }
  std::string child = folder;
  if (child.empty() || child.back() != '/') child.push_back('/');
  const size_t base_len = child.size();
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!seen.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})) {
        continue;
      }
      child.resize(base_len);
      child.append(name);
      push(child);
      continue;
    }
    if (st.st_nlink >= 2 && !S_ISLNK(st.st_mode) &&
        !seen.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})) {
      continue;
    }
    totals.bytes = add_saturating(totals.bytes, allocated(st));
  }
  ::closedir(dir);
}

bool budget_spent(Clock::time_point start, const std::optional<std::chrono::nanoseconds>& budget) {
  return budget && Clock::now() - start > *budget;
}

// The start of every walk: a non-folder is its own size; a folder seeds the
// identity set. Returns true when there is a folder to walk.
bool begin(std::string_view path, SizeResult& result, SeenSet& seen) {
  const std::string p(path);
  struct stat st;
  if (p.empty() || p.find('\0') != std::string::npos || ::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    result.bytes = allocated(st);
    return false;
  }
  seen.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  return true;
}

SizeResult walk_sequential(std::string_view path, std::optional<std::chrono::nanoseconds> budget,
                           size_t hand_over_after, std::vector<std::string>* left,
                           SeenSet& seen) {
  const auto start = Clock::now();
  SizeResult result;
  if (!begin(path, result, seen)) return result;
  std::vector<std::string> stack{std::string(path)};
  FolderTotals totals;
  size_t folders = 0;
  while (!stack.empty()) {
    if (budget_spent(start, budget)) break;
    if (left != nullptr && folders >= hand_over_after && stack.size() > 1) {
      *left = std::move(stack);
      break;
    }
    std::string folder = std::move(stack.back());
    stack.pop_back();
    read_folder(folder, seen, totals, [&](const std::string& child) { stack.push_back(child); });
    ++folders;
  }
  result.bytes = totals.bytes;
  result.denied = totals.denied;
  return result;
}

// Several threads over one shared stack of folders. The result does not
// depend on the order folders are read in: each folder and each hard-linked
// file is claimed exactly once through the shared identity set, and sums
// commute.
void walk_parallel(std::vector<std::string> stack, SeenSet& seen, SizeResult& result,
                   unsigned threads) {
  std::mutex mu;
  std::condition_variable cv;
  size_t busy = 0;
  FolderTotals all;
  std::exception_ptr error;

  auto worker = [&] {
    FolderTotals mine;
    std::vector<std::string> found;
    std::unique_lock<std::mutex> lock(mu);
    while (true) {
      cv.wait(lock, [&] { return !stack.empty() || busy == 0; });
      if (stack.empty()) break;  // nothing queued and nobody can add more
      std::string folder = std::move(stack.back());
      stack.pop_back();
      ++busy;
      lock.unlock();
      found.clear();
      try {
        read_folder(folder, seen, mine, [&](const std::string& child) { found.push_back(child); });
      } catch (...) {
        // Out of memory on a helper must not end the process; the caller's
        // thread rethrows it once the pool is down.
        lock.lock();
        if (!error) error = std::current_exception();
        stack.clear();
        --busy;
        cv.notify_all();
        continue;
      }
      lock.lock();
      --busy;
      if (!error) {
        for (std::string& f : found) stack.push_back(std::move(f));
      }
      if (!found.empty() || busy == 0) cv.notify_all();
    }
    all.bytes = add_saturating(all.bytes, mine.bytes);
    all.denied = all.denied || mine.denied;
    cv.notify_all();
  };

  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      pool.emplace_back(worker);
    } catch (...) {
      break;  // fewer helpers is still a correct walk
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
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
  std::vector<std::string> left;
  SizeResult result = walk_sequential(path, std::nullopt, kHandOverAfter, &left, seen);
  if (!left.empty()) walk_parallel(std::move(left), seen, result, threads);
  return result;
}

}  // namespace vesk
