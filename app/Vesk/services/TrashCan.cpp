#include "services/TrashCan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QByteArray>
#include "platform/places.h"
#include "services/FileWalk.h"
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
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

// Whether the entry `name` under `dirFd`, just renamed there, is the one
// listed. The rename itself changed its change time: device and inode, and a
// birth time where there is one, decide.
bool arrivedAs(int dirFd, const std::string& name, const Identity& expected) {
  struct statx sx {};
  return ::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) == 0 &&
         sx.stx_ino == expected.ino && makedev(sx.stx_dev_major, sx.stx_dev_minor) == expected.dev &&
         ((sx.stx_mask & STATX_BTIME) == 0 || !expected.born || birthOf(sx) == *expected.born);
}

// The octal escapes of a mount point in /proc/self/mountinfo (space, tab,
// line feed, backslash) turned back into bytes.
std::string unescapeMountPoint(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos) {
      out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

bool holdsMount(const std::string& folder) {
  // The kernel's own list of this process's mounts; a /proc file reports no
  // size, so the read is bounded by the limit alone.
  const FileWalk::Read table =
      FileWalk::readSmall("/proc/" + std::to_string(::getpid()) + "/mountinfo", 16 * 1024 * 1024);
  if (table.error != 0) return false;
  std::string below = folder;
  while (below.size() > 1 && below.back() == '/') below.pop_back();
  below += below == "/" ? "" : "/";
  size_t at = 0;
  while (at < table.bytes.size()) {
    size_t end = table.bytes.find('\n', at);
    if (end == std::string::npos) end = table.bytes.size();
    const std::string line = table.bytes.substr(at, end - at);
    at = end + 1;
    // Fields: id, parent id, major:minor, root, mount point, ...
    size_t start = 0;
    for (int i = 0; i < 4 && start != std::string::npos; ++i) {
      start = line.find(' ', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) continue;
    const size_t stop = line.find(' ', start);
    const std::string point =
        unescapeMountPoint(line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
    if (point.size() > below.size() && point.compare(0, below.size(), below) == 0) return true;
  }
  return false;
}

namespace {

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
  // Below the home folder (which may itself lie behind a link of the
  // system's own, resolved), the trash and every folder holding it are made
  // and entered by descriptor, never through a link: a linked ~/.local
  // would have the trash made, and entries moved, wherever it points.
  std::string home = vesk::platform::Places::system().home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  Fd fd;
  if (home.size() > 1 && homeTrash.size() > home.size() + 1 && homeTrash.compare(0, home.size() + 1, home + "/") == 0) {
    fd = FileWalk::makeFolders(home, homeTrash.substr(home.size() + 1), t.dir, O_PATH);
  } else {
    // Elsewhere (a data home set apart): the folder holding the trash is
    // resolved; the trash itself, and files/ and info/ in it, may not be a
    // link.
    if (const int e = mkdirs(homeTrash)) return e;
    std::string holder, name;
    if (!FileWalk::splitPath(homeTrash, holder, name)) return EINVAL;
    fd = FileWalk::openBelow(holder, name, t.dir, O_PATH);
  }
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

// One removal: the file system it stays on, its first error, and how many
// entries it has removed so far.
struct Removal {
  uint64_t dev = 0;
  int first = 0;
  uint64_t removed = 0;
  const std::function<void(uint64_t)>* progress = nullptr;

  void fail(int e) {
    if (first == 0) first = e;
  }
  void count() {
    ++removed;
    if (progress != nullptr && *progress) (*progress)(removed);
  }
};

void removeChildren(int dirFd, Removal& r);

void removeEntry(int dirFd, const char* name, unsigned char type, Removal& r) {
  bool isDir = type == DT_DIR;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) r.fail(errno);
      return;
    }
    isDir = S_ISDIR(st.st_mode);
  }
  if (!isDir) {
    if (::unlinkat(dirFd, name, 0) == 0) {
      r.count();
    } else if (errno != ENOENT) {
      // A file with something mounted over it is busy: nothing of the mount
      // is touched.
      r.fail(errno == EBUSY ? kHoldsMount : errno);
    }
    return;
  }
  Fd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child.ok()) {
    if (errno != ENOENT) r.fail(errno);
    return;
  }
  // Never into another file system: a folder on another device, or the
  // root of a mount, stays as it is (as `rm --one-file-system`).
  uint64_t dev = 0;
  bool mountRoot = false;
  if (!FileWalk::mountStatus(child.get(), dev, mountRoot)) {
    r.fail(errno);
    return;
  }
  if (dev != r.dev || mountRoot) {
    r.fail(kHoldsMount);
    return;
  }
  removeChildren(child.get(), r);
  child.reset();
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) {
    r.count();
  } else if (errno != ENOENT) {
    r.fail(errno);
  }
}

// Empties an opened folder; goes on after a failure and keeps the first.
void removeChildren(int dirFd, Removal& r) {
  const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dupFd < 0) return r.fail(errno);
  DIR* dir = ::fdopendir(dupFd);
  if (dir == nullptr) {
    r.fail(errno);
    ::close(dupFd);
    return;
  }
  while (true) {
    errno = 0;
    const struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) r.fail(errno);
      break;
    }
    const char* n = ent->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    removeEntry(dirFd, n, ent->d_type, r);
  }
  ::closedir(dir);
}

