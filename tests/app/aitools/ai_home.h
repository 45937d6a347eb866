// A temporary macOS-like home holding the data of the AI tools, set as HOME
// while it lives (XDG_DATA_HOME unset, XDG_DATA_DIRS pointed at an empty
// folder so that the machine's own desktop entries play no part):
//
//   .claude          Claude Code: cache/, shell-snapshots/, projects/ with
//                    .jsonl sessions aged 100 and 40 days and a fresh one;
//                    installed through ~/.local/bin/claude
//   Claude           (Application Support) not installed: Cache/, and
//                    IndexedDB/ = one LevelDB store (.leveldb + .blob), all 100 days old
//   .codex           sessions/2024/01/rollout.jsonl 100 days old, cache/
//   Cursor           (Application Support) User/workspaceStorage/: ws-old (a
//                    stale store), ws-mixed (old state.vscdb, fresh -wal),
//                    loose.json 100 days old; User/globalStorage/state.vscdb,
//                    a real SQLite database with most rows deleted
//   com.openai.chat  (ChatGPT) Local Storage/leveldb fresh, chat.db (SQLite);
//                    installed: its desktop entry runs a private copy of
//                    sleep, which runApp() starts as a real child
//   .ollama          models/ only
//
// Dates are set with utimensat, folders after their contents.
#ifndef VESK_TESTS_APP_AITOOLS_AI_HOME_H_
#define VESK_TESTS_APP_AITOOLS_AI_HOME_H_

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <ctime>
#include <filesystem>

#include "fixture.h"

class AiHome {
 public:
  static constexpr long kDay = 86400;

  AiHome() {
    using vesk::testing::write_file;
    const std::string as = "Library/Application Support/";
    write_file(path(".claude/cache/blob.bin"), 40 * 1024);
    write_file(path(".claude/shell-snapshots/snap.sh"), 8 * 1024);
    write_file(path(".claude/projects/-work-a/old.jsonl"), 12 * 1024);
    write_file(path(".claude/projects/-work-a/mid.jsonl"), 6 * 1024);
    write_file(path(".claude/projects/-work-b/fresh.jsonl"), 5 * 1024);
    write_file(path(".local/bin/claude"), 100);
    age(".claude/projects/-work-a/old.jsonl", 100);
    age(".claude/projects/-work-a/mid.jsonl", 40);

    write_file(path(as + "Claude/Cache/data_0"), 64 * 1024);
    const std::string idb = as + "Claude/IndexedDB/https_claude.ai_0.indexeddb.";
    write_file(path(idb + "leveldb/CURRENT"), 16);
    write_file(path(idb + "leveldb/MANIFEST-000001"), 200);
    write_file(path(idb + "leveldb/000003.log"), 20 * 1024);
    write_file(path(idb + "blob/1/00/5"), 30 * 1024);
    ageTree(as + "Claude/IndexedDB", 100);

    write_file(path(".codex/cache/models.json"), 4 * 1024);
    write_file(path(".codex/sessions/2024/01/rollout.jsonl"), 9 * 1024);
    age(".codex/sessions/2024/01/rollout.jsonl", 100);

    const std::string ws = as + "Cursor/User/workspaceStorage/";
    write_file(path(as + "Cursor/Cache/c0"), 16 * 1024);
    write_file(path(ws + "ws-old/state.vscdb"), 8 * 1024);
    write_file(path(ws + "ws-old/workspace.json"), 100);
    ageTree(ws + "ws-old", 100);
    write_file(path(ws + "ws-mixed/state.vscdb"), 8 * 1024);
    write_file(path(ws + "ws-mixed/state.vscdb-wal"), 4 * 1024);
    age(ws + "ws-mixed/state.vscdb", 100);
    write_file(path(ws + "loose.json"), 300);
    age(ws + "loose.json", 100);
    makeDatabase(path(as + "Cursor/User/globalStorage/state.vscdb"), 3000);

    const std::string chat = as + "com.openai.chat/";
    write_file(path(chat + "Cache/c1"), 24 * 1024);
    write_file(path(chat + "Local Storage/leveldb/CURRENT"), 16);
    write_file(path(chat + "Local Storage/leveldb/MANIFEST-000002"), 100);
    write_file(path(chat + "Local Storage/leveldb/000004.ldb"), 2048);
    makeDatabase(path(chat + "chat.db"), 2000);
    // A private program, so that no other process of this user passes for
    // the application.
    vesk::testing::make_dirs(path("bin"));
    std::filesystem::copy_file("/bin/sleep", path("bin/chatgpt-app"));
    ::chmod(path("bin/chatgpt-app").c_str(), 0755);
    write_text(".local/share/applications/com.openai.chat.desktop",
               "[Desktop Entry]\nType=Application\nName=ChatGPT\nExec=" + path("bin/chatgpt-app") + " %U\n");

    write_file(path(".ollama/models/blobs/sha256-1"), 300 * 1024);
    vesk::testing::make_dirs(path("empty-data-dirs"));
  }

