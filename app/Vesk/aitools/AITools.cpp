#include "aitools/AITools.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "L10n.h"
#include "TextFormat.h"
#include "services/DiskAnalyzer.h"
#include "platform/desktop_entries.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "services/FileWalk.h"

namespace AITools {
namespace {

// One row of the tool table. Paths starting with "~" are below the home
// folder; the others are absolute.
struct Row {
  const char* id;
  const char* name;
  const char* root;                       // appended to the home path
  std::vector<const char*> installFiles;  // tested in order
  const char* installApp;                 // or nullptr
  std::vector<const char*> caches;        // appended to the root
  std::vector<const char*> sessions;
  std::vector<const char*> models;
  std::vector<const char*> bundleIds;
  std::vector<const char*> dataRoots;  // appended to the root ("" is the root)
};

// Where this platform keeps a desktop application's data when its macOS
// place does not exist (Electron apps use ~/.config/<name> on Linux, laid
// out as on macOS), and how else a tool shows that it is installed: a
// command on PATH (npm, pipx, an install script) or a desktop entry that
// names it (an AppImage's, a package's).
struct LinuxPlaces {
  const char* id;
  std::vector<const char*> roots;
  std::vector<const char*> commands;
  std::vector<const char*> entryNames;
};

const std::vector<LinuxPlaces>& linuxPlaces() {
  static const std::vector<LinuxPlaces> rows = {
      {"claude-code", {}, {"claude"}, {}},
      {"claude-desktop", {"/.config/Claude"}, {"claude-desktop"}, {"Claude"}},
      {"codex", {}, {"codex"}, {}},
      {"cursor", {"/.config/Cursor"}, {"cursor"}, {"Cursor"}},
      {"chatgpt", {}, {}, {"ChatGPT"}},
      {"ollama", {}, {"ollama"}, {"Ollama"}},
      {"lmstudio", {}, {"lms", "lm-studio"}, {"LM Studio"}},
  };
  return rows;
}

const LinuxPlaces* linuxPlacesOf(const char* id) {
  for (const LinuxPlaces& p : linuxPlaces())
    if (std::strcmp(p.id, id) == 0) return &p;
  return nullptr;
}

const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"claude-code", "Claude Code", "/.claude", {"/usr/local/bin/claude", "~/.local/bin/claude"}, nullptr,
       {"/cache", "/shell-snapshots"}, {"/projects"}, {}, {}, {}},
      {"claude-desktop", "Claude", "/Library/Application Support/Claude", {}, "com.anthropic.claudefordesktop",
       {"/Cache", "/GPUCache", "/Code Cache"}, {"/IndexedDB"}, {}, {"com.anthropic.claudefordesktop"}, {""}},
      {"codex", "Codex", "/.codex", {"~/.local/bin/codex", "/opt/homebrew/bin/codex"}, nullptr, {"/cache"},
       {"/sessions"}, {}, {}, {}},
      {"cursor", "Cursor", "/Library/Application Support/Cursor", {}, "com.todesktop.230313mzl4w4u92",
       {"/Cache", "/CachedData", "/GPUCache", "/Code Cache"}, {"/User/workspaceStorage"}, {},
       {"com.todesktop.230313mzl4w4u92"}, {"/User"}},
      {"chatgpt", "ChatGPT", "/Library/Application Support/com.openai.chat", {}, "com.openai.chat",
       {"/Cache", "/GPUCache"}, {"/Local Storage"}, {}, {"com.openai.chat"}, {""}},
      {"ollama", "Ollama", "/.ollama", {"/usr/local/bin/ollama", "/opt/homebrew/bin/ollama"}, nullptr, {}, {},
       {"/models"}, {}, {}},
      {"lmstudio", "LM Studio", "/.lmstudio", {}, "ai.elementlabs.lmstudio", {"/cache"}, {}, {"/models"}, {}, {}},
  };
  return rows;
}

using Nanos = long long;