// A fresh folder of ours under `dirFd` (0700, a new random name, made here:
// never one that already existed), opened without following a link.
int makeAsideFolder(int dirFd, std::string& name, Fd& out) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) return errno;
    char buf[40];
    std::snprintf(buf, sizeof buf, ".vesk-removing-%016llx", static_cast<unsigned long long>(bits));
    if (::mkdirat(dirFd, buf, 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    name = buf;
    out = FileWalk::openChildFolder(dirFd, name, O_PATH);
    return out.ok() ? 0 : errno;
  }
  return EEXIST;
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
  // Emptying the Trash later would reach into whatever is mounted below a
  // folder: such a folder stays where it is.
  if (S_ISDIR(st.st_mode) && holdsMount(join(s.parent, s.name))) return {kHoldsMount, {}};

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
    // arrived must be what was listed, else it goes back where it was. The
    // listed identity decides, not the status read before the check: a swap
    // can land between the two.
    if (!arrivedAs(t.files.get(), candidate, *expected)) {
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

Removed removeForGood(const std::string& path, const std::optional<Identity>& expected,
                      const std::function<void(uint64_t removed)>& progress) {
  if (!expected) return {kNoIdentity, {}};
  std::string folder, name;
  if (!FileWalk::splitPath(path, folder, name)) return {EINVAL, {}};
  // No link anywhere on the way: a Trash entry's path is given as listed,
  // and a files/ folder that became a link must not lead the removal into
  // its target.
  Fd parent = openDirNoLinks(folder, O_PATH);
  if (!parent.ok()) return {errno, {}};
  // An entry of a trash's files/: the trash must be whole (files/ and
  // info/ real folders), and its description goes with it.
  Fd info, trash;
  std::string trashDir, filesName;
  const bool inTrash = FileWalk::splitPath(folder, trashDir, filesName) && filesName == "files";
  if (inTrash) {
    trash = openDirNoLinks(trashDir, O_PATH);
    if (!trash.ok()) return {errno, {}};
    Fd files = FileWalk::openChildFolder(trash.get(), "files", O_PATH);
    if (!files.ok()) return {errno, {}};
    struct stat a, b;
    if (::fstat(files.get(), &a) != 0 || ::fstat(parent.get(), &b) != 0) return {errno, {}};
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return {kReplaced, {}};
    info = FileWalk::openChildFolder(trash.get(), "info", O_PATH);
    if (!info.ok() && errno != ENOENT) return {errno, {}};
  }
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, {}};
  if (!isRecorded(parent.get(), name, *expected)) return {kReplaced, {}};

  // Out of reach first: the entry is renamed into a fresh folder of ours
  // (inside the trash, beside files/), where no other process names it, and
  // only what arrived there is checked and removed. A concurrent exchange of
  // the name with a sibling or any other file moves that one in instead: it
  // is not the listed entry and goes back.
  const int holder = inTrash ? trash.get() : parent.get();
  std::string asideName;
  Fd aside;
  if (const int e = makeAsideFolder(holder, asideName, aside)) return {e, {}};
  const std::string asidePath = join(inTrash ? trashDir : folder, asideName);
  constexpr const char* kEntry = "entry";
  if (::renameat2(parent.get(), name.c_str(), aside.get(), kEntry, RENAME_NOREPLACE) != 0) {
    const int e = errno;
    ::unlinkat(holder, asideName.c_str(), AT_REMOVEDIR);
    return {e, {}};
  }
  // Puts what lies aside back under its name; false when the name is
  // taken again (it then stays aside, where nothing deletes it).
  auto putBack = [&] {
    if (::renameat2(aside.get(), kEntry, parent.get(), name.c_str(), RENAME_NOREPLACE) != 0) return false;
    ::unlinkat(holder, asideName.c_str(), AT_REMOVEDIR);
    return true;
  };
  if (!arrivedAs(aside.get(), kEntry, *expected)) {
    if (putBack()) return {kReplaced, {}};
    return {kReplacedKeptAside, asidePath + "/" + kEntry};
  }
  Removal r;
  r.dev = static_cast<uint64_t>(st.st_dev);
  r.progress = &progress;
  if (S_ISDIR(st.st_mode)) {
    Fd dir(::openat(aside.get(), kEntry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    uint64_t dev = 0;
    bool mountRoot = false;
    if (!dir.ok() || !FileWalk::mountStatus(dir.get(), dev, mountRoot)) {
      r.fail(errno);
    } else if (dev != r.dev || mountRoot) {
      r.fail(kHoldsMount);
    } else {
      removeChildren(dir.get(), r);
      dir.reset();
      if (r.first == 0 && ::unlinkat(aside.get(), kEntry, AT_REMOVEDIR) != 0) r.fail(errno);
    }
  } else if (::unlinkat(aside.get(), kEntry, 0) != 0) {
    r.fail(errno == EBUSY ? kHoldsMount : errno);
  }
  if (r.first != 0) {
    // What could not be removed stays in the Trash under its own name.
    if (putBack()) return {r.first, {}};
    return {r.first, asidePath + "/" + kEntry};
  }
  ::unlinkat(holder, asideName.c_str(), AT_REMOVEDIR);
  if (info.ok()) ::unlinkat(info.get(), (name + ".trashinfo").c_str(), 0);
  return {0, {}};
}

int removeForGood(const std::string& path, const std::optional<Identity>& expected) {
  return removeForGood(path, expected, {}).error;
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
