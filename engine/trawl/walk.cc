#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace trawl::walk {

std::atomic<uint64_t> EARLY_ACTIVE{0};
std::atomic<uint64_t> WALKED_ENTRIES{0};

namespace {

constexpr size_t BUF_SIZE = 262144;
// Internal flag, cleared before a listing is handed out: a folder on another
// device that the walk enters (a file system holding the home folder).
constexpr uint8_t CROSSED = 0x80;
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

std::mutex gated_mu;
bool gated_set = false;
std::vector<std::string> gated_paths;  // written once under gated_mu, then read-only

std::mutex refused_mu;
std::vector<std::string> refused_paths;

bool under_any(const std::vector<std::string>& list, std::string_view path) {
  for (const auto& g : list) {
    if (path.size() >= g.size() && path.compare(0, g.size(), g) == 0 &&
        (path.size() == g.size() || path[g.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// The devices of the home folder and of every folder above it (but "/").
// A walk may cross into these, because /home is often its own file system
// and its contents are what the index is for.
const std::vector<uint64_t>& home_devices() {
  static const std::vector<uint64_t> devs = [] {
    std::vector<uint64_t> out;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
      home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
      home = pw->pw_dir;
    }
    std::string prefix;
    size_t i = 0;
    while (i < home.size()) {
      while (i < home.size() && home[i] == '/') ++i;
      size_t j = home.find('/', i);
      if (j == std::string::npos) j = home.size();
      if (j == i) break;
      prefix += '/';
      prefix.append(home, i, j - i);
      struct stat st{};
      if (lstat(prefix.c_str(), &st) == 0) out.push_back(static_cast<uint64_t>(st.st_dev));
      i = j;
    }
    return out;
  }();
  return devs;
}

bool is_home_device(uint64_t dev) {
  const auto& d = home_devices();
  return std::find(d.begin(), d.end(), dev) != d.end();
}

uint32_t clamp_time(int64_t s) {
  if (s < 0) return 0;
  if (s > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(s);
}

uint8_t kind_of_mode(uint32_t mode) {
  if (S_ISREG(mode)) return KIND_FILE;
  if (S_ISDIR(mode)) return KIND_DIR;
  if (S_ISLNK(mode)) return KIND_LINK;
  return KIND_OTHER;
}

char* thread_buffer() {
  thread_local std::unique_ptr<char[]> buf;
  if (!buf) buf.reset(new char[BUF_SIZE]);
  return buf.get();
}

int open_folder(std::string_view path) { return open_no_links(path, DIR_FLAGS); }

struct Fd {
  int fd;
  uint64_t dev;
  std::string path;
  Fd(int f, uint64_t d, std::string p) : fd(f), dev(d), path(std::move(p)) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct Bucket {
  std::mutex mu;
  std::vector<Listing> listings;
};

struct Ctx {
  std::unique_ptr<Bucket[]> buckets;
  unsigned nbuckets = 1;
  std::atomic<uint32_t> next{1};
  bool background = false;
  std::vector<std::string> gated;  // copy of the gated list for this walk
  tbb::task_group* group = nullptr;
};

void push(Listing&& l, Ctx& ctx) {
  if (ctx.background) WALKED_ENTRIES.fetch_add(l.ents.size(), std::memory_order_relaxed);
  int idx = tbb::this_task_arena::current_thread_index();
  unsigned b = (idx >= 0 && static_cast<unsigned>(idx) + 1 < ctx.nbuckets)
                   ? static_cast<unsigned>(idx)
                   : ctx.nbuckets - 1;
  std::lock_guard<std::mutex> g(ctx.buckets[b].mu);
  ctx.buckets[b].listings.push_back(std::move(l));
}

void background_pause() {
  if (EARLY_ACTIVE.load(std::memory_order_relaxed) == 0) return;
  auto start = std::chrono::steady_clock::now();
  while (EARLY_ACTIVE.load(std::memory_order_relaxed) != 0) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(2)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void note_refused(const std::string& path) {
  std::lock_guard<std::mutex> g(refused_mu);
  refused_paths.push_back(path);
}

uint64_t fd_device(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_dev);
}

// Reads the attributes of the entry `name` of the open folder `fd` (whose
// device is `dev`) into `e`. False when the entry does not exist (any more).
bool examine(int fd, uint64_t dev, const char* name, RawEnt& e) {
  struct statx sx;  // filled whole by the kernel when the call succeeds
  const bool read = statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                          STATX_TYPE | STATX_SIZE | STATX_MTIME, &sx) == 0;
  if (read && (sx.stx_mask & STATX_TYPE)) {
    e.flags = kind_of_mode(sx.stx_mode);
    if (e.flags != KIND_DIR && (sx.stx_mask & STATX_SIZE)) e.size = sx.stx_size;
    if (sx.stx_mask & STATX_MTIME) e.mtime = clamp_time(sx.stx_mtime.tv_sec);
    if (e.flags == KIND_DIR) {
      const uint64_t d = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      const bool mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                              (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
      const bool automount = (sx.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) &&
                             (sx.stx_attributes & STATX_ATTR_AUTOMOUNT);
      bool mount = automount || mount_root || d != dev;
      if (mount && !automount && d != dev && is_home_device(d)) {
        mount = false;
        e.flags |= CROSSED;  // entered on purpose: its device is not its parent's
      }
      if (mount) e.flags |= FLAG_MOUNT;
    }
    return true;
  }
  // The entry vanished or cannot be examined: its type is unknown, so it is
  // kept as "other" and never entered.
  e.flags = KIND_OTHER;
  return read || errno != ENOENT;
}

// Lists one open folder; `dev` is the folder's own device. An entry the
// system reports as a folder and `known_dir` accepts is recorded as a plain
// folder without examining it (its size, time and mount bit stay 0).
void list_with_dev(int fd, uint64_t dev, Listing& listing, const KnownDir& known_dir = {}) {
  char* buf = thread_buffer();
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, BUF_SIZE);
    if (n <= 0) break;  // end of folder, or an error: keep what was read
    const size_t total = static_cast<size_t>(n);
    // Room for this buffer's entries up front: one allocation per buffer
    // instead of a chain of regrowths.
    size_t count = 0, bytes = 0;
    for (size_t at = 0; at + 19 < total;) {
      uint16_t reclen;
      std::memcpy(&reclen, buf + at + 16, 2);
      if (reclen < 20 || at + reclen > total) break;
      ++count;
      bytes += strnlen(buf + at + 19, reclen - 19u);
      at += reclen;
    }
    listing.ents.reserve(listing.ents.size() + count);
    listing.names.reserve(listing.names.size() + bytes);
    size_t pos = 0;
    while (pos + 19 < total) {
      uint16_t reclen;
      std::memcpy(&reclen, buf + pos + 16, 2);
      if (reclen < 20 || pos + reclen > total) break;
      const char* name = buf + pos + 19;
      const size_t name_len = strnlen(name, reclen - 19u);
      pos += reclen;
      if (name_len == 0 || name_len > 65535 || name_len == reclen - 19u) continue;
      if (name[0] == '.' && (name_len == 1 || (name_len == 2 && name[1] == '.'))) continue;

      RawEnt e{};
      e.child = NONE;
      const unsigned char d_type = static_cast<unsigned char>(buf[pos - reclen + 18]);
      if (d_type == DT_DIR && known_dir && known_dir(std::string_view(name, name_len))) {
        e.flags = KIND_DIR;
        e.unexamined = 1;
        e.name_off = static_cast<uint32_t>(listing.names.size());
        e.name_len = static_cast<uint16_t>(name_len);
        listing.names.append(name, name_len);
        listing.ents.push_back(e);
        continue;
      }
      examine(fd, dev, name, e);
      e.name_off = static_cast<uint32_t>(listing.names.size());
      e.name_len = static_cast<uint16_t>(name_len);
      listing.names.append(name, name_len);
      listing.ents.push_back(e);
    }
  }
}

bool enterable(const RawEnt& e) {
  return (e.flags & KIND_MASK) == KIND_DIR && !(e.flags & FLAG_MOUNT);
}

void descend(std::shared_ptr<Fd> fd, Listing&& listing, Ctx& ctx);

void job(std::shared_ptr<Fd> parent, std::string name, uint32_t number, std::string path,
         bool crossed, Ctx& ctx) {
  int fd = openat(parent->fd, name.c_str(), DIR_FLAGS);
  const int err = errno;
  const uint64_t parent_dev = parent->dev;
  parent.reset();
  if (fd < 0) {
    if (err == EPERM || err == EACCES) note_refused(path);
    Listing empty;
    empty.id = number;
    push(std::move(empty), ctx);
    return;
  }
  if (ctx.background) background_pause();
  // Folders the walk enters share their parent's device unless they crossed
  // into a home file system, so only those need an fstat.
  const uint64_t dev = crossed ? fd_device(fd) : parent_dev;
  Listing l;
  l.id = number;
  list_with_dev(fd, dev, l);
  descend(std::make_shared<Fd>(fd, dev, std::move(path)), std::move(l), ctx);
}

void descend(std::shared_ptr<Fd> fd, Listing&& listing, Ctx& ctx) {
  struct Sub {
    std::string name;
    uint32_t number;
    std::string path;
    bool crossed;
  };
  std::vector<Sub> subs;
  for (auto& e : listing.ents) {
    const bool crossed = e.flags & CROSSED;
    e.flags &= static_cast<uint8_t>(~CROSSED);
    if (!enterable(e)) continue;
    std::string path = join(fd->path, listing.name(e));
    if (!ctx.gated.empty() && under_any(ctx.gated, path)) continue;
    e.child = ctx.next.fetch_add(1, std::memory_order_relaxed);
    std::string name(listing.name(e));
    subs.push_back(Sub{std::move(name), e.child, std::move(path), crossed});
  }
  push(std::move(listing), ctx);
  for (auto& s : subs) {
    auto shared = std::make_shared<Sub>(std::move(s));
    ctx.group->run([fd, shared, &ctx] {
      job(fd, std::move(shared->name), shared->number, std::move(shared->path), shared->crossed, ctx);
    });
  }
}

void raise_fd_limit() {
  struct rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rlim_t want = rl.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(rl.rlim_max, 65536);
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= want) return;
  rl.rlim_cur = want;
  setrlimit(RLIMIT_NOFILE, &rl);
}

std::string normal_root(std::string_view root) {
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

}  // namespace

// Opens a path so that a symbolic link anywhere in it makes the open fail.
// One openat2 call resolves the whole path under that rule; a kernel without
// it (or a filter that refuses it) gets the same rule one component at a
// time with O_NOFOLLOW.
int open_no_links(std::string_view path, int flags) {
  flags |= O_NOFOLLOW;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return -1;
  }
  static std::atomic<bool> no_openat2{false};
  if (!no_openat2.load(std::memory_order_relaxed)) {
    struct open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string p(path);
    const long fd = syscall(SYS_openat2, AT_FDCWD, p.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // A path past PATH_MAX (a folder hundreds of levels deep) is opened one
    // component at a time below.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != ENAMETOOLONG) return -1;
    // EPERM may be a seccomp filter, but also a refused folder: only a
    // missing system call switches to the fallback for good.
    if (errno == ENOSYS || errno == E2BIG) no_openat2.store(true, std::memory_order_relaxed);
  }
  int fd = open(!path.empty() && path[0] == '/' ? "/" : ".", DIR_FLAGS);
  if (fd < 0) return -1;
  const auto parts = components(path);
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string comp(parts[k]);
    const int next = openat(fd, comp.c_str(), k + 1 == parts.size() ? flags : DIR_FLAGS);
    const int err = errno;
    close(fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    fd = next;
  }
  return fd;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out;
  if (folder.empty() || folder == "/") {
    out.reserve(name.size() + 1);
    out += '/';
  } else {
    out.reserve(folder.size() + name.size() + 1);
    out.append(folder);
    out += '/';
  }
  out.append(name);
  return out;
}

void list_fd(int fd, Listing& listing) { list_with_dev(fd, fd_device(fd), listing); }

int open_parent(std::string_view path, std::string& name) {
  const size_t s = path.rfind('/');
  if (s == std::string_view::npos || s + 1 >= path.size()) {
    errno = EINVAL;
    return -1;
  }
  name.assign(path.substr(s + 1));
  return open_folder(s == 0 ? std::string_view("/") : path.substr(0, s));
}

namespace {

// The folder at `path` opened for listing; -1 when it cannot be, or must not be.
int open_listable(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return -1;
  if (is_gated(normal_root(path))) return -1;
  return open_folder(path);
}

}  // namespace

std::optional<Listing> list_one(std::string_view path, const KnownDir& known_dir) {
  int fd = open_listable(path);
  if (fd < 0) return std::nullopt;
  Listing l;
  list_with_dev(fd, fd_device(fd), l, known_dir);
  close(fd);
  for (auto& e : l.ents) e.flags &= static_cast<uint8_t>(~CROSSED);
  return l;
}

std::optional<Listing> list_named(std::string_view path, const std::vector<std::string>& names) {
  int fd = open_listable(path);
  if (fd < 0) return std::nullopt;
  const uint64_t dev = fd_device(fd);
  Listing l;
  l.ents.reserve(names.size());
  for (const auto& name : names) {
    RawEnt e{};
    e.child = NONE;
    if (!examine(fd, dev, name.c_str(), e)) continue;
    e.flags &= static_cast<uint8_t>(~CROSSED);
    e.name_off = static_cast<uint32_t>(l.names.size());
    e.name_len = static_cast<uint16_t>(name.size());
    l.names.append(name);
    l.ents.push_back(e);
  }
  close(fd);
  return l;
}

std::vector<Listing> scan_with(std::string_view root_in, unsigned threads, bool background) {
  raise_fd_limit();
  const std::string root = normal_root(root_in);
  std::vector<Listing> out;
  int fd = -1;
  if (!is_gated(root)) fd = open_folder(root);
  Listing rl;
  rl.id = 0;
  if (fd < 0) {
    out.push_back(std::move(rl));
    return out;
  }
  if (background) background_pause();
  const uint64_t dev = fd_device(fd);
  list_with_dev(fd, dev, rl);
  if (std::none_of(rl.ents.begin(), rl.ents.end(), enterable)) {
    close(fd);
    for (auto& e : rl.ents) e.flags &= static_cast<uint8_t>(~CROSSED);
    if (background) WALKED_ENTRIES.fetch_add(rl.ents.size(), std::memory_order_relaxed);
    out.push_back(std::move(rl));
    return out;
  }
  if (threads == 0) threads = 1;
  Ctx ctx;
  ctx.nbuckets = threads + 1;
  ctx.buckets.reset(new Bucket[ctx.nbuckets]);
  ctx.background = background;
  ctx.gated = gated();
  {
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] {
      tbb::task_group group;
      ctx.group = &group;
      descend(std::make_shared<Fd>(fd, dev, root.empty() ? std::string(".") : root),
              std::move(rl), ctx);
      group.wait();
    });
  }
  size_t n = 0;
  for (unsigned i = 0; i < ctx.nbuckets; ++i) n += ctx.buckets[i].listings.size();
  out.reserve(n);
  for (unsigned i = 0; i < ctx.nbuckets; ++i) {
    std::lock_guard<std::mutex> g(ctx.buckets[i].mu);
    for (auto& l : ctx.buckets[i].listings) out.push_back(std::move(l));
  }
  return out;
}

void set_gated(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> g(gated_mu);
  if (gated_set) return;
  gated_set = true;
  gated_paths = std::move(paths);
}

std::vector<std::string> gated() {
  std::lock_guard<std::mutex> g(gated_mu);
  return gated_paths;
}

bool is_gated(std::string_view path) {
  std::lock_guard<std::mutex> g(gated_mu);
  return under_any(gated_paths, path);
}

void add_refused(const std::string& path) { note_refused(path); }

std::vector<std::string> refused() {
  std::lock_guard<std::mutex> g(refused_mu);
  return refused_paths;
}

}  // namespace trawl::walk

namespace trawl::engine {

void log_line(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  const uint32_t secs = now < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(now, 0xFFFFFFFFll));
  std::string line = std::to_string(secs);
  line += ' ';
  line.append(text);
  line += '\n';
  (void)!write(2, line.data(), line.size());
}

void note_skipped(const std::string& index_folder) {
  std::lock_guard<std::mutex> g(walk::refused_mu);
  std::vector<std::string> all = walk::gated();
  all.insert(all.end(), walk::refused_paths.begin(), walk::refused_paths.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::string text;
  for (const auto& p : all) {
    text += p;
    text += '\n';
  }
  const std::string file = walk::join(index_folder, "skipped");
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  size_t off = 0;
  while (ok && off < text.size()) {
    ssize_t w = write(fd, text.data() + off, text.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(w);
  }
  const int err = errno;
  if (fd >= 0) close(fd);
  if (!ok) log_line(std::string("save failed: ") + std::strerror(err));
}

}  // namespace trawl::engine
