// The AI-tool table and its measurements over a temporary macOS-like home:
// which tools are listed and reported, in which order and with which flags;
// the database search's size, name, depth, type and limit rules; the stale
// sessions, where a SQLite or LevelDB store goes whole or not at all; and
// compaction with the SQLite library, including its failures.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QStringList>
#include <filesystem>
#include <fstream>

#include "ai_home.h"
#include "aitools/AITools.h"
#include "platform/process_runner.h"

namespace {

namespace fs = std::filesystem;
using vesk::testing::write_file;

// Checks AITools directly, without AppState: each test lays out a home, calls the static functions
// and compares their answers with figures taken from the disk or worked out from the files it
// wrote. The helpers measure a folder's allocated bytes, look up reports, and find out whether
// this machine has a command of its own, since some install checks reach beyond the temporary
// home. Files and environment variables have to be in place before the call under test. File ages
// are set last, because writing a file makes it fresh again.
uint64_t allocatedUnder(const std::string& folder) {
  uint64_t sum = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // is_regular_file() follows links, so links are excluded separately. What is summed is the
    // space allocated on disk, which can differ from a file's length.
    if (e.is_regular_file() && !e.is_symlink()) sum += vesk::testing::allocated_bytes(e.path().string());
  }
  return sum;
}

bool onPath(const char* name) {
  const char* path = std::getenv("PATH");
  // An unset PATH means not found, and the null test has to come before the pointer is handed on.
  return path != nullptr && !vesk::platform::findExecutable(name, path).empty();
}

bool exists(const std::string& p) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing, as does a path that cannot be
  // reached.
  return ::stat(p.c_str(), &st) == 0;
}

QStringList ids(const QList<AITools::Report>& reports) {
  QStringList out;
  for (const auto& r : reports) out << r.tool.id;
  return out;
}

// The result points into the caller's list and is good only while that list lives unchanged. An id
// without a report gives nullptr, which the tests assert against before use.
const AITools::Report* find(const QList<AITools::Report>& reports, const QString& id) {
  for (const auto& r : reports) {
    if (r.tool.id == id) return &r;
  }
  return nullptr;
}

TEST(AIToolsTable, ListsTheToolsWhoseRootsExistInTableOrderWithTheirPlaces) {
  AiHome home;
  const QString h = QString::fromStdString(home.root());
  const QList<AITools::Tool> tools = AITools::tools(h);
  QStringList listed;
  for (const auto& t : tools) listed << t.id;
  // No ~/.lmstudio: LM Studio is not listed.
  EXPECT_EQ(listed, (QStringList{"claude-code", "claude-desktop", "codex", "cursor", "chatgpt", "ollama"}));

  // The indexes below rely on the order just checked: 0 is claude-code, 1 claude-desktop, 3
  // cursor, 4 chatgpt and 5 ollama.
  const AITools::Tool& cursor = tools[3];
  const QString root = h + "/Library/Application Support/Cursor";
  EXPECT_EQ(cursor.name, "Cursor");
  EXPECT_EQ(cursor.cachePaths,
            (QStringList{root + "/Cache", root + "/CachedData", root + "/GPUCache", root + "/Code Cache"}));
  EXPECT_EQ(cursor.sessionPaths, QStringList{root + "/User/workspaceStorage"});
  EXPECT_EQ(cursor.dataRoots, QStringList{root + "/User"});
  EXPECT_EQ(cursor.bundleIds, QStringList{"com.todesktop.230313mzl4w4u92"});
  EXPECT_EQ(tools[1].dataRoots, QStringList{h + "/Library/Application Support/Claude"});
  // With no bundle ids the tool can never be seen running, and with no data roots it has no
  // databases to search.
  EXPECT_TRUE(tools[0].bundleIds.isEmpty());
  EXPECT_TRUE(tools[0].dataRoots.isEmpty());

  // Installed: a command file (~/.local/bin/claude), or a desktop entry
  // named after the bundle id (ChatGPT's); Claude and Cursor have none.
  EXPECT_TRUE(tools[0].installed);
  EXPECT_FALSE(tools[1].installed);
  EXPECT_FALSE(tools[3].installed);
  EXPECT_TRUE(tools[4].installed);
  // These places lie outside the temporary home, so the right answer depends on the machine and is
  // worked out here by the same checks.
  EXPECT_EQ(tools[5].installed, exists("/usr/local/bin/ollama") || exists("/opt/homebrew/bin/ollama") ||
                                    onPath("ollama"));
}

