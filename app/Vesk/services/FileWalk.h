// FileWalk: the one way Vesk lists what it may later move or delete, and
// reads the small files a user (or a stick) can plant among them.
//
// A listing starts from a root folder opened with openat2 and
// RESOLVE_NO_SYMLINKS (O_DIRECTORY | O_NOFOLLOW): a symbolic link anywhere
// on the root's path fails the open with ELOOP instead of leading
// elsewhere. Every child is reached relative to its parent's descriptor,
// never through a path string, and never through a link. Each entry keeps
// its raw path bytes (names need not be UTF-8; turn them into text only to
// show them) and the identity it had when it was listed: device, inode and
// birth time (change time where the file system keeps no birth time), so
// that a file made later under a freed inode number does not pass for it.
//
// Small files are read without following a link, opened non-blocking (a
// FIFO or a device planted under a expected name never stalls the reader),
// checked regular with fstat and read to a size limit.
//
// Everything here blocks on the file system: never call it on the GUI
// thread. No shared state; any thread.
#ifndef VESK_APP_SERVICES_FILEWALK_H_
#define VESK_APP_SERVICES_FILEWALK_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"

namespace FileWalk {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  bool ok() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  void reset();

 private:
  int m_fd = -1;
};

// Opens the absolute folder `path` refusing a symbolic link anywhere on the
// way (errno ELOOP, or ENOTDIR for a link at the end). `flags` adds to
// O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC (O_RDONLY to list, O_PATH to act
// under it). On a kernel without openat2 the same is done one component at a
// time.
Fd openFolder(const std::string& path, int flags = O_RDONLY);

// A listing root below a base folder the person chose or the system made
// (the home folder, an XDG folder), which may itself lie behind a link (as
// /home does on some systems): the base is resolved once, and `below` (a
// relative path, "" for the base itself) is then opened with no link on its
// way. `path` receives the root's path as opened.
Fd openBelow(const std::string& base, const std::string& below, std::string& path, int flags = O_RDONLY);

// The folder `below` (a relative path) under `base` as openBelow opens it,
// each missing folder on the way made (0700) and each one entered by
// descriptor, never through a link: a link on the way fails with ELOOP or
// ENOTDIR and nothing is made behind it.
Fd makeFolders(const std::string& base, const std::string& below, std::string& path, int flags = O_PATH);

// The child folder `name` of the open folder `dirFd`, never through a link.
Fd openChildFolder(int dirFd, const std::string& name, int flags = O_RDONLY);

// What a listing records of a file: the status of `name` relative to
// `dirFd` without following a link (statx; the birth time when the file
// system keeps one, else the change time, goes into `born`).
struct Status {
  Identity identity;
  mode_t mode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // since 1970
  uint64_t allocated = 0;  // blocks × 512
  uint64_t links = 1;
  bool mountRoot = false;  // the root of a mount (a bind mount of the same device too)
  bool isDir() const { return S_ISDIR(mode); }
  bool isRegular() const { return S_ISREG(mode); }
  bool isLink() const { return S_ISLNK(mode); }
};
// Nothing when the entry cannot be read (errno set).
std::optional<Status> statusAt(int dirFd, const std::string& name);
// The same for an open file (`name` empty: AT_EMPTY_PATH).
std::optional<Status> statusOf(int fd);

// The status of `path` as it is now, its folder opened as openBelow(base,
// …) when `path` lies below `base`, else with openFolder: the way to list
// one known path. Nothing when it cannot be read.
std::optional<Status> statusNow(const std::string& path, const std::string& base = {});

// The device of the open file `fd`, and whether it is the root of a mount
// (a bind mount of the same file system keeps the device: only this flag
// tells it). False when its status cannot be read (errno set).
bool mountStatus(int fd, uint64_t& dev, bool& mountRoot);

// Whether the file now found is the one recorded: the same device and
// inode, and the same birth stamp when both carry one.
bool sameFile(const Identity& recorded, const Identity& now);

// One entry of a listed folder.
struct Entry {
  std::string name;  // raw bytes
  std::string path;  // the folder's path, "/", the name: raw bytes
  Status status;
};

// The entries of the open folder `dirFd` at `folderPath`, in listing order,
// "." and ".." left out, at most `limit`; an entry whose status cannot be
// read is left out. Answers 0 or the errno of a failed listing.
int list(int dirFd, const std::string& folderPath, std::vector<Entry>& out, size_t limit = SIZE_MAX);

// openFolder(folder) then list(); ENOENT when the folder does not exist,
// ELOOP / ENOTDIR when a link is on its way.
int list(const std::string& folder, std::vector<Entry>& out, size_t limit = SIZE_MAX);
// openBelow(base, below) then list().
int listBelow(const std::string& base, const std::string& below, std::vector<Entry>& out, size_t limit = SIZE_MAX);

// A small file's bytes.
struct Read {
  int error = 0;  // 0, an errno, kNotRegular or kTooLarge
  std::string bytes;
};
inline constexpr int kNotRegular = -2;  // a FIFO, socket, device, folder or link
inline constexpr int kTooLarge = -3;    // larger than the limit: nothing read

// Reads `name` under the open folder `dirFd`: opened O_NONBLOCK | O_NOFOLLOW
// (a link is refused, a FIFO does not wait for a writer), checked regular
// with fstat, at most `limit` bytes.
Read readSmall(int dirFd, const std::string& name, size_t limit);
// The same for an absolute path: its folder is opened with openFolder, so a
// link anywhere on the way is refused too.
Read readSmall(const std::string& path, size_t limit);

// The folder part and the last name of an absolute path ("/" for a name in
// the root folder); false for a relative path, "/" itself, or a last name
// of "." or "..". Trailing slashes are dropped.
bool splitPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace FileWalk

#endif  // VESK_APP_SERVICES_FILEWALK_H_