Nanos nanosOf(const struct timespec& t) { return static_cast<Nanos>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// UTC: converting each date to local time would dominate a large walk.
QDateTime dateOf(Nanos ns) { return QDateTime::fromMSecsSinceEpoch(ns / 1000000, Qt::UTC); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

std::vector<std::string> listNames(const std::string& folder, bool* ok = nullptr) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (ok != nullptr) *ok = dir != nullptr;
  if (dir == nullptr) return out;
  while (dirent* d = ::readdir(dir)) {
    if (!isDot(d->d_name)) out.emplace_back(d->d_name);
  }
  ::closedir(dir);
  return out;
}

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && ::strncasecmp(s.data() + s.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool databaseName(std::string_view name) {
  return endsWithNoCase(name, ".vscdb") || endsWithNoCase(name, ".db") || endsWithNoCase(name, ".sqlite");
}

// A SQLite main file or one of its companions: a folder holding one is a
// live store.
bool sqliteStoreFile(std::string_view name) {
  for (std::string_view companion : {"-wal", "-shm", "-journal"}) {
    if (endsWithNoCase(name, companion)) {
      name.remove_suffix(companion.size());
      break;
    }
  }
  return databaseName(name);
}

std::string homePath() {
  std::string home = vesk::platform::Places::system().home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// A folder the tools keep below the home folder, opened with no link on its
// way below it (the home folder itself is resolved first).
FileWalk::Fd openRoot(const std::string& path, std::string& opened) {
  const std::string home = homePath();
  if (path.rfind(home + "/", 0) == 0) return FileWalk::openBelow(home, path.substr(home.size() + 1), opened);
  opened = path;
  return FileWalk::openFolder(path);
}

QStringList qpaths(const std::string& root, const std::vector<const char*>& tails) {
  QStringList out;
  for (const char* t : tails) out << QString::fromStdString(root + t);
  return out;
}

std::optional<Tool> findTool(const QString& toolId) {
  for (Tool& t : tools(QString::fromStdString(homePath()))) {
    if (t.id == toolId) return std::move(t);
  }
  return std::nullopt;
}

quint64 measure(const QStringList& paths, double budget) {
  quint64 sum = 0;
  for (const QString& p : paths) {
    const std::string path = p.toStdString();
    if (exists(path)) sum += DiskAnalyzer::walkTree(path, budget).bytes;
  }
  return sum;
}

bool anyExists(const QStringList& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const QString& p) { return exists(p.toStdString()); });
}

// The stale-session walk. A folder is a store when it holds a SQLite file
// (or its companion) or a LevelDB folder (CURRENT beside MANIFEST-*); the
// store is judged and cleaned as one, by its newest entry, and a store
// inside a store belongs to the outer one. Files outside stores are judged
// one by one.
// A stale file or store as the walk finds it; made into a SessionFile only
// once the list is cut to its limit.
struct Found {
  std::string path;
  Nanos modified = 0;
  quint64 bytes = 0;
  Identity identity;
};

struct SubtreeResult {
  Nanos newest = 0;     // newest modification among every entry below, and the folder itself
  quint64 bytes = 0;    // sum of the sizes of every non-folder entry below
  bool levelDb = false;  // this folder itself is a LevelDB folder
  std::vector<Found> stale;
};

class SessionWalk {
 public:
  explicit SessionWalk(Nanos cutoff) : m_cutoff(cutoff) {}

  // The stale entries below `path` (the session path itself may be a
  // store); nothing when it cannot be listed.
  std::vector<Found> run(const std::string& path) {
    std::string opened;
    FileWalk::Fd root = openRoot(path, opened);
    if (!root.ok()) return {};
    struct stat st;
    const std::optional<FileWalk::Status> self = FileWalk::statusOf(root.get());
    if (!self || ::fstat(root.get(), &st) != 0) return {};
    return visit(root.release(), path, st, self->identity, /*top=*/true).stale;
  }

  // The newest change inside the open folder `fd` (taken over).
  static Nanos newest(int fd, const struct stat& self) {
    SessionWalk all(0);
    return all.visit(fd, {}, self, {}, /*top=*/false).newest;
  }

 private:
  // Takes over `fd`, the open folder at `folder`. Entries are read relative
  // to it, so a folder swapped for a link mid-walk is never followed.
  SubtreeResult visit(int fd, const std::string& folder, const struct stat& self, const Identity& selfId, bool top) {
    SubtreeResult r;
    r.newest = nanosOf(self.st_mtim);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return r;
    }
    const int dfd = ::dirfd(dir);
    bool store = false;
    bool hasCurrent = false, hasManifest = false;
    std::vector<Found> found;
    while (dirent* d = ::readdir(dir)) {
      const char* name = d->d_name;
      if (isDot(name)) continue;
      struct stat st;
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        const int child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        const std::optional<FileWalk::Status> childId = FileWalk::statusOf(child);
        SubtreeResult sub = visit(child, folder + "/" + name, st, childId ? childId->identity : Identity{}, /*top=*/false);
        r.newest = std::max(r.newest, sub.newest);
        r.bytes += sub.bytes;
        if (sub.levelDb) store = true;
        for (Found& f : sub.stale) found.push_back(std::move(f));
        continue;
      }
      const Nanos m = nanosOf(st.st_mtim);
      const quint64 size = st.st_size > 0 ? static_cast<quint64>(st.st_size) : 0;
      r.newest = std::max(r.newest, m);
      r.bytes += size;
      if (S_ISREG(st.st_mode) && sqliteStoreFile(name)) store = true;
      if (std::strcmp(name, "CURRENT") == 0) hasCurrent = true;
      if (std::strncmp(name, "MANIFEST-", 9) == 0) hasManifest = true;
      if (m < m_cutoff) {
        const std::optional<FileWalk::Status> id = FileWalk::statusAt(dfd, name);
        if (id) found.push_back(Found{folder + "/" + name, m, size, id->identity});
      }
    }
    ::closedir(dir);
    r.levelDb = hasCurrent && hasManifest;
    // A LevelDB folder's unit is its parent, unless that would be above the
    // session path: then the session path itself is the unit.
    if (store || (top && r.levelDb)) {
      if (r.newest < m_cutoff) r.stale.push_back(Found{folder, r.newest, r.bytes, selfId});
    } else {
      r.stale = std::move(found);
    }
    return r;
  }

  Nanos m_cutoff;
};

}  // namespace