TEST(AIToolsTable, LinuxPlacesAndInstallsAreFound) {
  vesk::testing::TempDir dir;
  vesk::testing::ScopedEnv homeEnv("HOME", dir.path());
  // A folder that does not exist hides the system's own desktop entries. With XDG_DATA_HOME unset
  // the default applies, which is .local/share under the temporary HOME.
  vesk::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", dir.path() + "/none");
  vesk::testing::ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
  // Cursor and Claude keep their data under ~/.config here; Cursor came as
  // an AppImage with a desktop entry of its own name, Codex through npm
  // (a command on PATH), LM Studio names its command in its entry.
  write_file(dir.path(".config/Cursor/Cache/data_0"), 4096);
  write_file(dir.path(".config/Claude/Cache/data_0"), 4096);
  // An empty folder is enough to make the tool's root exist, and so to have it listed.
  vesk::testing::make_dirs(dir.path(".codex/sessions"));
  vesk::testing::make_dirs(dir.path(".lmstudio/models"));
  const auto writeText = [](const std::string& path, const char* text) {
    // Everything before the last slash is the parent folder, which has to exist before the stream
    // can create the file.
    vesk::testing::make_dirs(path.substr(0, path.rfind('/')));
    std::ofstream(path) << text;
  };
  // The file name is not a bundle id, so this entry can match only through its Name.
  writeText(dir.path(".local/share/applications/appimagekit_cursor.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Cursor\nExec=/opt/Cursor.AppImage %F\n");
  // Neither the file name nor the Name, Studio, gives the tool away here, so the match has to come
  // from the command in Exec.
  writeText(dir.path(".local/share/applications/lmstudio.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Studio\nExec=/home/x/lm-studio --run\n");
  write_file(dir.path("npm/bin/codex"), 10);
  ::chmod(dir.path("npm/bin/codex").c_str(), 0755);
  // Replaces the machine's PATH, so commands installed elsewhere do not count. The fixture's
  // folder comes first, and its codex was made executable because a PATH lookup needs that.
  vesk::testing::ScopedEnv path("PATH", dir.path("npm/bin") + ":/usr/bin:/bin");

  const QList<AITools::Tool> tools = AITools::tools(QString::fromStdString(dir.path()));
  QStringList listed;
  for (const auto& t : tools) listed << t.id;
  // The order is the table's, not that of creation: Cursor's files were written first, yet it
  // comes third.
  EXPECT_EQ(listed, (QStringList{"claude-desktop", "codex", "cursor", "lmstudio"}));
  const QString h = QString::fromStdString(dir.path());
  EXPECT_EQ(tools[2].cachePaths.first(), h + "/.config/Cursor/Cache");
  EXPECT_EQ(tools[2].sessionPaths, QStringList{h + "/.config/Cursor/User/workspaceStorage"});
  EXPECT_EQ(tools[0].dataRoots, QStringList{h + "/.config/Claude"});
  EXPECT_FALSE(tools[0].installed) << "nothing names Claude";
  EXPECT_TRUE(tools[1].installed) << "codex is on PATH";
  EXPECT_TRUE(tools[2].installed) << "a desktop entry is named Cursor";
  EXPECT_TRUE(tools[3].installed) << "a desktop entry runs lm-studio";
}

TEST(AIToolsScan, MeasuresEachToolAndSortsByTotalKeepingTableOrderOnTies) {
  AiHome home;
  const std::string as = home.path("Library/Application Support/");
  const QList<AITools::Report> reports = AITools::scan(5.0);

  const AITools::Report* claudeCode = find(reports, "claude-code");
  // Stops the test here if the tool is missing, since the next lines dereference the pointer.
  ASSERT_NE(claudeCode, nullptr);
  EXPECT_EQ(claudeCode->cacheBytes,
            allocatedUnder(home.path(".claude/cache")) + allocatedUnder(home.path(".claude/shell-snapshots")));
  EXPECT_EQ(claudeCode->sessionBytes, allocatedUnder(home.path(".claude/projects")));
  EXPECT_EQ(claudeCode->sessionCount, 2);  // the two project folders, not their files
  EXPECT_TRUE(claudeCode->readable);

  const AITools::Report* ollama = find(reports, "ollama");
  ASSERT_NE(ollama, nullptr);  // models only: reported through its total
  EXPECT_EQ(ollama->modelBytes, allocatedUnder(home.path(".ollama/models")));
  // Cache and sessions add up to zero, so the model bytes alone have to keep this uninstalled or
  // installed tool in the reports.
  EXPECT_EQ(ollama->cacheBytes + ollama->sessionBytes, 0u);
  EXPECT_TRUE(ollama->readable);

  // Neighbours may be equal, so this proves falling totals but not how ties are ordered.
  for (int i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i - 1].total(), reports[i].total());
}

TEST(AIToolsScan, DropsIdleUninstalledToolsAndKeepsInstalledOnesWithZeros) {
  vesk::testing::TempDir dir;
  vesk::testing::ScopedEnv homeEnv("HOME", dir.path());
  vesk::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", dir.path() + "/none");
  vesk::testing::ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
  // Codex: a root with an empty cache folder but no command: left out.
  // Claude Code: installed, nothing measured, an empty session folder.
  // Ollama: an empty models folder and (normally) no command: left out.
  // Cursor and Claude: installed through desktop entries, equal totals of 0.
  vesk::testing::make_dirs(dir.path(".codex/cache"));
  vesk::testing::make_dirs(dir.path(".claude/projects"));
  write_file(dir.path(".local/bin/claude"), 10);
  vesk::testing::make_dirs(dir.path(".ollama/models"));
  vesk::testing::make_dirs(dir.path("Library/Application Support/Claude"));
  vesk::testing::make_dirs(dir.path("Library/Application Support/Cursor"));
  // The ten filler bytes are no valid desktop entry. The file name, made from the bundle id, has
  // to be enough to count as installed.
  for (const char* id : {"com.anthropic.claudefordesktop", "com.todesktop.230313mzl4w4u92"}) {
    write_file(dir.path(std::string(".local/share/applications/") + id + ".desktop"), 10);
  }

  const QList<AITools::Report> reports = AITools::scan(5.0);
  // All totals are 0 here, so sorting by total has to leave the table's order standing. An
  // unstable sort could shuffle these three.
  QStringList expected{"claude-code", "claude-desktop", "cursor"};
  if (exists("/usr/local/bin/ollama") || exists("/opt/homebrew/bin/ollama") || onPath("ollama")) expected << "ollama";
  // PATH is not replaced in this test, so a codex on the machine counts as installed and belongs
  // between claude-desktop and cursor, at index 2. Ollama comes after them all.
  if (exists("/opt/homebrew/bin/codex") || onPath("codex")) expected.insert(2, "codex");
  EXPECT_EQ(ids(reports), expected);
  EXPECT_TRUE(reports[0].readable) << "its session folder exists";
  EXPECT_FALSE(reports[1].readable) << "no cache or session folder of Claude exists";
  // Confirms that every report is tied, without which the order above would say nothing about
  // ties.
  for (const auto& r : reports) EXPECT_EQ(r.total(), 0u);
}

TEST(AIToolsDatabases, CollectsLargeRegularDatabaseFilesUpToFourLevelsDown) {
  AiHome home;
  const std::string root = home.path("Library/Application Support/Cursor/User/");
  // Each case varies one rule. The threshold is exclusive, so 65536 bytes are left out and 65537
  // collected. Extensions match in either case, and SQLite's side files are left out however large
  // they are.
  const struct {
    const char* rel;
    size_t bytes;
    bool collected;
  } cases[] = {
      {"a/exact.db", 65536, false},
      {"a/over.db", 65537, true},
      {"a/CAPS.VSCDB", 70000, true},
      {"a/x.sqlite", 70001, true},
      {"a/x.sqlite-wal", 90000, false},
      {"a/x.db-shm", 90000, false},
      {"a/x.db-journal", 90000, false},
      {"a/notes.txt", 90000, false},
      {"b/c/d/deep.db", 70002, true},     // four pieces
      {"b/c/d/e/deeper.db", 70003, false},  // five
  };
  for (const auto& c : cases) write_file(root + c.rel, c.bytes);
  // A folder named like a database, and a link to a database: not files.
  vesk::testing::make_dirs(root + "a/folder.db/inner");
  // The file inside is large enough but has no database extension, so neither it nor the folder
  // around it may turn up.
  write_file(root + "a/folder.db/inner/pad", 70000);
  // The target passes every rule itself, so only its being a link can keep this name out.
  fs::create_symlink(root + "a/over.db", root + "a/link.db");

  QStringList found;
  // A limit of 100 is far above the number of candidates, so nothing is missing because of the
  // limit.
  for (const auto& d : AITools::databases("cursor", 100)) {
    found << QString::fromStdString(fs::path(d.path.toStdString()).lexically_relative(root).string());
  }
  QStringList expected;
  for (const auto& c : cases) {
    if (c.collected) expected << c.rel;
  }
  // The fixture home has a database of its own below the same root, so it is expected beside the
  // cases.
  expected << "globalStorage/state.vscdb";
  // Sorting both lists makes this a comparison of content alone. The order by size is checked
  // separately below.
  found.sort();
  expected.sort();
  EXPECT_EQ(found, expected);

  // Largest first.
  const QList<AITools::Database> all = AITools::databases("cursor", 100);
  for (int i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1].bytes, all[i].bytes);
  // Tools without data roots, and unknown ids, have none.
  EXPECT_TRUE(AITools::databases("lmstudio", 20).isEmpty());
  EXPECT_TRUE(AITools::databases("claude-code", 20).isEmpty());
  EXPECT_TRUE(AITools::databases("nonesuch", 20).isEmpty());
}

