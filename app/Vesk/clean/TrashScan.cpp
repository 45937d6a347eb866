/*
 * Lists the top-level entries of the trash folders and measures each one, changing nothing on
 * disk. places() supplies the labelled folders, and scan() collects the names in one folder,
 * closes it, then builds an item per name with its identity, its size from dirSize() and the
 * former location that originalPath() finds in the entry's .trashinfo record. A folder that can't
 * be read becomes an issue text instead of ending the scan, and the items of all folders are
 * finally sorted together.
 */
#include "clean/TrashScan.h"

#include <QFile>
#include <QUrl>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "L10n.h"
#include "TextFormat.h"
#include "platform/places.h"

namespace TrashScan {
namespace {

constexpr size_t kEntriesPerPlace = 200;
// Entries counted below one trash item, shared by its whole subtree. walk() tests it only on
// entering a folder, so a folder already being read is finished, and a larger tree yields a
// partial size.
constexpr long kChildBudget = 50000;

const QString kTrashLabel = QStringLiteral("废纸篓");

bool isDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Adds the logical sizes below the open folder `fd` (taken over) to `total`.
void walk(int fd, long& budget, uint64_t& total) {
  if (budget <= 0) {
    ::close(fd);
    return;
  }
  // On success the stream owns `fd` and closedir() closes it; on failure it is still ours to
  // close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (dirent* d = ::readdir(dir)) {
    if (isDot(d->d_name)) continue;
    --budget;
    struct stat st;
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The entry may have changed since fstatat(), so O_NOFOLLOW refuses a link that took the
      // folder's place and keeps the walk inside the tree.
      const int child = ::openat(::dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walk(child, budget, total);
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

}  // namespace

std::vector<Place> places(const vesk::platform::Places& places) {
  std::vector<Place> out{{places.trashFiles(), kTrashLabel}};
  for (const std::string& files : places.topTrashDirs()) {
    // The home trash stays first, and a top-directory entry naming the same folder is dropped so
    // its items aren't listed twice.
    if (files != out.front().files) out.push_back({files, kTrashLabel});
  }
  return out;
}

QString issueReason(int err) {
  if (err == EPERM || err == EACCES) {
    return L10n::t(QStringLiteral("系统未授予「完全磁盘访问权限」，读不到废纸篓内容"));
  }
  return kit::fillFormat(L10n::t(QStringLiteral("无法读取废纸篓：%@")), {QString::fromLocal8Bit(std::strerror(err))});
}

uint64_t dirSize(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  long budget = kChildBudget;
  uint64_t total = 0;
  walk(fd, budget, total);
  return total;
}

// Takes the first Path= line inside the [Trash Info] group. With topDir "/mnt/usb",
// "Path=a%20b.txt" gives "/mnt/usb/a b.txt"; a topDir of "/" is emptied first to avoid a double
// slash.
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
    DIR* dir = ::opendir(place.files.c_str());
    if (dir == nullptr) {
      // A trash folder that doesn't exist is simply empty, not an issue.
      if (errno != ENOENT) issues.push_back(issueReason(errno));
      continue;
    }
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
      if (isDot(d->d_name)) continue;
      names.emplace_back(d->d_name);
      // The cap applies in readdir() order, before sizes are known, so the entries kept aren't
      // necessarily the largest.
      if (names.size() == kEntriesPerPlace) break;
    }
    ::closedir(dir);
    // For "/mnt/usb/.Trash-1000/files" trashDir is "/mnt/usb/.Trash-1000" and topDir is
    // "/mnt/usb".
    const std::string trashDir = parentOf(place.files);
    const QString topDir = QString::fromStdString(parentOf(trashDir));
    for (const std::string& name : names) {
      ScanItem item;
      item.path = place.files + "/" + name;
      // Recorded so that deleting the entry for good later acts only on this
      // very file, not on something restored and replaced under its name.
      struct stat st;
      if (::lstat(item.path.c_str(), &st) == 0) {
        item.identity = Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
      }
      item.bytes = dirSize(item.path);
      item.kind = "trash";
      item.root = TargetRoot::user;
      item.risk = RiskLevel::safe;
      item.note = place.label.toStdString();
      QFile info(QString::fromStdString(trashDir + "/info/" + name + ".trashinfo"));
      if (info.open(QIODevice::ReadOnly)) {
        // The home trash records absolute paths; a top-directory trash may
        // record them relative to its mount.
        if (auto original = originalPath(info.read(64 * 1024), topDir)) {
          result.originalPaths.insert(QString::fromStdString(item.path), *original);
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