bool applicationKnown(const QString& bundleId) {
  for (const std::string& dir : vesk::platform::Places::system().dataDirs()) {
    if (exists(dir + "/applications/" + bundleId.toStdString() + ".desktop")) return true;
  }
  return false;
}

namespace {

bool commandOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  return path != nullptr && !vesk::platform::findExecutable(name, path).empty();
}

// Desktop entries, read once per listing and only when a tool needs them.
class EntryNames {
 public:
  bool names(const std::vector<const char*>& wanted, const std::vector<const char*>& commands) {
    if (wanted.empty() && commands.empty()) return false;
    if (!m_entries) m_entries = vesk::platform::loadDesktopEntries(vesk::platform::Places::system().dataDirs());
    for (const auto& e : *m_entries) {
      if (e.hidden) continue;
      for (const char* n : wanted)
        if (::strcasecmp(e.name.c_str(), n) == 0) return true;
      const std::string program = e.program.substr(e.program.rfind('/') + 1);
      for (const char* c : commands)
        if (program == c) return true;
    }
    return false;
  }

 private:
  std::optional<std::vector<vesk::platform::DesktopEntry>> m_entries;
};

}  // namespace

QList<Tool> tools(const QString& homeText) {
  const std::string home = homeText.toStdString();
  QList<Tool> out;
  EntryNames entries;
  for (const Row& row : table()) {
    const LinuxPlaces* here = linuxPlacesOf(row.id);
    std::string root = home + row.root;
    if (!exists(root) && here != nullptr) {
      for (const char* r : here->roots) {
        if (exists(home + r)) {
          root = home + r;
          break;
        }
      }
    }
    if (!exists(root)) continue;
    Tool t;
    t.id = QString::fromUtf8(row.id);
    t.name = QString::fromUtf8(row.name);
    if (row.installApp != nullptr) {
      t.installed = applicationKnown(QString::fromUtf8(row.installApp));
    } else {
      for (const char* f : row.installFiles) {
        const std::string p = f[0] == '~' ? home + (f + 1) : std::string(f);
        if (exists(p)) {
          t.installed = true;
          break;
        }
      }
    }
    if (!t.installed && here != nullptr) {
      t.installed = std::any_of(here->commands.begin(), here->commands.end(), commandOnPath) ||
                    entries.names(here->entryNames, here->commands);
    }
    t.cachePaths = qpaths(root, row.caches);
    t.sessionPaths = qpaths(root, row.sessions);
    t.modelPaths = qpaths(root, row.models);
    for (const char* b : row.bundleIds) t.bundleIds << QString::fromUtf8(b);
    t.dataRoots = qpaths(root, row.dataRoots);
    out << t;
  }
  return out;
}

QList<Report> scan(double budgetPerPath) {
  QList<Report> out;
  for (Tool& tool : tools(QString::fromStdString(homePath()))) {
    Report r;
    r.cacheBytes = measure(tool.cachePaths, budgetPerPath);
    r.sessionBytes = measure(tool.sessionPaths, budgetPerPath);
    r.modelBytes = measure(tool.modelPaths, budgetPerPath);
    for (const QString& p : tool.sessionPaths) r.sessionCount += static_cast<int>(listNames(p.toStdString()).size());
    r.readable = r.total() != 0 || anyExists(tool.cachePaths) || anyExists(tool.sessionPaths);
    if (r.total() == 0 && !tool.installed) continue;
    r.tool = std::move(tool);
    out << r;
  }
  std::stable_sort(out.begin(), out.end(), [](const Report& a, const Report& b) { return a.total() > b.total(); });
  return out;
}

namespace {

// Takes over `fd`, the open folder at `folder`, `depth` pieces below the
// data root.
void collectDatabases(int fd, const std::string& folder, int depth, int limit, QList<Database>& out, bool& full) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const int dfd = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (isDot(name)) continue;
    if (out.size() >= limit) {
      full = true;
      break;
    }
    unsigned char type = d->d_type;
    struct stat st;
    bool statted = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      statted = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (depth + 1 >= kDatabaseDepth) continue;
      const int child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) collectDatabases(child, folder + "/" + name, depth + 1, limit, out, full);
      if (full) break;
      continue;
    }
    // Regular files only: a link could name a file outside the tool's data.
    if (type != DT_REG || !databaseName(name)) continue;
    if (!statted && ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && static_cast<quint64>(st.st_size) > kSmallestDatabase) {
      out << Database{QString::fromStdString(folder + "/" + name), static_cast<quint64>(st.st_size)};
    }
  }
  ::closedir(dir);
}

}  // namespace