TEST(AIToolsDatabases, StopsCollectingAtTheLimit) {
  AiHome home;
  const std::string root = home.path("Library/Application Support/Claude/many/");
  // Sizes run from 70000 to 70029, so all thirty pass the threshold and the limit alone cuts the
  // list.
  for (int i = 0; i < 30; ++i) write_file(root + "db" + std::to_string(i) + ".db", 70000 + i);
  const QList<AITools::Database> found = AITools::databases("claude-desktop", 20);
  ASSERT_EQ(found.size(), 20);
  // The twenty found have to be sorted, but which twenty they are is left open: a search that
  // stops at the limit need not have met the largest.
  for (int i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].bytes, found[i].bytes);
}

TEST(AIToolsSessions, ListsOldFilesOneByOneAndStoresWholeOldestFirst) {
  AiHome home;
  const std::string as = home.path("Library/Application Support/");

  const QList<AITools::SessionFile> claude = AITools::staleSessions("claude-code", 30, 5000);
  ASSERT_EQ(claude.size(), 2);
  EXPECT_EQ(claude[0].path.toStdString(), home.path(".claude/projects/-work-a/old.jsonl"));
  EXPECT_EQ(claude[1].path.toStdString(), home.path(".claude/projects/-work-a/mid.jsonl"));
  EXPECT_EQ(claude[0].bytes, 12u * 1024);
  // Oldest first means the 100-day-old file comes before the 40-day-old one.
  EXPECT_LT(claude[0].modified, claude[1].modified);
  // The days set the cut-off: at 90 the 40-day-old file drops out, and at 0 the fresh third file
  // joins the list.
  EXPECT_EQ(AITools::staleSessions("claude-code", 90, 5000).size(), 1);
  EXPECT_EQ(AITools::staleSessions("claude-code", 0, 5000).size(), 3) << "0 days: everything before now";
  // The last argument caps the number of entries, here to one although two are old enough.
  EXPECT_EQ(AITools::staleSessions("claude-code", 30, 1).size(), 1);

  // Chromium's IndexedDB: the LevelDB folder and its blob folder are one
  // store, and the store is the session folder itself.
  const QList<AITools::SessionFile> desktop = AITools::staleSessions("claude-desktop", 30, 5000);
  ASSERT_EQ(desktop.size(), 1);
  EXPECT_EQ(desktop[0].path.toStdString(), as + "Claude/IndexedDB");
  // The sizes of all files in the store are added: 16 + 200 + 20480 + 30720 = 51416 bytes.
  EXPECT_EQ(desktop[0].bytes, 16u + 200 + 20 * 1024 + 30 * 1024);

  // Cursor: the stale workspace goes whole, the one with a fresh -wal stays
  // (none of its files is listed), the loose old file goes alone.
  const QList<AITools::SessionFile> cursor = AITools::staleSessions("cursor", 30, 5000);
  QStringList paths;
  for (const auto& f : cursor) paths << f.path;
  // Sorted by name because this check is about which units are listed, not about their order by
  // age.
  paths.sort();
  const QString ws = QString::fromStdString(as + "Cursor/User/workspaceStorage/");
  EXPECT_EQ(paths, (QStringList{ws + "loose.json", ws + "ws-old"}));

  // ChatGPT's fresh Local Storage store: nothing.
  EXPECT_TRUE(AITools::staleSessions("chatgpt", 30, 5000).isEmpty());
  EXPECT_TRUE(AITools::staleSessions("nonesuch", 0, 5000).isEmpty());
}

