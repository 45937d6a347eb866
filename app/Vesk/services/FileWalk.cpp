/*
 * Opens folders, lists them and reads small files while refusing symbolic links on the way.
 * openFolder is the base: openBelow resolves its base folder first and then calls it, and
 * makeFolders goes on from there one child at a time. The forms of listing and reading that take a
 * path open the folder, then hand its descriptor to the form that does the work. A failed open
 * leaves its reason in errno, so read it before another system call can change it.
 */
#include "services/FileWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace FileWalk {

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so that it is
// closed once. In openFolder the right side opens the child before this runs, so the parent is
// still open when openat needs it.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    m_fd = std::exchange(o.m_fd, -1);
  }
  return *this;
}

void Fd::reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

Fd openFolder(const std::string& path, int flags) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return Fd();
  }
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Covers every component of the path; O_NOFOLLOW alone looks at the last one.
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // Just a missing system call leads to the fallback; other failures return an empty Fd with errno
  // as the kernel set it.
  if (fd >= 0 || errno != ENOSYS) return Fd(static_cast<int>(fd));
  // Without openat2: one component at a time, each without following.
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  size_t pos = 1;
  bool last = path.size() == 1;
  while (cur.ok() && pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    // Folders on the way need only O_PATH; the caller's flags go to the last one. In "/a/b/", "b"
    // still follows "a", so last is false; after "b" a lone slash remains, so last is true.
    last = path.find_first_not_of('/', next) == std::string::npos;
    cur = Fd(::openat(cur.get(), part.c_str(), (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  // A path made of slashes alone has no component to open, so the O_PATH root is swapped for one
  // with the caller's flags.
  if (cur.ok() && path.find_first_not_of('/') == std::string::npos) {
    cur = Fd(::open("/", flags | O_DIRECTORY | O_CLOEXEC));
  }
  return cur;
}

Fd openBelow(const std::string& base, const std::string& below, std::string& path, int flags) {
  // Given null, realpath allocates its result, which must be freed once copied. A base that does
  // not exist fails here, before `path` is written.
  char* real = ::realpath(base.c_str(), nullptr);
  if (real == nullptr) return Fd();
  path = real;
  std::free(real);
  if (!below.empty()) path += (path == "/" ? "" : "/") + below;
  return openFolder(path, flags);
}

Fd makeFolders(const std::string& base, const std::string& below, std::string& path, int flags) {
  Fd cur = openBelow(base, {}, path, O_PATH);
  size_t pos = 0;
  while (cur.ok() && pos < below.size()) {
    size_t next = below.find('/', pos);
    if (next == std::string::npos) next = below.size();
    const std::string part = below.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    // EEXIST is accepted because the folder may already be there. If the name belongs to a file or
    // a link, openChildFolder fails next; it refuses ".." too, so `below` cannot climb out of
    // `base`.
    if (::mkdirat(cur.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
    cur = openChildFolder(cur.get(), part, O_PATH);
    path += (path == "/" ? "" : "/") + part;
  }
  if (!cur.ok() || flags == O_PATH) return cur;
  // An O_PATH descriptor cannot be listed, so the same folder is opened again through "." with the
  // wanted flags.
  return Fd(::openat(cur.get(), ".", flags | O_DIRECTORY | O_CLOEXEC));
}

std::optional<Status> statusNow(const std::string& path, const std::string& base) {
  std::string folder, name;
  if (!splitPath(path, folder, name)) return std::nullopt;
  std::string opened;
  Fd dir;
  std::string b = base;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  // The added slash keeps "/home/u2" from passing as below "/home/u". With base "/home/u/" and
  // path "/home/u/docs/x", b is "/home/u" and "docs" is what openBelow gets.
  if (!b.empty() && (folder == b || folder.rfind(b + "/", 0) == 0)) {
    dir = openBelow(b, folder == b ? std::string() : folder.substr(b.size() + 1), opened, O_PATH);
  } else {
    dir = openFolder(folder, O_PATH);
  }
  if (!dir.ok()) return std::nullopt;
  return statusAt(dir.get(), name);
}

Fd openChildFolder(int dirFd, const std::string& name, int flags) {
  // The name must be one real component: a slash would let openat follow links in the middle, and
  // ".." would leave the parent.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return Fd();
  }
  return Fd(::openat(dirFd, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

uint64_t nanos(const struct statx_timestamp& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + t.tv_nsec;
}

std::optional<Status> statusFrom(int dirFd, const char* name, int flags) {
  struct statx sx {};
  if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return std::nullopt;
  }
  Status s;
  s.identity.dev = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  s.identity.ino = sx.stx_ino;
  // stx_mask tells whether a birth time was really delivered. With the change time in its place, a
  // chmod after the listing makes sameFile answer false.
  s.identity.born = (sx.stx_mask & STATX_BTIME) != 0 ? nanos(sx.stx_btime) : nanos(sx.stx_ctime);
  s.mode = sx.stx_mode;
  s.size = sx.stx_size;
  s.modifiedNs = static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000000000LL + sx.stx_mtime.tv_nsec;
  s.allocated = sx.stx_blocks * 512;
  s.links = sx.stx_nlink;
  // The mask says whether the kernel reports this attribute at all; without it the answer stays
  // false.
  s.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return s;
}

}  // namespace

std::optional<Status> statusAt(int dirFd, const std::string& name) { return statusFrom(dirFd, name.c_str(), 0); }

std::optional<Status> statusOf(int fd) { return statusFrom(fd, "", AT_EMPTY_PATH); }

bool mountStatus(int fd, uint64_t& dev, bool& mountRoot) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0) return false;
  dev = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return true;
}

bool sameFile(const Identity& recorded, const Identity& now) {
  if (recorded.dev != now.dev || recorded.ino != now.ino) return false;
  // A stamp missing on either side leaves device and inode to decide alone.
  return !recorded.born || !now.born || *recorded.born == *now.born;
}

// Entries are appended to `out`, and those already taken stay there when an error ends the
// listing. The copied descriptor shares its read position with dirFd, hence the rewind before
// reading.
int list(int dirFd, const std::string& folderPath, std::vector<Entry>& out, size_t limit) {
  // fdopendir takes over the descriptor: hand it a copy.
  const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int e = errno;
    ::close(copy);
    return e;
  }
  ::rewinddir(dir);
  const std::string prefix = folderPath == "/" ? std::string("/") : folderPath + "/";
  int error = 0;
  size_t taken = 0;
  while (taken < limit) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      error = errno;
      break;
    }
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    // Counted before the status is read, so `limit` bounds the entries examined: with limit 100
    // and 3 unreadable ones, 97 are added.
    ++taken;
    std::optional<Status> st = statusFrom(dirFd, n, 0);
    if (!st) continue;
    out.push_back(Entry{n, prefix + n, *st});
  }
  ::closedir(dir);
  return error;
}

