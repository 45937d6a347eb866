// OptimizeCatalog: the fixed catalogue of maintenance tasks and the four
// builders of the Trash tasks' path lists.
//
// allTasks() is built once per process, on its first call (any thread, but
// it reads the disk: never the GUI thread; concurrent first calls wait for
// the one build): the ids and the path lists of that moment stay for the
// life of the process. The builders list one folder level through FileWalk
// (a folder that is, or lies behind, a link is not listed), keep the
// listing order, record each entry's identity and never fail: a folder that
// cannot be listed gives nothing, an entry that cannot be read is skipped.
// A property list is read only when it is a regular file within a size
// limit: a FIFO planted under a .plist name is passed over, never waited on.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_
#define VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "optimize/OptimizeTask.h"

namespace OptimizeCatalog {

inline constexpr qint64 kStaleSeconds = 2592000;  // 30 days

const QList<OptimizeTask>& allTasks();

// A fresh catalogue with fresh ids and lists (allTasks() keeps the first).
QList<OptimizeTask> build();

// The folders each builder lists.
QString preferencesFolder();
QString sharedFileListFolder();
QString savedStateFolder();

std::vector<ListedPath> brokenPlists();
std::vector<ListedPath> sharedFileLists();
std::vector<ListedPath> brokenCommandLinkPaths();
std::vector<ListedPath> staleSavedStatePaths(qint64 cutoff);
// The thumbnail cache's size folders (normal, large, x-large, xx-large,
// fail) under the cache folder that exist, as listed; nothing when
// "thumbnails" is missing or a link.
std::vector<ListedPath> thumbnailFolders();

// The same lists as text.
QStringList brokenPlistPaths();
QStringList sharedFileListPaths();
QStringList brokenCommandLinks();
QStringList staleSavedStates();
// The same with the cut-off given (seconds since 1970).
QStringList staleSavedStates(qint64 cutoff);

// A path as it is now, listed from its folder (opened without links): for
// a list made of known paths. Nothing when it cannot be read.
std::optional<ListedPath> listedNow(const std::string& path);

// The largest property list read (bytes); a larger one is not judged.
inline constexpr size_t kPlistLimit = 8 * 1024 * 1024;

// True when the bytes parse as a property list (binary or XML).
bool parsesAsPlist(const QByteArray& bytes);

// The system folders that hold stray command links, in search order
// (/usr/local/bin).
QStringList commandLinkFolders();

// A system location such as "/etc/cron.daily"; in test builds below the
// root set with setTestRoot.
QString systemPath(const QString& path);
#ifdef VESK_TEST_REROOT
void setTestRoot(const QString& root);
#endif

}  // namespace OptimizeCatalog

#endif  // VESK_APP_OPTIMIZE_OPTIMIZECATALOG_H_