TEST(AIToolsSessions, AFileChangedExactlyAtTheCutOffIsNotStaleAndNestedStoresMerge) {
  AiHome home;
  const std::string ws = "Library/Application Support/Cursor/User/workspaceStorage/";
  // A store holding another store: one unit, judged by its newest entry.
  write_file(home.path(ws + "outer/state.vscdb"), 100);
  write_file(home.path(ws + "outer/inner/leveldb/CURRENT"), 10);
  write_file(home.path(ws + "outer/inner/leveldb/MANIFEST-1"), 10);
  // Ages the tree after the last write, since each write sets the time to now.
  home.ageTree(ws + "outer", 100);
  QStringList paths;
  for (const auto& f : AITools::staleSessions("cursor", 30, 5000)) paths << f.path;
  EXPECT_TRUE(paths.contains(QString::fromStdString(home.path(ws + "outer"))));
  // Listing the inner store as well would count its bytes twice and offer for moving a path that
  // goes with its parent.
  EXPECT_FALSE(paths.contains(QString::fromStdString(home.path(ws + "outer/inner"))));

  // Ten days is inside the 30-day limit. The file lies in the nested store, so its age has to
  // reach the outermost unit.
  home.age(ws + "outer/inner/leveldb/CURRENT", 10);
  // The list is appended to, so the earlier entry for outer would otherwise still be found.
  paths.clear();
  for (const auto& f : AITools::staleSessions("cursor", 30, 5000)) paths << f.path;
  EXPECT_FALSE(paths.contains(QString::fromStdString(home.path(ws + "outer")))) << "one fresh file keeps it";
}

