// TrashScan: what lies in the user's trash folders, measured, for the Trash
// category of the clean results (deleted for good by the clean run).
//
// Read in order: the home trash, then the trash at the top of each other
// mounted file system. At most 200 entries per folder are measured, each
// one whole (what lies below a mount point inside it is not counted: the
// removal never enters it); sizes are logical lengths. Blocking
// file-system work: call it off the GUI thread.
//
// A trash is read through descriptors (FileWalk) from its folder opened
// without following links: a trash whose folder, files/ or info/ is a link
// is neither listed nor (so) emptied, and the issue says so. Every entry
// carries its raw path and the identity it had when listed; a .trashinfo
// that is not a regular file (a FIFO, a link) is passed over unread.
#ifndef VESK_APP_CLEAN_TRASHSCAN_H_
#define VESK_APP_CLEAN_TRASHSCAN_H_

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/EngineRecords.h"

namespace vesk::platform {
class Places;
}

namespace TrashScan {

struct Place {
  std::string files;  // the trash's "files" folder
  QString label;      // shown as the item's note
};

struct Result {
  std::vector<ScanItem> items;  // largest first, stable
  std::optional<QString> issue; // why the first unreadable folder could not be read
  // Entry path (raw bytes) → where it was trashed from, from its .trashinfo
  // file (only the entries that have a readable one).
  std::map<std::string, QString> originalPaths;
};

// The home trash ("废纸篓"), then each top-directory trash ("废纸篓"). The
// home trash's path is given with the folder that holds it resolved, so
// that the trash itself can then be reached without any link.
std::vector<Place> places(const vesk::platform::Places& places);

// The issue of a trash that is, or lies behind, a symbolic link.
inline constexpr const char* kLinkedTrash = "废纸篓文件夹是符号链接，为安全起见不读取也不清空";

Result scan(const std::vector<Place>& places);

// The reason shown for a folder that could not be listed, by errno:
// a permission refusal (EPERM, EACCES) gets the access text, anything else
// "无法读取废纸篓：" and the system's description.
QString issueReason(int err);

// Logical bytes of a path: a file's (or link's) own length; a folder's
// files, all of them, walked without following links and without leaving
// the folder's file system.
uint64_t dirSize(const std::string& path);
// The same for the entry `name` of the open folder `dirFd`.
uint64_t dirSizeAt(int dirFd, const std::string& name);
// Its bytes and how many files and folders it is, itself included.
struct Measure {
  uint64_t bytes = 0;
  uint64_t entries = 0;
};
Measure measureAt(int dirFd, const std::string& name);

// The original path recorded in a .trashinfo text; relative paths are taken
// from `topDir`. Nothing when the text has none.
std::optional<QString> originalPath(const QByteArray& trashInfo, const QString& topDir);

}  // namespace TrashScan

#endif  // VESK_APP_CLEAN_TRASHSCAN_H_