int list(const std::string& folder, std::vector<Entry>& out, size_t limit) {
  Fd fd = openFolder(folder);
  if (!fd.ok()) return errno;
  return list(fd.get(), folder, out, limit);
}

int listBelow(const std::string& base, const std::string& below, std::vector<Entry>& out, size_t limit) {
  std::string path;
  Fd fd = openBelow(base, below, path);
  if (!fd.ok()) return errno;
  return list(fd.get(), path, out, limit);
}

Read readSmall(int dirFd, const std::string& name, size_t limit) {
  Read r;
  Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) {
    r.error = errno == ELOOP ? kNotRegular : errno;
    return r;
  }
  struct stat st {};
  // Checks the opened file, not its name, so a swap of the name after the open changes nothing
  // here.
  if (::fstat(fd.get(), &st) != 0) {
    r.error = errno;
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error = kNotRegular;
    return r;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    r.error = kTooLarge;
    return r;
  }
  r.bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // A file that grows while it is read is cut at the limit.
  while (done < limit) {
    // Room past the reported size lets the next read find the end. For 10 bytes and a limit of
    // 8192, the buffer grows from 10 to 4106, read gives 0, and the final resize cuts it back to
    // 10.
    if (done == r.bytes.size()) r.bytes.resize(std::min(limit, r.bytes.size() + 4096));
    const ssize_t n = ::read(fd.get(), r.bytes.data() + done, r.bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  r.bytes.resize(done);
  return r;
}

Read readSmall(const std::string& path, size_t limit) {
  std::string folder, name;
  if (!splitPath(path, folder, name)) return Read{EINVAL, {}};
  Fd dir = openFolder(folder, O_PATH);
  if (!dir.ok()) return Read{errno, {}};
  return readSmall(dir.get(), name, limit);
}

// "/a/b//" gives "/a" and "b"; "/a" gives "/" and "a". Use the outputs only after true, since
// `name` may be written before a refusal.
bool splitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/' || p == "/") return false;
  const size_t slash = p.rfind('/');
  name = p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  folder = slash == 0 ? std::string("/") : p.substr(0, slash);
  return true;
}

}  // namespace FileWalk