TEST(AIToolsCompact, ShrinksADatabaseThatStaysIntact) {
  AiHome home;
  const std::string db = home.path("Library/Application Support/Cursor/User/globalStorage/state.vscdb");
  // Counted beforehand to show that the space gained comes from unused pages and not from lost
  // rows.
  const std::string rowsBefore = AiHome::query(db, "SELECT count(*) FROM t");
  const AITools::Compaction c = AITools::compact(QString::fromStdString(db));
  EXPECT_TRUE(c.ok) << c.message.toStdString();
  EXPECT_TRUE(c.message.isEmpty());
  // The result has to fall below a quarter of the old size, so a token reduction would not pass.
  EXPECT_LT(c.after, c.before / 4);
  EXPECT_EQ(c.after, AiHome::size(db));
  EXPECT_EQ(AiHome::query(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(AiHome::query(db, "SELECT count(*) FROM t"), rowsBefore);
}

TEST(AIToolsCompact, FailsWithSQLitesTextAndLeavesTheFileAsItWas) {
  AiHome home;
  const std::string dir = home.path("Library/Application Support/Claude/");
  write_file(dir + "garbage.db", 70000);
  // The target is a valid database that could be compacted, so following the link would succeed
  // and change a file in another tool's folder.
  fs::create_symlink(home.path("Library/Application Support/com.openai.chat/chat.db"), dir + "link.db");
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"garbage.db", "file is not a database"},
      {"missing.db", "unable to open database file"},
      {"link.db", "unable to open database file"},  // never through a link
  };
  for (const auto& c : cases) {
    const std::string p = dir + c.name;
    const uint64_t before = AiHome::size(p);
    const AITools::Compaction r = AITools::compact(QString::fromStdString(p));
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.message.toStdString(), c.message) << c.name;
    // Even a failed compaction reports the size it found, so callers can still show or compare it.
    EXPECT_EQ(r.before, before) << c.name;
    EXPECT_EQ(AiHome::size(p), before) << c.name;
  }
  // SQLite's plain open creates a missing file by default, so compaction has to open without that
  // option.
  EXPECT_FALSE(fs::exists(dir + "missing.db")) << "a compaction never creates a database";
}

