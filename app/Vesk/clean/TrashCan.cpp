/*
 * Moves a file or folder into a desktop trash, or deletes it outright, working through opened
 * folder descriptors so that a path changed meanwhile cannot redirect the work. Both operations
 * resolve the parent, open it without following links, and compare the entry with the identity the
 * caller expects. A move then picks the home trash if it is on the same device, else one at the
 * top of the item's file system, writes the description and renames the item in. Deletion walks
 * the tree and reports the first error. Results are errno values, plus kReplaced when the entry is
 * no longer the expected one.
 */
#include "clean/TrashCan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace TrashCan {
namespace {

// Owns one descriptor and closes it on destruction. It can be moved but not copied, so that no
// descriptor is closed twice; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens an absolute folder path refusing any symbolic link on the way. On a
// kernel without openat2 the same is done one component at a time.
Fd openDirNoLinks(const std::string& path, int flags) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // Any failure other than a missing system call is final, and errno is still set for the caller;
  // falling through would retry a path that was just refused.
  if (fd >= 0 || errno != ENOSYS) return Fd(static_cast<int>(fd));
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  size_t pos = 1;
  while (cur.ok() && pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    // Only the last component gets the caller's flags. For "/a/b", "a" is opened with O_PATH and
    // "b" with flags; the path must not end in a slash, or "b" would count as a middle part.
    const int f = next >= path.size() ? flags : O_PATH;
    // The new folder is opened relative to the old one before the assignment closes the old one.
    // O_NOFOLLOW refuses a link at each step.
    cur = Fd(::openat(cur.get(), part.c_str(), f | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  // For "/" the loop has no component to open, so the root is reopened here with the caller's
  // flags.
  if (cur.ok() && path == "/") cur = Fd(::open("/", flags | O_DIRECTORY | O_CLOEXEC));
  return cur;
}

struct Split {
  std::string parent;  // resolved, absolute, no trailing '/' (except "/")
  std::string name;
};

// Splits the path into its resolved parent and last name. The last name is
// never resolved: a link there is acted on as the link itself.
int splitResolved(const std::string& path, Split& out) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') return EINVAL;
  const size_t slash = p.rfind('/');
  out.name = p.substr(slash + 1);
  // These names do not denote an entry of the parent that could be renamed or unlinked.
  if (out.name.empty() || out.name == "." || out.name == "..") return EINVAL;
  const std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  char* resolved = ::realpath(parent.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  out.parent = resolved;
  std::free(resolved);
  return 0;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool sameIdentity(const struct stat& st, const Identity& id) {
  return id.dev == static_cast<uint64_t>(st.st_dev) && id.ino == static_cast<uint64_t>(st.st_ino);
}

// Tries the full path first and climbs only on ENOENT, so an existing trash costs one call. EEXIST
// counts as success even for something that is not a folder; the later open with O_DIRECTORY
// rejects that.
int mkdirs(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return ENOENT;
  if (const int e = mkdirs(path.substr(0, slash))) return e;
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// An opened trash: the folder itself, its files/ and info/.
struct OpenTrash {
  std::string dir;
  std::string topdir;  // empty for the home trash: its Path= is absolute
  Fd files;
  Fd info;
};

// Creates files/ and info/ where missing and keeps both open in t. O_NOFOLLOW keeps a link planted
// under either name from leading elsewhere.
int openSubfolders(int trashFd, OpenTrash& t) {
  for (const char* sub : {"files", "info"}) {
    if (::mkdirat(trashFd, sub, 0700) != 0 && errno != EEXIST) return errno;
    Fd fd(::openat(trashFd, sub, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return errno;
    (sub[0] == 'f' ? t.files : t.info) = std::move(fd);
  }
  return 0;
}

// The user's own trash, when it lies on `dev`.
int openHomeTrash(const std::string& homeTrash, dev_t dev, OpenTrash& t, bool& onDevice) {
  // A return of 0 with onDevice false means the home trash works but is on another device; files
  // and info are then not opened, so the caller must check both results.
  onDevice = false;
  if (const int e = mkdirs(homeTrash)) return e;
  char* resolved = ::realpath(homeTrash.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  // Resolved first, since a home trash reached through a link would be refused by the link-free
  // open below.
  t.dir = resolved;
  std::free(resolved);
  Fd fd = openDirNoLinks(t.dir, O_PATH);
  if (!fd.ok()) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (st.st_dev != dev) return 0;
  onDevice = true;
  return openSubfolders(fd.get(), t);
}

// The top-dir trash of the file system that holds `parent` (device `dev`):
// the highest folder above it still on that device, plus "/.Trash-$uid".
int openTopdirTrash(const std::string& parent, dev_t dev, OpenTrash& t) {
  // For a parent "/mnt/disk/a/b" with the mount at "/mnt/disk", the climb passes "/mnt/disk/a" and
  // "/mnt/disk", then stops because "/mnt" is on another device.
  std::string top = parent;
  while (top != "/") {
    const size_t slash = top.rfind('/');
    const std::string up = slash == 0 ? std::string("/") : top.substr(0, slash);
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  Fd topFd = openDirNoLinks(top, O_PATH);
  if (!topFd.ok()) return errno;
  const std::string name = ".Trash-" + std::to_string(::getuid());
  if (::mkdirat(topFd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  Fd fd(::openat(topFd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return errno;
  struct stat st;
  // The checks use the opened descriptor, not the name, so they hold for the very folder used
  // afterwards.
  if (::fstat(fd.get(), &st) != 0) return errno;
  // Someone else's folder under our name is not our trash.
  if (st.st_uid != ::getuid()) return EACCES;
  // A rename cannot cross devices, so a folder of this name with another file system mounted on it
  // is of no use.
  if (st.st_dev != dev) return EXDEV;
  t.dir = join(top, name);
  t.topdir = top;
  return openSubfolders(fd.get(), t);
}

std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// Repeats after short writes and interruptions. On false, errno still holds the cause, which the
// caller reads.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A name shortened so that name + ".trashinfo" fits NAME_MAX, cut at a
// UTF-8 character boundary.
std::string fitName(std::string name) {
  // With NAME_MAX at 255 the limit is 245 bytes. If a two-byte character occupies bytes 244 and
  // 245, the cut moves back to 244 and drops it whole.
  constexpr size_t kMax = NAME_MAX - 10;  // strlen(".trashinfo")
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

int removeChildren(int dirFd);

// Removes one entry, going into folders through removeChildren(), which calls back here. An entry
// that has already vanished counts as removed.
int removeEntry(int dirFd, const char* name, unsigned char type) {
  bool isDir = type == DT_DIR;
  // Some file systems do not report the type in readdir, so it is looked up, without following a
  // link.
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    isDir = S_ISDIR(st.st_mode);
  }
  if (!isDir) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
  Fd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  int first = 0;
  if (child.ok()) {
    first = removeChildren(child.get());
  } else if (errno != ENOENT) {
    first = errno;
  }
  child.reset();
  // After a failure inside, this fails as well because the folder is not empty; the earlier error
  // is kept as it names the real cause.
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

// Empties an opened folder; goes on after a failure and answers the first.
int removeChildren(int dirFd) {
  // closedir() closes the descriptor that fdopendir() took over, so a duplicate is handed over and
  // the caller's dirFd stays open for the unlink calls.
  const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dupFd < 0) return errno;
  DIR* dir = ::fdopendir(dupFd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(dupFd);
    return e;
  }
  int first = 0;
  while (true) {
    // readdir answers null both at the end and on an error; only a cleared errno tells them apart.
    errno = 0;
    const struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0 && first == 0) first = errno;
      break;
    }
    const char* n = ent->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    const int e = removeEntry(dirFd, n, ent->d_type);
    if (e != 0 && first == 0) first = e;
  }
  ::closedir(dir);
  return first;
}

}  // namespace

// Encodes byte by byte, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9". Slashes stay,
// as they separate folders.
std::string encodePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned, because a negative char would index kHex out of range.
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Puts the number before the last extension: "a.tar.gz" with 2 gives "a.tar 2.gz". Folders and
// names whose only dot leads take it at the end, as in ".bashrc 2".
std::string collisionName(const std::string& name, int n, bool isDirectory) {
  const std::string suffix = " " + std::to_string(n);
  const size_t dot = isDirectory ? std::string::npos : name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

Moved moveToTrash(const std::string& path, const std::optional<Identity>& expected, const std::string& homeTrash) {
  Split s;
  if (const int e = splitResolved(path, s)) return {e, {}};
  Fd parent = openDirNoLinks(s.parent, O_PATH);
  if (!parent.ok()) return {errno, {}};
  struct stat st;
  if (::fstatat(parent.get(), s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, {}};
  if (expected && !sameIdentity(st, *expected)) return {kReplaced, {}};

  OpenTrash t;
  bool onDevice = false;
  int e = openHomeTrash(homeTrash, st.st_dev, t, onDevice);
  if (e == 0 && !onDevice) {
    // Drops the home trash's path left in t by the first attempt.
    t = OpenTrash{};
    e = openTopdirTrash(s.parent, st.st_dev, t);
  }
  if (e != 0) return {e, {}};
  // The trash itself, or a folder holding it, is never put into the trash.
  if (t.dir == join(s.parent, s.name) || t.dir.rfind(join(s.parent, s.name) + "/", 0) == 0) return {EINVAL, {}};

  const std::string original = join(s.parent, s.name);
  std::string recorded = original;
  // A top-dir trash records paths relative to its top folder: with "/mnt/disk",
  // "/mnt/disk/a/b.txt" is stored as "a/b.txt". For "/" only the leading slash goes.
  if (!t.topdir.empty()) recorded = t.topdir == "/" ? original.substr(1) : original.substr(t.topdir.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

  const std::string base = fitName(s.name);
  const bool isDir = S_ISDIR(st.st_mode);
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = n == 1 ? base : collisionName(base, n, isDir);
    // A base of 245 bytes grows to 247 with " 2", and to 257 with ".trashinfo", which is over 255;
    // half the base leaves room for the number.
    if (candidate.size() + 10 > NAME_MAX) candidate = collisionName(fitName(base.substr(0, base.size() / 2)), n, isDir);
    const std::string infoName = candidate + ".trashinfo";
    // O_EXCL makes creating the description also claim the name: of two programs trashing the same
    // name, one gets EEXIST and tries the next number. So the description is written before the
    // item moves, and each failure afterwards removes it.
    Fd infoFd(::openat(t.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!infoFd.ok()) {
      if (errno == EEXIST) continue;
      return {errno, {}};
    }
    const bool written = writeAll(infoFd.get(), info);
    // Saved before the close and the unlink, either of which may overwrite errno.
    const int writeError = errno;
    infoFd.reset();
    if (!written) {
      ::unlinkat(t.info.get(), infoName.c_str(), 0);
      return {writeError, {}};
    }
    // RENAME_NOREPLACE: a file left in files/ without its info (another
    // program's half-finished move) is never overwritten.
    if (::renameat2(parent.get(), s.name.c_str(), t.files.get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
      const int renameError = errno;
      ::unlinkat(t.info.get(), infoName.c_str(), 0);
      // The name is free in info/ but taken in files/, so the next number is tried.
      if (renameError == EEXIST) continue;
      return {renameError, {}};
    }
    // The name may have been swapped between the check and the rename: what
    // arrived must be what was checked, else it goes back where it was.
    struct stat moved;
    if (::fstatat(t.files.get(), candidate.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || moved.st_ino != st.st_ino ||
        moved.st_dev != st.st_dev) {
      ::renameat2(t.files.get(), candidate.c_str(), parent.get(), s.name.c_str(), RENAME_NOREPLACE);
      ::unlinkat(t.info.get(), infoName.c_str(), 0);
      return {kReplaced, {}};
    }
    return {0, join(t.dir, "files/" + candidate)};
  }
  return {EEXIST, {}};
}

// Deletes without a way back. After an error part of a folder may already be gone, as the walk
// goes on past entries it cannot remove.
int removeForGood(const std::string& path, const std::optional<Identity>& expected) {
  Split s;
  if (const int e = splitResolved(path, s)) return e;
  Fd parent = openDirNoLinks(s.parent, O_PATH);
  if (!parent.ok()) return errno;
  struct stat st;
  if (::fstatat(parent.get(), s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (expected && !sameIdentity(st, *expected)) return kReplaced;
  int first = 0;
  if (S_ISDIR(st.st_mode)) {
    Fd dir(::openat(parent.get(), s.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) return errno;
    struct stat opened;
    if (::fstat(dir.get(), &opened) != 0) return errno;
    // The folder could have been exchanged between the stat and the open, so the opened one is
    // compared before anything in it is deleted.
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return kReplaced;
    first = removeChildren(dir.get());
    dir.reset();
    if (::unlinkat(parent.get(), s.name.c_str(), AT_REMOVEDIR) != 0 && first == 0) first = errno;
  } else if (::unlinkat(parent.get(), s.name.c_str(), 0) != 0) {
    first = errno;
  }
  if (first != 0) return first;
  // An entry of a trash's files/ takes its description with it.
  const size_t slash = s.parent.rfind('/');
  // Compares the parent's last component only, so the parent "/x/Trash/files" leads to
  // "/x/Trash/info".
  if (slash != std::string::npos && s.parent.compare(slash + 1, std::string::npos, "files") == 0) {
    Fd info = openDirNoLinks(s.parent.substr(0, slash) + "/info", O_PATH);
    // The result is ignored: the item itself is gone, and a folder merely named "files" may have
    // no such description beside it.
    if (info.ok()) ::unlinkat(info.get(), (s.name + ".trashinfo").c_str(), 0);
  }
  return 0;
}

}  // namespace TrashCan
