// The AI tools' measurements and compaction against standard tools on the
// same data, in the same run:
//   AITools::scan           vs du -s -B512 over the same paths (coreutils)
//   AITools::databases      vs find -maxdepth 4 -iname … -type f -size +64k
//   AITools::staleSessions  vs find -type f -mmin +43200 (findutils)
//   AITools::compact        vs sqlite3 running the same SQL on an identical copy
// The home (at least 200,000 files over the tools' cache, session and data
// folders) is built once under BASE/vesk-aitools-bench and reused; every
// measurement is warm (one untimed pass first) and the median of R runs.
//
//   aitools_bench [--files N] [--runs R] [--dir BASE] [--db-mib M]
//
// Goals: scan, databases and staleSessions at most 1.0 × their tool's time;
// compaction at most 1.1 × sqlite3's, with the same size after.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QString>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aitools/AITools.h"
#include "cache_tree.h"

namespace {

using namespace vesk::bench;
using Clock = std::chrono::steady_clock;

const std::string kAs = "Library/Application Support/";
// Cache and session folders of the tool table (with a data root among them).
const std::vector<std::string> kFolders{
    ".claude/cache",     ".claude/projects", kAs + "Claude/Cache",         kAs + "Cursor/Cache",
    ".codex/sessions",   ".codex/cache",     kAs + "Cursor/User/workspaceStorage",
    kAs + "com.openai.chat/Cache", kAs + "com.openai.chat/Local Storage", ".ollama/models"};

double timed(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double medianOf(int runs, const std::function<double()>& f) {
  f();  // warm
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(f());
  return median(t);
}

// The first line of a shell command's output.
std::string firstLine(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, p) != nullptr) out = buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

uint64_t fileSize(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void makeDatabase(const std::string& file, int mib) {
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB);", nullptr, nullptr,
               nullptr);
  const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(mib * 1024) + ") INSERT INTO t(body) SELECT randomblob(1000) FROM n;";
  sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "DELETE FROM t WHERE id % 10 != 0;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  int dbMib = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--db-mib") == 0) dbMib = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string home = prepare_home(o, "vesk-aitools-bench", kFolders);
  ::setenv("HOME", home.c_str(), 1);
  // Something for the searches to find: fifty databases, and Codex's
  // sessions aged past the 30-day cut-off.
  for (int i = 0; i < 50; ++i) {
    const std::string dir = home + "/" + kAs + "Cursor/User/workspaceStorage/ws" + std::to_string(i);
    make_dirs(dir);
    std::FILE* f = std::fopen((dir + "/state.vscdb").c_str(), "wb");
    if (f == nullptr) return 1;
    const std::string page(70000, 'x');
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
  }
  const std::string age = "find " + quoted(home + "/.codex/sessions") + " -type f -exec touch -d '100 days ago' {} +";
  if (std::system(age.c_str()) != 0) return 1;
  std::string paths;
  for (const std::string& f : kFolders) paths += " " + quoted(home + "/" + f);

  // scan against du.
  uint64_t scanned = 0;
  const double scanT = medianOf(o.runs, [&] {
    return timed([&] {
      scanned = 0;
      for (const AITools::Report& r : AITools::scan(/*budgetPerPath=*/3600)) scanned += r.total();
    });
  });
  const double duT = medianOf(o.runs, [&] {
    std::vector<std::string> args{"du", "-s", "-B512"};
    for (const std::string& f : kFolders) args.push_back(home + "/" + f);
    return run_quiet(args);
  });
  // du counts the folders' own blocks too; the size walk counts files only.
  const uint64_t duTotal = std::strtoull(firstLine("du -s -B512 -c" + paths + " | tail -1").c_str(), nullptr, 10) * 512;
  const uint64_t folderBlocks =
      std::strtoull(firstLine("find" + paths + " -type d -printf '%b\\n' | awk '{s+=$1} END {print s}'").c_str(),
                    nullptr, 10) * 512;
  std::printf("scan           %8.3f s   du -s -B512 %8.3f s   ratio %.2f   totals %s (%llu + %llu folder bytes = du %llu)\n",
              scanT, duT, scanT / duT, scanned + folderBlocks == duTotal ? "equal" : "DIFFER",
              static_cast<unsigned long long>(scanned), static_cast<unsigned long long>(folderBlocks),
              static_cast<unsigned long long>(duTotal));

  // databases against find over the same data root.
  const std::string root = home + "/" + kAs + "Cursor/User";
  int found = 0;
  const double dbT = medianOf(o.runs, [&] {
    return timed([&] { found = static_cast<int>(AITools::databases("cursor", INT_MAX).size()); });
  });
  const double findDbT = medianOf(o.runs, [&] {
    return run_quiet({"find", root, "-maxdepth", "4", "(", "-iname", "*.vscdb", "-o", "-iname", "*.db", "-o", "-iname",
                      "*.sqlite", ")", "-type", "f", "-size", "+64k"});
  });
  std::printf("databases      %8.3f s   find        %8.3f s   ratio %.2f   (%d found)\n", dbT, findDbT, dbT / findDbT,
              found);

  // staleSessions against find over the same session folders.
  int stale = 0;
  const double sessT = medianOf(o.runs, [&] {
    return timed([&] {
      stale = 0;
      for (const char* id : {"claude-code", "codex", "cursor", "chatgpt"}) {
        stale += static_cast<int>(AITools::staleSessions(id, 30, INT_MAX).size());
      }
    });
  });
  const double findSessT = medianOf(o.runs, [&] {
    std::vector<std::string> args{"find"};
    for (const std::string& f : std::vector<std::string>{".claude/projects", ".codex/sessions", kAs + "Cursor/User/workspaceStorage",
                                 kAs + "com.openai.chat/Local Storage"}) {
      args.push_back(home + "/" + f);
    }
    for (const char* a : {"-type", "f", "-mmin", "+43200"}) args.emplace_back(a);
    return run_quiet(args);
  });
  std::printf("staleSessions  %8.3f s   find        %8.3f s   ratio %.2f   (%d stale)\n", sessT, findSessT,
              sessT / findSessT, stale);

  // Compaction of identical fresh copies of one template, in turns, R times.
  const std::string tmpl = o.base + "/vesk-aitools-bench-template.db";
  const std::string ours = o.base + "/vesk-aitools-bench-ours.db";
  const std::string theirs = o.base + "/vesk-aitools-bench-sqlite3.db";
  makeDatabase(tmpl, dbMib);
  const uint64_t before = fileSize(tmpl);
  std::vector<double> oursT, theirsT;
  AITools::Compaction c;
  for (int i = 0; i < o.runs; ++i) {
    const std::string copy = "cp " + quoted(tmpl) + " " + quoted(ours) + " && cp " + quoted(tmpl) + " " +
                             quoted(theirs) + " && cat " + quoted(ours) + " " + quoted(theirs) + " > /dev/null && sync";
    if (std::system(copy.c_str()) != 0) return 1;
    // Turns alternate, so that neither side always meets the other's
    // write-back.
    const auto runOurs = [&] { oursT.push_back(timed([&] { c = AITools::compact(QString::fromStdString(ours)); })); };
    const auto runTheirs = [&] {
      theirsT.push_back(run_quiet({"sqlite3", theirs, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;"}));
    };
    if (i % 2 == 0) {
      runOurs();
      runTheirs();
    } else {
      runTheirs();
      runOurs();
    }
  }
  const double compactT = median(oursT), toolT = median(theirsT);
  std::printf("compact        %8.3f s   sqlite3     %8.3f s   ratio %.2f   (%llu -> %llu bytes, sqlite3 %llu, %s)\n",
              compactT, toolT, compactT / toolT, static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(c.after), static_cast<unsigned long long>(fileSize(theirs)),
              c.ok && c.after == fileSize(theirs) ? "same size" : "DIFFER");
  for (const std::string& f : {tmpl, ours, theirs}) std::remove(f.c_str());
  return 0;
}