TEST(AIToolsCompact, WaitsForAnotherConnectionsLockThenFailsWithItsText) {
  AiHome home;
  const std::string db = home.path("Library/Application Support/com.openai.chat/chat.db");
  const uint64_t before = AiHome::size(db);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // The uncommitted insert keeps a write transaction open, and compaction cannot rewrite the file
  // until it ends.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t(body) VALUES (x'00');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The call runs on this thread, so the other connection cannot let go in the meantime and the
  // wait is certain to run out.
  const AITools::Compaction c = AITools::compact(QString::fromStdString(db));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.message, "database is locked");
  // On failure after equals before, so a caller that subtracts the two gets 0 bytes freed.
  EXPECT_EQ(c.after, before);
  // Ends the transaction before the file is measured, so the inserted row never becomes part of
  // it.
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(AiHome::size(db), before);
  EXPECT_EQ(AiHome::query(db, "PRAGMA integrity_check"), "ok");
}

TEST(AIToolsRunning, AToolIsRunningWhileAProcessOfItsDesktopEntryRuns) {
  AiHome home;
  // Checked before the start as well, so the later true has to come from the fixture's own
  // process.
  EXPECT_FALSE(AITools::isRunning("chatgpt"));
  home.runApp();
  EXPECT_TRUE(AITools::isRunning("chatgpt"));
  EXPECT_FALSE(AITools::isRunning("claude-code")) << "no bundle ids: never running";
  EXPECT_FALSE(AITools::isRunning("nonesuch"));
  home.stopApp();
  // The answer follows the process at each call: a result remembered from the call above would
  // still say true.
  EXPECT_FALSE(AITools::isRunning("chatgpt"));
}

}  // namespace
