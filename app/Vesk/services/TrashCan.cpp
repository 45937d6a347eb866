#include "services/TrashCan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QByteArray>
#include "services/FileWalk.h"
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace TrashCan {
namespace {

using FileWalk::Fd;

Fd openDirNoLinks(const std::string& path, int flags) { return FileWalk::openFolder(path, flags); }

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

// The entry `name` under `dirFd` against the identity recorded when it was
// listed (birth stamp included when both have one).
bool isRecorded(int dirFd, const std::string& name, const Identity& id) {
  const std::optional<FileWalk::Status> now = FileWalk::statusAt(dirFd, name);
  return now && FileWalk::sameFile(id, now->identity);
}

uint64_t birthOf(const struct statx& sx) {
  return static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
}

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

int openSubfolders(int trashFd, OpenTrash& t) {
  for (const char* sub : {"files", "info"}) {
    if (::mkdirat(trashFd, sub, 0700) != 0 && errno != EEXIST) return errno;
    Fd fd = FileWalk::openChildFolder(trashFd, sub, O_PATH);
    if (!fd.ok()) return errno;
    (sub[0] == 'f' ? t.files : t.info) = std::move(fd);
  }
  return 0;
}

// The user's own trash, when it lies on `dev`.
int openHomeTrash(const std::string& homeTrash, dev_t dev, OpenTrash& t, bool& onDevice) {
  onDevice = false;
  if (const int e = mkdirs(homeTrash)) return e;
  // The folder holding the trash may lie behind a link of the system's own
  // (resolved); the trash itself, and files/ and info/ in it, may not: a
  // trash that is a link would move things into the person's own folders.
  std::string holder, name;
  if (!FileWalk::splitPath(homeTrash, holder, name)) return EINVAL;
  Fd fd = FileWalk::openBelow(holder, name, t.dir, O_PATH);
  if (!fd.ok()) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (st.st_dev != dev) return 0;
  onDevice = true;
  return openSubfolders(fd.get(), t);
}

// A folder of ours under `dirFd`: made 0700 when missing, opened without
// following a link, owned by this user.
int openOwnFolder(int dirFd, const std::string& name, Fd& out) {
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  out = FileWalk::openChildFolder(dirFd, name, O_PATH);
  if (!out.ok()) return errno;
  struct stat st;
  if (::fstat(out.get(), &st) != 0) return errno;
  // Someone else's folder under our name is not our trash.
  if (st.st_uid != ::getuid()) return EACCES;
  return 0;
}

// The top-dir trash of the file system that holds `parent` (device `dev`),
// below the highest folder above it still on that device: the shared
// "$topdir/.Trash/$uid" when "$topdir/.Trash" is a real folder with the
// sticky bit, else "$topdir/.Trash-$uid".
int openTopdirTrash(const std::string& parent, dev_t dev, OpenTrash& t) {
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
  const std::string uid = std::to_string(::getuid());
  Fd fd;
  std::string name;
  struct stat shared;
  if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0 && shared.st_dev == dev) {
    Fd sharedFd = FileWalk::openChildFolder(topFd.get(), ".Trash", O_PATH);
    if (sharedFd.ok() && openOwnFolder(sharedFd.get(), uid, fd) == 0) name = ".Trash/" + uid;
  }
  if (name.empty()) {
    name = ".Trash-" + uid;
    if (const int e = openOwnFolder(topFd.get(), name, fd)) return e;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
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
  constexpr size_t kMax = NAME_MAX - 10;  // strlen(".trashinfo")
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

int removeChildren(int dirFd);

int removeEntry(int dirFd, const char* name, unsigned char type) {
  bool isDir = type == DT_DIR;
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
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

// Empties an opened folder; goes on after a failure and answers the first.
int removeChildren(int dirFd) {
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

std::string encodePath(const std::string& path) {
  // Bytes, not text: a name that is not valid UTF-8 keeps its exact bytes.
  return QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

std::string collisionName(const std::string& name, int n, bool isDirectory) {
  const std::string suffix = " " + std::to_string(n);
  const size_t dot = isDirectory ? std::string::npos : name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

Moved moveToTrash(const std::string& path, const std::optional<Identity>& expected, const std::string& homeTrash) {
  if (!expected) return {kNoIdentity, {}};
  Split s;
  if (const int e = splitResolved(path, s)) return {e, {}};
  Fd parent = openDirNoLinks(s.parent, O_PATH);
  if (!parent.ok()) return {errno, {}};
  struct stat st;
  if (::fstatat(parent.get(), s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, {}};
  if (!isRecorded(parent.get(), s.name, *expected)) return {kReplaced, {}};

  OpenTrash t;
  bool onDevice = false;
  int e = openHomeTrash(homeTrash, st.st_dev, t, onDevice);
  if (e == 0 && !onDevice) {
    t = OpenTrash{};
    e = openTopdirTrash(s.parent, st.st_dev, t);
  }
  if (e != 0) return {e, {}};
  // The trash itself, or a folder holding it, is never put into the trash.
  if (t.dir == join(s.parent, s.name) || t.dir.rfind(join(s.parent, s.name) + "/", 0) == 0) return {EINVAL, {}};

  const std::string original = join(s.parent, s.name);
  std::string recorded = original;
  if (!t.topdir.empty()) recorded = t.topdir == "/" ? original.substr(1) : original.substr(t.topdir.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

  const std::string base = fitName(s.name);
  const bool isDir = S_ISDIR(st.st_mode);
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = n == 1 ? base : collisionName(base, n, isDir);
    if (candidate.size() + 10 > NAME_MAX) candidate = collisionName(fitName(base.substr(0, base.size() / 2)), n, isDir);
    const std::string infoName = candidate + ".trashinfo";
    Fd infoFd(::openat(t.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!infoFd.ok()) {
      if (errno == EEXIST) continue;
      return {errno, {}};
    }
    const bool written = writeAll(infoFd.get(), info);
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
      if (renameError == EEXIST) continue;
      return {renameError, {}};
    }
    // The name may have been swapped between the check and the rename: what
    // arrived must be what was listed, else it goes back where it was. (The
    // rename itself changed the change time: device and inode, and a birth
    // time where there is one, decide here.) The listed identity decides, not
    // the status read before the check: a swap can land between the two.
    struct statx moved {};
    const bool arrived =
        ::statx(t.files.get(), candidate.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &moved) == 0 &&
        moved.stx_ino == expected->ino && makedev(moved.stx_dev_major, moved.stx_dev_minor) == expected->dev &&
        ((moved.stx_mask & STATX_BTIME) == 0 || !expected->born || birthOf(moved) == *expected->born);
    if (!arrived) {
      if (::renameat2(t.files.get(), candidate.c_str(), parent.get(), s.name.c_str(), RENAME_NOREPLACE) == 0) {
        ::unlinkat(t.info.get(), infoName.c_str(), 0);
        return {kReplaced, {}};
      }
      // The swapped-in entry cannot go back (its old name is taken again):
      // it stays in the Trash with its description, so it can be restored.
      return {kReplacedKeptInTrash, join(t.dir, "files/" + candidate)};
    }
    return {0, join(t.dir, "files/" + candidate)};
  }
  return {EEXIST, {}};
}

int removeForGood(const std::string& path, const std::optional<Identity>& expected) {
  if (!expected) return kNoIdentity;
  std::string folder, name;
  if (!FileWalk::splitPath(path, folder, name)) return EINVAL;
  // No link anywhere on the way: a Trash entry's path is given as listed,
  // and a files/ folder that became a link must not lead the removal into
  // its target.
  Fd parent = openDirNoLinks(folder, O_PATH);
  if (!parent.ok()) return errno;
  // An entry of a trash's files/: the trash must be whole (files/ and
  // info/ real folders), and its description goes with it.
  Fd info;
  std::string trashDir, filesName;
  const bool inTrash = FileWalk::splitPath(folder, trashDir, filesName) && filesName == "files";
  if (inTrash) {
    Fd trash = openDirNoLinks(trashDir, O_PATH);
    if (!trash.ok()) return errno;
    Fd files = FileWalk::openChildFolder(trash.get(), "files", O_PATH);
    if (!files.ok()) return errno;
    struct stat a, b;
    if (::fstat(files.get(), &a) != 0 || ::fstat(parent.get(), &b) != 0) return errno;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return kReplaced;
    info = FileWalk::openChildFolder(trash.get(), "info", O_PATH);
    if (!info.ok() && errno != ENOENT) return errno;
  }
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!isRecorded(parent.get(), name, *expected)) return kReplaced;
  int first = 0;
  if (S_ISDIR(st.st_mode)) {
    Fd dir(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) return errno;
    struct stat opened;
    if (::fstat(dir.get(), &opened) != 0) return errno;
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return kReplaced;
    first = removeChildren(dir.get());
    dir.reset();
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && first == 0) first = errno;
  } else if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
    first = errno;
  }
  if (first != 0) return first;
  if (info.ok()) ::unlinkat(info.get(), (name + ".trashinfo").c_str(), 0);
  return 0;
}

bool forgetDescription(const std::string& entryPath) {
  std::string folder, name, trashDir, filesName;
  if (!FileWalk::splitPath(entryPath, folder, name) || !FileWalk::splitPath(folder, trashDir, filesName) ||
      filesName != "files") {
    return false;
  }
  Fd trash = openDirNoLinks(trashDir, O_PATH);
  if (!trash.ok()) return false;
  Fd files = FileWalk::openChildFolder(trash.get(), "files", O_PATH);
  Fd info = FileWalk::openChildFolder(trash.get(), "info", O_PATH);
  if (!files.ok() || !info.ok()) return false;
  // Only once the entry itself is gone: a description never leaves an entry
  // that can still be restored.
  struct stat st;
  if (::fstatat(files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::unlinkat(info.get(), (name + ".trashinfo").c_str(), 0) == 0;
}

}  // namespace TrashCan