  ~AiHome() { stopApp(); }

  const std::string& root() const { return m_dir.path(); }
  std::string path(const std::string& rel) const { return rel.empty() ? m_dir.path() : m_dir.path() + "/" + rel; }
  std::string trash() const { return path(".local/share/Trash"); }

  void write_text(const std::string& rel, const std::string& text) const {
    const std::string p = path(rel);
    vesk::testing::make_dirs(p.substr(0, p.rfind('/')));
    std::ofstream(p, std::ios::binary) << text;
  }

  // Sets the modification (and access) date `days` days into the past.
  void age(const std::string& rel, long days) const {
    const struct timespec t{::time(nullptr) - days * kDay, 0};
    const struct timespec times[2] = {t, t};
    ::utimensat(AT_FDCWD, path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // Every entry below and the folder itself, deepest first.
  void ageTree(const std::string& rel, long days) const {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path(rel))) all.push_back(e.path().string());
    for (auto it = all.rbegin(); it != all.rend(); ++it) age(it->substr(root().size() + 1), days);
    age(rel, days);
  }

  // A SQLite database of `rows` rows of 1 KiB, nine in ten deleted: most of
  // its pages are free, so a compaction shrinks it.
  static void makeDatabase(const std::string& file, int rows) {
    vesk::testing::make_dirs(file.substr(0, file.rfind('/')));
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB); BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
      sqlite3_exec(db, "INSERT INTO t(body) VALUES (randomblob(1024));", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT; DELETE FROM t WHERE id % 10 != 0;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  static std::string query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_exec(
          db, sql.c_str(),
          [](void* o, int n, char** values, char**) {
            for (int i = 0; i < n; ++i) *static_cast<std::string*>(o) += values[i] != nullptr ? values[i] : "";
            return 0;
          },
          &out, nullptr);
    }
    sqlite3_close(db);
    return out;
  }

  static uint64_t size(const std::string& file) {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  // Starts the ChatGPT application (a sleeping child of this test).
  void runApp() {
    if (m_app > 0) return;
    const std::string exe = path("bin/chatgpt-app");
    m_app = ::fork();
    if (m_app == 0) {
      ::execl(exe.c_str(), exe.c_str(), "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The child is the application once it has replaced its image.
    const std::string& want = exe;
    for (int i = 0; i < 200; ++i) {
      char buf[4096];
      const ssize_t n = ::readlink(("/proc/" + std::to_string(m_app) + "/exe").c_str(), buf, sizeof buf);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == want) return;
      ::usleep(10000);
    }
  }
  void stopApp() {
    if (m_app <= 0) return;
    ::kill(m_app, SIGKILL);
    ::waitpid(m_app, nullptr, 0);
    m_app = -1;
  }

  // Every regular file and link outside the Trash with its content (or
  // target), to prove that nothing else was touched.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string p = it->path().string();
      if (p == trash()) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink()) {
        out[p] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out[p] = s.str();
      }
    }
    return out;
  }

 private:
  vesk::testing::TempDir m_dir;
  vesk::testing::ScopedEnv m_home{"HOME", m_dir.path()};
  vesk::testing::ScopedEnv m_dataHome{"XDG_DATA_HOME", std::nullopt};
  vesk::testing::ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_dir.path() + "/empty-data-dirs"};
  vesk::testing::ScopedEnv m_cacheHome{"XDG_CACHE_HOME", std::nullopt};
  pid_t m_app = -1;
};

#endif  // VESK_TESTS_APP_AITOOLS_AI_HOME_H_
