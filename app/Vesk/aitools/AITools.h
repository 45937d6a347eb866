// AITools: what seven AI coding and chat tools keep in the home folder, and
// the few things Vesk does with it: measure caches, sessions and models,
// find old sessions and SQLite databases, tell whether a tool's application
// runs, and compact one database in place.
//
// Stateless: every call builds the tool table afresh from what exists on
// disk under the current home folder (the platform's home). The table keeps
// the tools' macOS places; the dot-folder rows are their Linux places too.
// Nothing throws; every failure reduces to absence, and only a compaction
// reports an error, as text.
// Thread safety: no shared state; every function blocks on the file system
// (or SQLite) and may run on any thread, so callers keep them off the GUI
// thread.
#ifndef VESK_APP_AITOOLS_AITOOLS_H_
#define VESK_APP_AITOOLS_AITOOLS_H_

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "services/EngineRecords.h"

namespace AITools {

struct Tool {
  QString id;  // identity
  QString name;
  bool installed = false;
  QStringList cachePaths;  // absolute, as are the lists below
  QStringList sessionPaths;
  QStringList modelPaths;
  QStringList bundleIds;  // desktop file ids
  QStringList dataRoots;  // where the tool's databases are searched
};

// No equality: every assignment of the reports is news.
struct Report {
  Tool tool;
  quint64 cacheBytes = 0;  // allocated bytes, as the size walk counts them
  quint64 sessionBytes = 0;
  quint64 modelBytes = 0;
  int sessionCount = 0;  // entries directly inside the session folders
  bool readable = false;
  quint64 total() const { return cacheBytes + sessionBytes + modelBytes; }
};

// A stale session: one file, or one whole store (a folder holding a SQLite
// or LevelDB database), which is only ever cleaned as a unit because moving
// some of a live store's files out corrupts it.
struct SessionFile {
  QString path;        // absolute, as text to show
  QDateTime modified;  // for a store: its newest entry's date
  quint64 bytes = 0;   // for a store: the sum of its files' sizes
  std::string raw;     // the path's own bytes: what is moved
  Identity identity;   // as listed: only that very file or store is moved
};

struct Database {
  QString path;  // absolute
  quint64 bytes = 0;
};

struct Compaction {
  bool ok = false;
  quint64 before = 0;  // the main file's size; -wal and -shm are not counted
  quint64 after = 0;
  QString message;  // empty on success
};

// The databases a compaction row considers, and the files a database search
// passes over.
inline constexpr int kDatabaseLimit = 20;
inline constexpr quint64 kSmallestDatabase = 65536;  // bytes; this size itself is too small
inline constexpr int kDatabaseDepth = 4;             // path pieces below a data root
// How long a compaction waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 3000;

// The listed tools (those whose root exists under `home`), in table order.
QList<Tool> tools(const QString& home);
// Reports of the tools that hold data or are installed, largest total
// first (equal totals keep table order). Each path is measured by the size
// walk within `budgetPerPath` seconds.
QList<Report> scan(double budgetPerPath);
// Regular files over kSmallestDatabase bytes named *.vscdb, *.db or
// *.sqlite (any letter case) at most kDatabaseDepth pieces below the tool's
// data roots; the first `limit` found, largest first.
QList<Database> databases(const QString& toolId, int limit);
// Session files and stores last changed more than `olderThan` days ago, at
// most `limit` of them, oldest first. The walk starts from each session
// folder opened with no link on its way below the home folder (a session
// folder that is a link is not listed) and records each one's identity.
QList<SessionFile> staleSessions(const QString& toolId, int olderThan, int limit);
// Whether a listed session is still what was listed and still stale: the
// same identity, and neither it nor (for a store) anything in it changed
// within `olderThan` days. A session resumed since the list was shown fails.
bool stillStale(const SessionFile& session, int olderThan);
// A cache path as it is now, with its identity (nothing when it is missing
// or its folder lies behind a link below the home folder).
std::optional<Identity> listedIdentity(const QString& path);
// True when a running application's desktop entry is one of the tool's.
bool isRunning(const QString& toolId);
// Checkpoints the write-ahead log and rebuilds the database in place. Never
// creates a file and never follows a link at the path itself.
Compaction compact(const QString& path);

// "app known X": X.desktop in applications/ of a data folder.
bool applicationKnown(const QString& bundleId);

}  // namespace AITools

#endif  // VESK_APP_AITOOLS_AITOOLS_H_
