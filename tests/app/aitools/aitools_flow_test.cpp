// The AI-tool flows of AppState.aiTools over a temporary macOS-like home and
// the real engine: the load publishes the reports with their database
// summaries; cache and session cleans go through the engine's plan to the
// freedesktop Trash (with .trashinfo), stale stores whole and fresh ones
// untouched; compaction shrinks a database, is refused while the tool's
// application runs, and reports SQLite's text for a locked database; and
// nothing else in the home changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <optional>

#include "AppState.h"
#include "ai_home.h"
#include "aitools/AIToolsState.h"

namespace {

namespace fs = std::filesystem;

// Drives AIToolsState as the app does: a test starts an asynchronous call, spins the Qt event loop
// until the callback has run, then compares the published reports with the files on disk. The
// fixture joins a temporary home to one AppState, and its helpers look up a report, find a trashed
// path's record and subtract expected removals from a snapshot of the home. Most cleans need
// load() first, since they work from published reports. A snapshot has to be taken before the
// action it judges, and wait flags have to be reset between two actions.
class AIToolsFlow : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the home exists before AppState
  // starts and outlives it, and the reference below binds to an AppState already built.
  AiHome home;
  AppState app;
  AIToolsState& ai = *app.aiTools();

  void load() {
    // The callback arrives through the event loop, which qWaitFor keeps running. A blocking wait
    // here would keep it from being delivered. A timeout ends this helper alone, not the calling
    // test.
    bool done = false;
    ai.loadAITools([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }
  // The pointer leads into the published list, so look the report up again after each load instead
  // of keeping it. An id that is not reported gives nullptr.
  const AITools::Report* report(const QString& id) const {
    for (const auto& r : ai.aiReports()) {
      if (r.tool.id == id) return &r;
    }
    return nullptr;
  }
  // The .trashinfo text of a trashed path, or "" when there is none.
  std::string trashInfoFor(const std::string& original) const {
    const std::string info = home.trash() + "/info";
    // Before the first trashing the folder may not exist, and directory_iterator would throw on
    // it.
    if (!fs::exists(info)) return {};
    for (const auto& e : fs::directory_iterator(info)) {
      const std::string text = [&] {
        std::ifstream in(e.path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
      }();
      // .trashinfo files hold the path percent-encoded.
      const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(original), "/").toStdString();
      // The closing newline makes this a match of the whole path: a record for /h/cache2 is not
      // taken for /h/cache. Slashes stay unencoded, while a space becomes %20, as in
      // Application%20Support.
      if (text.find("Path=" + encoded + "\n") != std::string::npos) return text;
    }
    return {};
  }
  // What the snapshot holds once the given paths (and everything below
  // them) are gone.
  static std::map<std::string, std::string> without(std::map<std::string, std::string> snap,
                                                    const std::vector<std::string>& gone) {
    // erase() returns the following entry, so the iterator advances either through it or through
    // next(), never both. A range-for would break once its current entry was erased.
    for (auto it = snap.begin(); it != snap.end();) {
      bool drop = false;
      // The added slash keeps siblings: removing ws-old drops ws-old and ws-old/state.vscdb, but
      // would leave ws-old2. rfind with position 0 tests for a prefix.
      for (const std::string& g : gone) drop = drop || it->first == g || it->first.rfind(g + "/", 0) == 0;
      it = drop ? snap.erase(it) : std::next(it);
    }
    return snap;
  }
};

TEST_F(AIToolsFlow, LoadPublishesSortedReportsAndTheDatabaseSummaries) {
  // The spy is attached before the load, so it sees that load's announcement, and a second one
  // would fail the count.
  QSignalSpy announced(&ai, &AIToolsState::aiReportsChanged);
  load();
  EXPECT_EQ(announced.count(), 1);
  ASSERT_GE(ai.aiReports().size(), 6);
  for (int i = 1; i < ai.aiReports().size(); ++i) EXPECT_GE(ai.aiReports()[i - 1].total(), ai.aiReports()[i].total());
  // Summed here from the separate reports, to check the state's own total against an independent
  // figure.
  quint64 caches = 0;
  for (const auto& r : ai.aiReports()) caches += r.cacheBytes;
  EXPECT_EQ(ai.aiCleanableBytes(), caches);
  // The clean page's entry names the count and the cleanable bytes now.
  EXPECT_TRUE(ai.entrySubtitle().startsWith(QString::number(ai.reportCount()))) << ai.entrySubtitle().toStdString();
  EXPECT_TRUE(ai.entrySubtitle().contains(AIToolsState::sizeText(caches)));
  // This tool is reported although it is not installed: measured data is enough to keep it in the
  // list.
  EXPECT_FALSE(report("claude-desktop")->tool.installed);

  const AIToolsState::DatabaseSummary cursor = ai.databaseSummary("cursor");
  EXPECT_EQ(cursor.count, 1);
  EXPECT_EQ(cursor.bytes, AiHome::size(home.path("Library/Application Support/Cursor/User/globalStorage/state.vscdb")));
  EXPECT_FALSE(cursor.running);
  // Claude Code has no data roots to search, so its summary stays at zero.
  EXPECT_EQ(ai.databaseSummary("claude-code").count, 0);

  home.runApp();
  // Loads again with the application up, so that the running flag is checked against fresh
  // measurements.
  load();
  EXPECT_TRUE(ai.databaseSummary("chatgpt").running);
}

TEST_F(AIToolsFlow, AnEarlierLoadNeverOverwritesALaterOne) {
  int finished = 0;
  QSignalSpy announced(&ai, &AIToolsState::aiReportsChanged);
  ai.loadAITools([&] { ++finished; });
  // Both calls are made without returning to the event loop, so the first is still pending when
  // the second starts. Each callback must run all the same: a superseded load drops its results,
  // not its completion.
  ai.loadAITools([&] { ++finished; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 30000));
  EXPECT_EQ(announced.count(), 1) << "only the later load publishes";
}

TEST_F(AIToolsFlow, CachesGoToTheTrashAndNothingElseMoves) {
  // Before any load there is nothing to clean, and nothing reloads.
  bool done = false;
  QSignalSpy announced(&ai, &AIToolsState::aiReportsChanged);
  // An empty optional means every tool, an id means that tool alone. The callback has to run even
  // when there is nothing to do, or a caller would wait forever.
  ai.cleanAIToolCaches(std::nullopt, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  EXPECT_EQ(announced.count(), 0);

  load();
  // Taken after the load and before the clean, so any difference comes from the clean alone.
  const auto before = home.snapshot();
  // Without this reset the next wait would end at once on the value left by the previous clean.
  done = false;
  ai.cleanAIToolCaches(QStringLiteral("claude-code"), [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  const std::vector<std::string> gone{home.path(".claude/cache"), home.path(".claude/shell-snapshots")};
  for (const std::string& g : gone) {
    EXPECT_FALSE(fs::exists(g)) << g;
    EXPECT_NE(trashInfoFor(g), "") << g;
  }
  // The reports are read straight after the callback, so the reload has to be finished before the
  // callback runs.
  EXPECT_EQ(report("claude-code")->cacheBytes, 0u) << "reloaded after the clean";
  EXPECT_EQ(home.snapshot(), without(before, gone));

  // All tools: every other existing cache folder.
  done = false;
  ai.cleanAIToolCaches(std::nullopt, [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  const std::string as = home.path("Library/Application Support/");
  for (const std::string& g : {as + "Claude/Cache", as + "Cursor/Cache", as + "com.openai.chat/Cache",
                               home.path(".codex/cache")}) {
    EXPECT_FALSE(fs::exists(g)) << g;
    EXPECT_NE(trashInfoFor(g), "") << g;
  }
  EXPECT_EQ(ai.aiCleanableBytes(), 0u);
  // Models count as neither cache nor session data, so even a clean of all tools has to leave
  // them.
  EXPECT_TRUE(fs::exists(home.path(".ollama/models/blobs/sha256-1")));
}

TEST_F(AIToolsFlow, StaleSessionsAndStoresGoWholeAndFreshOnesStay) {
  load();
  const auto before = home.snapshot();
  const std::string as = home.path("Library/Application Support/");
  const std::string ws = as + "Cursor/User/workspaceStorage/";

  // The optional tells "not called yet" from a valid answer of (0, 0), which a plain pair could
  // not do.
  std::optional<std::pair<int, quint64>> result;
  ai.cleanAISessions("cursor", 30, [&](int n, quint64 b) { result = {n, b}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
  // A store counts as one item however many files it holds: ws-old and loose.json make 2, with
  // 8192 + 100 + 300 = 8592 bytes.
  EXPECT_EQ(result->first, 2);
  EXPECT_EQ(result->second, 8u * 1024 + 100 + 300);
  for (const std::string& g : {ws + "ws-old", ws + "loose.json"}) {
    EXPECT_FALSE(fs::exists(g)) << g;
    EXPECT_NE(trashInfoFor(g), "") << g;
  }
  EXPECT_TRUE(fs::exists(home.trash() + "/files/ws-old/state.vscdb")) << "the store moved whole";

  result.reset();
  ai.cleanAISessions("claude-desktop", 30, [&](int n, quint64 b) { result = {n, b}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
  EXPECT_EQ(result->first, 1);
  // Here the store is the session folder itself, so the whole folder goes and not just its
  // contents.
  EXPECT_FALSE(fs::exists(as + "Claude/IndexedDB"));

  result.reset();
  // With a limit of 90 days the 100-day-old old.jsonl goes and the 40-day-old mid.jsonl stays,
  // hence a count of 1.
  ai.cleanAISessions("claude-code", 90, [&](int n, quint64 b) { result = {n, b}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
  EXPECT_EQ(result->first, 1);

  // Nothing older than 30 days at ChatGPT: (0, 0) and no reload.
  QSignalSpy announced(&ai, &AIToolsState::aiReportsChanged);
  // The previous answer has to be cleared, or the wait would succeed before this clean has
  // reported.
  result.reset();
  ai.cleanAISessions("chatgpt", 30, [&](int n, quint64 b) { result = {n, b}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
  EXPECT_EQ(*result, std::make_pair(0, quint64{0}));
  EXPECT_EQ(announced.count(), 0);

  // One snapshot spans all four cleans, so this checks their combined effect: the four listed
  // paths and what lay below them are gone, and the rest is unchanged.
  EXPECT_EQ(home.snapshot(), without(before, {ws + "ws-old", ws + "loose.json", as + "Claude/IndexedDB",
                                              home.path(".claude/projects/-work-a/old.jsonl")}));
  EXPECT_TRUE(fs::exists(ws + "ws-mixed/state.vscdb")) << "a store with a fresh file is left whole";
  EXPECT_TRUE(fs::exists(home.path(".claude/projects/-work-a/mid.jsonl")));
}

// The list the sheet shows is taken earlier than the move: a session resumed
// since (written to) or replaced under its name stays where it is.
TEST_F(AIToolsFlow, ASessionResumedOrReplacedAfterTheListStays) {
  std::optional<QList<AITools::SessionFile>> listed;
  ai.listStaleSessions("claude-code", 30, [&](QList<AITools::SessionFile> f) { listed = f; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed.has_value(); }, 30000));
  ASSERT_EQ(listed->size(), 2);  // old.jsonl (100 days) and mid.jsonl (40 days)
  const std::string old = home.path(".claude/projects/-work-a/old.jsonl");
  const std::string mid = home.path(".claude/projects/-work-a/mid.jsonl");
  // The entries go back to trashSessions just as they were listed, so raw has to be filled in by
  // the listing.
  for (const auto& f : *listed) EXPECT_FALSE(f.raw.empty());
  std::ofstream(old, std::ios::app) << "\n{\"resumed\":true}";  // resumed: changed now
  // The listed file lives on under another name, so the file system cannot give its inode to the
  // replacement, which is therefore certain to be a different file.
  fs::rename(mid, mid + ".moved");
  std::ofstream(mid) << "a new session under the old name";
  // Sets access and modification time far behind the 30-day limit. Age alone would let the
  // replacement be moved, so another check has to keep it.
  const timespec aged[2] = {{946684800, 0}, {946684800, 0}};
  ::utimensat(AT_FDCWD, mid.c_str(), aged, 0);  // as old as the listed one, but another file

  std::optional<std::pair<int, quint64>> moved;
  ai.trashSessions(*listed, 30, [&](int n, quint64 b) { moved = {n, b}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return moved.has_value(); }, 30000));
  EXPECT_EQ(moved->first, 0);
  EXPECT_TRUE(fs::exists(old));
  std::ifstream in(mid);
  // The path existing is not proof enough. The text shows that the replacement itself is still
  // there.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "a new session under the old name");
}

TEST_F(AIToolsFlow, CompactionShrinksIsRefusedWhileTheAppRunsAndReportsALock) {
  load();
  const std::string chat = home.path("Library/Application Support/com.openai.chat/chat.db");
  const std::string cursorDb = home.path("Library/Application Support/Cursor/User/globalStorage/state.vscdb");
  // Waits with EXPECT because an ASSERT cannot be used in a lambda that returns a value. On a
  // timeout the caller gets a default result and its own checks go on.
  const auto compact = [&](const QString& id) {
    std::optional<AIToolsState::CompactResult> r;
    ai.compactAIDatabases(id, [&](const AIToolsState::CompactResult& c) { r = c; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 30000));
    return r.value_or(AIToolsState::CompactResult{});
  };

  home.runApp();
  const uint64_t chatBefore = AiHome::size(chat);
  AIToolsState::CompactResult r = compact("chatgpt");
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.message, AIToolsState::kQuitFirst);
  EXPECT_EQ(AiHome::size(chat), chatBefore);
  // The application has to stop before the lock case, or compaction would be refused again without
  // reaching SQLite.
  home.stopApp();

  r = compact("claude-code");
  EXPECT_EQ(r.message, AIToolsState::kNoDatabases);

  // Locked by another connection: SQLite's own text, the file intact.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(chat.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it while
  // compaction tries to get in.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t(body) VALUES (x'00');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  r = compact("chatgpt");
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.message, QStringLiteral("database is locked"));
  // Undoes the insert, so the comparison with the earlier size sees the database without the extra
  // row.
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(AiHome::size(chat), chatBefore);
  EXPECT_EQ(AiHome::query(chat, "PRAGMA integrity_check"), "ok");

  const auto before = home.snapshot();
  const uint64_t cursorBefore = AiHome::size(cursorDb);
  r = compact("cursor");
  EXPECT_EQ(r.count, 1);
  EXPECT_FALSE(r.message.has_value());
  EXPECT_EQ(r.freed, cursorBefore - AiHome::size(cursorDb));
  EXPECT_GT(r.freed, cursorBefore / 2);
  EXPECT_EQ(AiHome::query(cursorDb, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(ai.databaseSummary("cursor").bytes, AiHome::size(cursorDb)) << "reloaded after compaction";
  // The compacted file is left out on both sides because its bytes are meant to change. Everything
  // else, chat.db included, has to match.
  EXPECT_EQ(without(home.snapshot(), {cursorDb}), without(before, {cursorDb}));
}

TEST_F(AIToolsFlow, SomeCompactionsFailingLeaveTheCountOfTheOthersAndTheFirstFailure) {
  const std::string user = home.path("Library/Application Support/Cursor/User/");
  AiHome::makeDatabase(user + "History/second.db", 1500);
  // Both fillers have a database's extension and exceed the 65536-byte threshold, so the search
  // collects them and they fail only when SQLite reads them.
  vesk::testing::write_file(user + "broken/a.sqlite", 70000);
  vesk::testing::write_file(user + "broken/b.vscdb", 80000);
  const uint64_t first = AiHome::size(user + "globalStorage/state.vscdb");
  const uint64_t second = AiHome::size(user + "History/second.db");
  load();
  // Two real databases and two fillers: the search judges by name and size, not by content.
  EXPECT_EQ(ai.databaseSummary("cursor").count, 4);

  std::optional<AIToolsState::CompactResult> r;
  ai.compactAIDatabases("cursor", [&](const AIToolsState::CompactResult& c) { r = c; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 30000));
  // A failure does not end the run. The two good databases still count, their savings are added
  // up, and the message reports the failure beside them.
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(r->freed, first - AiHome::size(user + "globalStorage/state.vscdb") + second -
                          AiHome::size(user + "History/second.db"));
  EXPECT_EQ(r->message, QStringLiteral("file is not a database"));
  EXPECT_EQ(AiHome::size(user + "broken/a.sqlite"), 70000u);
  EXPECT_EQ(AiHome::size(user + "broken/b.vscdb"), 80000u);
}

}  // namespace
