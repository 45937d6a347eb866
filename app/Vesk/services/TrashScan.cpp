#include "services/TrashScan.h"

#include <QUrl>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "L10n.h"
#include "TextFormat.h"
#include "platform/places.h"
#include "services/FileWalk.h"

namespace TrashScan {
namespace {

constexpr size_t kEntriesPerPlace = 200;
constexpr size_t kTrashInfoLimit = 64 * 1024;

const QString kTrashLabel = QStringLiteral("废纸篓");

bool isDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Whether the open folder `fd` lies on `dev` and is not the root of a mount.
bool sameFileSystem(int fd, dev_t dev) {
  uint64_t at = 0;
  bool mountRoot = false;
  return FileWalk::mountStatus(fd, at, mountRoot) && at == static_cast<uint64_t>(dev) && !mountRoot;
}

// Adds the logical sizes below the open folder `fd` (taken over) to `total`,
// every level to its end, on the file system `dev` only (as `du -x`: what is
// mounted below is not what removing the entry frees).
void walk(int fd, dev_t dev, uint64_t& total, uint64_t& entries) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (dirent* d = ::readdir(dir)) {
    if (isDot(d->d_name)) continue;
    ++entries;
    struct stat st;
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(::dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      if (sameFileSystem(child, dev)) {
        walk(child, dev, total, entries);
      } else {
        ::close(child);
      }
    } else {
      total += st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
  }
  ::closedir(dir);
}

std::string parentOf(const std::string& p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool isLinkError(int err) { return err == ELOOP || err == ENOTDIR; }

// The home trash "<data home>/Trash/files" with the data home resolved (it
// may lie behind a link of the system, such as /home on some systems); the
// trash below it is then opened without links.
std::string resolvedHomeTrash(const std::string& files) {
  const std::string trash = parentOf(files);
  const std::string holder = parentOf(trash);
  char* real = ::realpath(holder.c_str(), nullptr);
  if (real == nullptr) return files;
  std::string out(real);
  std::free(real);
  return (out == "/" ? std::string() : out) + files.substr(holder.size());
}

}  // namespace

std::vector<Place> places(const vesk::platform::Places& places) {
  std::vector<Place> out{{resolvedHomeTrash(places.trashFiles()), kTrashLabel}};
  for (const std::string& files : places.topTrashDirs()) {
    if (files != out.front().files) out.push_back({files, kTrashLabel});
  }
  return out;
}

QString issueReason(int err) {
  if (err == EPERM || err == EACCES) {
    return L10n::t(QStringLiteral("系统未授予「完全磁盘访问权限」，读不到废纸篓内容"));
  }
  if (isLinkError(err)) return QString::fromUtf8(kLinkedTrash);
  return kit::fillFormat(L10n::t(QStringLiteral("无法读取废纸篓：%@")), {QString::fromLocal8Bit(std::strerror(err))});
}

Measure measureAt(int dirFd, const std::string& name) {
  Measure m;
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return m;
  m.entries = 1;
  if (!S_ISDIR(st.st_mode)) {
    m.bytes = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return m;
  }
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return m;
  if (!sameFileSystem(fd, st.st_dev)) {
    ::close(fd);
    return m;
  }
  walk(fd, st.st_dev, m.bytes, m.entries);
  return m;
}

uint64_t dirSizeAt(int dirFd, const std::string& name) { return measureAt(dirFd, name).bytes; }

uint64_t dirSize(const std::string& path) {
  std::string folder, name;
  if (!FileWalk::splitPath(path, folder, name)) return 0;
  FileWalk::Fd dir = FileWalk::openFolder(folder, O_PATH);
  return dir.ok() ? dirSizeAt(dir.get(), name) : 0;
}

std::optional<QString> originalPath(const QByteArray& trashInfo, const QString& topDir) {
  bool inGroup = false;
  for (const QByteArray& raw : trashInfo.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup || !line.startsWith("Path=")) continue;
    const QString path = QUrl::fromPercentEncoding(line.mid(5));
    if (path.isEmpty()) return std::nullopt;
    if (path.startsWith(QLatin1Char('/'))) return path;
    return (topDir == QLatin1String("/") ? QString() : topDir) + QLatin1Char('/') + path;
  }
  return std::nullopt;
}

Result scan(const std::vector<Place>& places) {
  Result result;
  std::vector<QString> issues;
  for (const Place& place : places) {
    const std::string trashDir = parentOf(place.files);
    // The trash folder, files/ and info/: each a real folder, or the place
    // is not read at all.
    FileWalk::Fd trash = FileWalk::openFolder(trashDir, O_PATH);
    FileWalk::Fd files, info;
    int error = trash.ok() ? 0 : errno;
    if (error == 0) {
      files = FileWalk::openChildFolder(trash.get(), "files");
      if (!files.ok()) error = errno;
    }
    if (error == 0) {
      info = FileWalk::openChildFolder(trash.get(), "info", O_PATH);
      if (!info.ok() && errno != ENOENT) error = errno;
    }
    if (error != 0) {
      if (error != ENOENT) issues.push_back(issueReason(error));
      continue;
    }
    std::vector<FileWalk::Entry> entries;
    if (const int e = FileWalk::list(files.get(), place.files, entries, kEntriesPerPlace); e != 0) {
      issues.push_back(issueReason(e));
    }
    const QString topDir = QString::fromStdString(parentOf(trashDir));
    for (const FileWalk::Entry& entry : entries) {
      ScanItem item;
      item.path = entry.path;
      // Recorded so that deleting the entry for good later acts only on this
      // very file, not on something restored and replaced under its name.
      item.identity = entry.status.identity;
      if (entry.status.isDir()) {
        const Measure m = measureAt(files.get(), entry.name);
        item.bytes = m.bytes;
        item.entries = m.entries;
      } else {
        item.bytes = entry.status.size;
        item.entries = 1;
      }
      item.kind = "trash";
      item.root = TargetRoot::user;
      item.risk = RiskLevel::safe;
      item.note = place.label.toStdString();
      if (info.ok()) {
        const FileWalk::Read text = FileWalk::readSmall(info.get(), entry.name + ".trashinfo", kTrashInfoLimit);
        // The home trash records absolute paths; a top-directory trash may
        // record them relative to its mount.
        if (text.error == 0) {
          if (auto original = originalPath(QByteArray::fromStdString(text.bytes), topDir)) {
            result.originalPaths.emplace(item.path, *original);
          }
        }
      }
      result.items.push_back(std::move(item));
    }
  }
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
  if (!issues.empty()) result.issue = issues.front();
  return result;
}

}  // namespace TrashScan