QList<Database> databases(const QString& toolId, int limit) {
  const std::optional<Tool> tool = findTool(toolId);
  if (!tool) return {};
  QList<Database> out;
  for (const QString& root : tool->dataRoots) {
    bool full = out.size() >= limit;
    if (full) break;
    const std::string path = root.toStdString();
    std::string opened;
    FileWalk::Fd fd = openRoot(path, opened);
    if (fd.ok()) collectDatabases(fd.release(), path, 0, limit, out, full);
  }
  std::stable_sort(out.begin(), out.end(), [](const Database& a, const Database& b) { return a.bytes > b.bytes; });
  return out;
}

QList<SessionFile> staleSessions(const QString& toolId, int olderThan, int limit) {
  const std::optional<Tool> tool = findTool(toolId);
  if (!tool) return {};
  const Nanos now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  SessionWalk walk(now - static_cast<Nanos>(olderThan) * 86400LL * 1000000000LL);
  std::vector<Found> found;
  const size_t cap = limit > 0 ? static_cast<size_t>(limit) : 0;
  for (const QString& path : tool->sessionPaths) {
    if (found.size() >= cap) break;
    for (Found& f : walk.run(path.toStdString())) {
      if (found.size() >= cap) break;
      found.push_back(std::move(f));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified < b.modified; });
  QList<SessionFile> out;
  out.reserve(static_cast<qsizetype>(found.size()));
  for (const Found& f : found) {
    out << SessionFile{QString::fromStdString(f.path), dateOf(f.modified), f.bytes, f.path, f.identity};
  }
  return out;
}

bool stillStale(const SessionFile& session, int olderThan) {
  const Nanos now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const Nanos cutoff = now - static_cast<Nanos>(olderThan) * 86400LL * 1000000000LL;
  std::string folder, name, opened;
  if (!FileWalk::splitPath(session.raw, folder, name)) return false;
  FileWalk::Fd dir = openRoot(folder, opened);
  if (!dir.ok()) return false;
  const std::optional<FileWalk::Status> st = FileWalk::statusAt(dir.get(), name);
  if (!st || !FileWalk::sameFile(session.identity, st->identity)) return false;
  if (!st->isDir()) return st->modifiedNs < cutoff;
  const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat self;
  if (fd < 0) return false;
  if (::fstat(fd, &self) != 0) {
    ::close(fd);
    return false;
  }
  return SessionWalk::newest(fd, self) < cutoff;
}

std::optional<Identity> listedIdentity(const QString& path) {
  const std::optional<FileWalk::Status> st = FileWalk::statusNow(path.toStdString(), homePath());
  if (!st) return std::nullopt;
  return st->identity;
}

bool isRunning(const QString& toolId) {
  const std::optional<Tool> tool = findTool(toolId);
  if (!tool || tool->bundleIds.isEmpty()) return false;
  const std::vector<vesk::platform::RunningApp> apps = vesk::platform::RunningApps::system().regularApplications();
  for (const QString& id : tool->bundleIds) {
    const std::string want = id.toStdString();
    for (const auto& app : apps) {
      if (app.bundleId && *app.bundleId == want) return true;
    }
  }
  return false;
}

namespace {

quint64 fileSize(const std::string& path, quint64 fallback) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<quint64>(st.st_size) : fallback;
}

QString failureText(sqlite3* db, int code) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  const QString message = text != nullptr ? QString::fromUtf8(text).trimmed() : QString();
  return message.isEmpty() ? kit::fillFormat(L10n::t(QStringLiteral("sqlite3 退出码 %@")), {code}) : message;
}

}  // namespace

Compaction compact(const QString& pathText) {
  const std::string path = pathText.toStdString();
  Compaction c;
  c.before = fileSize(path, 0);
  sqlite3* db = nullptr;
  // Never create: a vanished database must not come back as an empty file.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    c.after = c.before;
    c.message = failureText(db, rc);
    sqlite3_close(db);
    return c;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  char* error = nullptr;
  rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;", nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const QString text = error != nullptr ? QString::fromUtf8(error).trimmed() : QString();
    c.message = text.isEmpty() ? failureText(db, rc) : text;
  }
  sqlite3_free(error);
  sqlite3_close(db);
  c.ok = rc == SQLITE_OK;
  c.after = fileSize(path, c.before);
  return c;
}

}  // namespace AITools
