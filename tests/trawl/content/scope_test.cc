// The content scope over a temporary home whose status source is a real
// name index built over it: which folders are in scope, which files are
// wanted, and how the ignore files, the git configuration and the skip file
// combine.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/scope.h"
#include "scope_fixture.h"

namespace {

using trawl::content::in_index;
using trawl::content::in_scope;
using trawl::content::Scope;
using trawl::content::wanted_now;
using trawl_test::Home;
using trawl_test::SkipPath;

// No index is built here: in_scope gets only a path and the root, so the ".git" folders and marker
// files that sway its answers have to be on disk before the rows run.
TEST(InScope, FoldersOfTheHome) {
  Home h;
  h.mk("node_modules/a");
  h.put("p/.git/HEAD");
  h.mk("p/node_modules/x");
  h.mk("q/node_modules");
  h.mk("Photos.app");
  h.mk(".app");
  h.mk("go/pkg");
  h.mk("x/go/pkg");
  h.mk("build");
  h.put("b2/build/build.ninja");
  h.put("b3/dist/CACHEDIR.TAG");
  h.put("p/build/build.ninja");
  h.put("r/.git/HEAD");
  h.mk("r/deep/node_modules/y");
  h.mk("cachy/vesk/trawl/content");
  h.mk(".local/share/x");
  h.mk("q/.local/share");
  // Only the path is set and no such file is written. That is enough to put the folder that would
  // hold it, "cachy/vesk/trawl", out of scope with all below it, while "cachy/vesk" stays in.
  SkipPath skip(h.at("cachy/vesk/trawl/content-skip.txt"));
  struct Row {
    std::string rel;
    bool in;
  };
  // Many rows come in pairs that differ in one condition. "q/node_modules" is out but
  // "p/node_modules" is in, since p has a ".git"; "b2/build" is out through its build.ninja, while
  // "p/build" with the same marker is in; "go/pkg" and ".local/share" count only directly under
  // the root.
  const Row rows[] = {
      {"", true},
      {"node_modules", false},
      {"node_modules/a", false},
      {"p/node_modules", true},
      {"p/node_modules/x", true},
      {"q/node_modules", false},
      {"p/.git", false},
      {"p/.git/objects", false},
      {"Photos.app", false},
      {".app", true},
      {"go", true},
      {"go/pkg", false},
      {"x/go/pkg", true},
      {"build", true},
      {"b2/build", false},
      {"b3/dist", false},
      {"p/build", true},
      {"r/deep/node_modules/y", true},
      {"Library/x", false},
      {".local/share/x", false},
      {"q/.local/share", true},
      {"cachy", true},
      {"cachy/vesk", true},
      {"cachy/vesk/trawl", false},
      {"cachy/vesk/trawl/content", false},
  };
  for (const auto& r : rows) EXPECT_EQ(in_scope(h.at(r.rel), h.path()), r.in) << r.rel;
  // A sibling whose name merely begins with the root's path must not pass as lying inside it, so a
  // bare prefix comparison would fail here.
  EXPECT_FALSE(in_scope(h.path() + "X", h.path()));
  EXPECT_FALSE(in_scope(h.path() + "X/a", h.path()));
  EXPECT_FALSE(in_scope("/", h.path()));
  EXPECT_TRUE(in_scope("/", "/"));
  EXPECT_FALSE(in_scope("/tmp", "/"));
}

TEST(InIndex, OverlayFirstThenLiveEntries) {
  Home h;
  h.put("a.txt", "12345");
  h.put("gone.txt");
  auto live = h.index();
  auto st = in_index(*live, h.at("a.txt"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, 5u);
  // The low two bits of kind tell the entry's type: 0 for a file, 1 for a folder.
  EXPECT_EQ(st->kind & 3, 0);
  EXPECT_EQ(in_index(*live, h.path())->kind & 3, 1);
  EXPECT_FALSE(in_index(*live, h.at("nothing")));
  // The file stays on disk, so the empty answer shows that in_index goes by the index and its
  // overlay alone.
  live->remove_path(h.at("gone.txt"));
  EXPECT_FALSE(in_index(*live, h.at("gone.txt")));
  trawl::live::OEnt o;
  o.size = 77;
  o.mtime = 9;
  // Replacing an indexed file takes two steps: the removal hides the 5-byte entry, then put adds
  // the 77-byte one. "new.txt" has nothing to hide and needs only the put.
  live->remove_path(h.at("a.txt"));
  live->put(h.at("a.txt"), o);
  live->put(h.at("new.txt"), o);
  EXPECT_EQ(in_index(*live, h.at("a.txt"))->size, 77u);
  EXPECT_EQ(in_index(*live, h.at("new.txt"))->mtime, 9u);
}

// Scope::file's size and name rules, inside and outside a repository.
TEST(ScopeFiles, SizeAndNameRules) {
  Home h;
  h.mk(".git");  // the root's own ".git" never makes it a repository
  h.put("p/.git/HEAD");
  h.mk("o");
  auto live = h.index();
  SkipPath none;
  Scope s(h.path(), wanted_now(*live));
  struct Row {
    std::string rel;
    uint64_t size;
    bool wanted;
  };
  // None of these files exists; the size is passed in, so each limit can be tried to the byte.
  // Outside a repository "a.txt" passes at 1048576 (1 MiB) and fails one byte later; inside,
  // "x.txt" passes up to 10485760 (10 MiB). The JSON limit excludes its own value: 102399 passes,
  // 102400 does not. An unknown extension is accepted only inside the repository.
  const Row rows[] = {
      {"o/.bashrc", 262144, true},          {"o/.bashrc", 262145, false},
      {"o/README", 10, true},               {"o/a.txt", 1048576, true},
      {"o/a.txt", 1048577, false},          {"o/a.exe", 10, false},
      {"o/a.", 10, false},                  {"o/a.unknownext", 10, false},
      {"o/node_modules", 10, false},        {"o/app.min.js", 10, false},
      {"o/app.js", 10, true},               {"o/Cargo.lock", 10, false},
      {"o/a.json", 102399, true},           {"o/a.json", 102400, false},
      {"o/a.jsonc", 102400, false},         {"o/a.json5", 102399, true},
      {"o/a.json5", 102400, false},         {"o/x.TXT", 10, true},
      {"a.unknownext", 10, false},          {"p/big.txt", 5000000, true},
      {"p/x.txt", 10485760, true},          {"p/x.txt", 10485761, false},
      {"p/x.jsonl", 2000000, false},        {"p/x.jsonl", 1048576, true},
      {"p/x.ndjson", 1048577, false},       {"p/img.PNG", 10, false},
      {"p/a.json", 102399, true},           {"p/a.json", 102400, false},
      {"p/app.min.js", 10, false},          {"p/vendor.bundle.js", 10, false},
      {"p/chunk-12.js", 10, false},         {"p/bundle.css", 10, false},
      {"p/x.chunk.mjs", 10, false},         {"p/app.js", 10, true},
      {"p/Cargo.lock", 10, false},          {"p/package-lock.json", 10, false},
      {"p/a.unknownext", 10, true},         {"p/Makefile", 10, true},
      {"p/.git", 10, false},                {"p/node_modules", 10, true},
  };
  for (const auto& r : rows) EXPECT_EQ(s.file(h.at(r.rel), r.size), r.wanted) << r.rel << " " << r.size;
}

// Each test gets this tree afresh, with the index taken as the last step of SetUp. Whatever a test
// writes afterwards is on disk but unknown to `live`.
class ScopeRules : public ::testing::Test {
 protected:
  void SetUp() override {
    h.put("p/.git/HEAD");
    h.put("p/.gitignore", "gen/\n*.log\n*.tmp\n");
    // Sets .ignore against the .gitignore beside it: "*.log" rejects "x.log", but this line wins
    // "keep.log" back, in the folders below as well.
    h.put("p/.ignore", "!keep.log\n");
    h.put("p/d/.gitignore", "!*.tmp\n");
    h.put("p/gen/x.c");
    h.put("p/sub/gen/x.c");
    // A plain file named "gen": the pattern "gen/" matches folders only, so this one stays wanted.
    h.put("p/gen2/gen");
    // o is no repository, so this .gitignore has no effect and "o/a.txt" is wanted, while the
    // .ignore next to it still rejects "o/a.md".
    h.put("o/.gitignore", "*.txt\n");
    h.put("o/.ignore", "*.md\n");
    h.put(".gx", "global-*\n");
    h.put(".config/git/ignore", "default-*\n");
    // The mixed case, the quotes and the "~" all have to be understood for "~/.gx" to apply. Once
    // it does, the default ".config/git/ignore" is not used, so "p/default-1.txt" is wanted.
    h.put(".gitconfig", "[user]\n\tname = x\n[Core]\n\texcludesFile = \"~/.gx\"\n");
    // A linked worktree of p, and a submodule whose git folder lies in p's.
    h.put("wt/.git", "gitdir: " + h.at("p/.git/worktrees/wt") + "\n");
    h.put("wt/a.c");
    h.mk("p/.git/worktrees/wt");
    // The relative path starts from the folder holding this file, giving "p/.git/modules/sub2".
    // The exclude file there covers the submodule only: "p/sub2/a.ex" is rejected, "p/a.ex" is
    // not.
    h.put("p/sub2/.git", "gitdir: ../.git/modules/sub2\n");
    h.put("p/.git/modules/sub2/info/exclude", "*.ex\n");
    // A repository whose git folder names a common folder elsewhere.
    h.put("r/.git", "gitdir: " + h.at("gd") + "\n");
    // Resolved against "gd", this leads to "common", whose info/exclude then rejects "r/a.cx".
    h.put("gd/commondir", "../common\n");
    h.put("common/info/exclude", "*.cx\n");
    live = h.index();
  }
  // The size is fixed at 10 bytes, far below the limits, so that the rules alone decide.
  bool file(Scope& s, const std::string& rel) { return s.file(h.at(rel), 10); }

  Home h;
  std::unique_ptr<trawl::live::Live> live;
  SkipPath none;
};

TEST_F(ScopeRules, IgnoreFilesCombine) {
  Scope s(h.path(), wanted_now(*live));
  EXPECT_FALSE(s.place(h.at("p/gen")));
  EXPECT_FALSE(s.place(h.at("p/sub/gen")));
  ASSERT_TRUE(s.place(h.at("p/gen2")));
  EXPECT_TRUE(s.place(h.at("p/gen2"))->in_repo);
  EXPECT_FALSE(s.place(h.path())->in_repo);
  const std::pair<const char*, bool> rows[] = {
      {"p/gen/x.c", false},     {"p/sub/gen/x.c", false},  {"p/gen2/gen", true},    {"p/x.log", false},
      {"p/keep.log", true},     {"p/d/keep.log", true},    {"p/d/e/keep.log", true}, {"p/a.tmp", false},
      {"p/d/a.tmp", true},      {"o/a.txt", true},         {"o/a.md", false},       {"p/global-1.txt", false},
      {"o/global-1.txt", true}, {"p/default-1.txt", true}, {"wt/a.c", false},       {"p/sub2/a.ex", false},
      {"p/sub2/b.c", true},     {"p/a.ex", true},          {"r/a.cx", false},       {"r/a.c", true},
  };
  for (const auto& [rel, want] : rows) EXPECT_EQ(file(s, rel), want) << rel;
  EXPECT_FALSE(s.place(h.at("wt")));
}

TEST_F(ScopeRules, GlobalExcludesFile) {
  struct Row {
    const char* label;
    const char* gitconfig;    // nullptr: none
    const char* xdg_config;  // nullptr: none
    bool global_1, default_1;
  };
  // With "empty value", the blank setting in the first file still counts as set: neither the
  // second file's "~/.gx" nor the default file applies, and both names are wanted. In "other
  // section" nothing valid is set, so the default file rejects "default-1.txt".
  const Row rows[] = {
      {"other section", "[user]\n excludesfile = ~/.gx\n", nullptr, true, false},
      {"empty value", "[core]\nexcludesfile =\n", "[core]\nexcludesfile = ~/.gx\n", true, true},
      {"second file", nullptr, "[core]\n  excludesfile=~/.gx\n", false, true},
      {"first setting wins", "[core]\nexcludesfile = ~/.gx\nexcludesfile = ~/.config/git/ignore\n", nullptr, false,
       true},
      {"bracketed subsection", "[core \"x\"]\nexcludesfile = ~/.gx\n", nullptr, true, false},
  };
  for (const auto& r : rows) {
    // Both configurations are removed first so that no row inherits the last one's. The index is
    // not rebuilt, yet each new Scope follows the change, so the configuration is taken from disk
    // whatever the index holds.
    unlink(h.at(".gitconfig").c_str());
    unlink(h.at(".config/git/config").c_str());
    if (r.gitconfig) h.put(".gitconfig", r.gitconfig);
    if (r.xdg_config) h.put(".config/git/config", r.xdg_config);
    Scope s(h.path(), wanted_now(*live));
    EXPECT_EQ(file(s, "p/global-1.txt"), r.global_1) << r.label;
    EXPECT_EQ(file(s, "p/default-1.txt"), r.default_1) << r.label;
    // Never outside a repository.
    EXPECT_TRUE(file(s, "o/global-1.txt")) << r.label;
  }
}

TEST_F(ScopeRules, AnIgnoreFileTheIndexHasNotSeenHasNoEffect) {
  // The first five bytes are still the "*.md" line the index knew, so "o/a.md" remains rejected
  // under the old index; "*.c" is only expected to count once a fresh index is built.
  h.put("o/.ignore", "*.md\n*.c\n");  // larger than the index knows
  h.put("n/.ignore", "*.c\n");
  Scope s(h.path(), wanted_now(*live));
  EXPECT_TRUE(file(s, "n/a.c"));
  EXPECT_FALSE(file(s, "o/a.md"));
  auto fresh = h.index();
  Scope t(h.path(), wanted_now(*fresh));
  EXPECT_FALSE(file(t, "n/a.c"));
  EXPECT_FALSE(file(t, "o/a.c"));
}

TEST(ScopeSkip, SkipFileAndTheIndexFolder) {
  Home h;
  const std::string own = "cachy/vesk/trawl";
  // Covers the accepted forms: a comment, a "~/" path, an absolute path with a trailing slash, a
  // path relative to the home with blanks around it, and an empty line. The three paths come out
  // absolute, trimmed and without the slash.
  h.put(own + "/content-skip.txt", "# mine\n~/s1\n" + h.at("s2") + "/\n  s3/x  \n\n");
  h.put(own + "/content/manifest.txt");
  h.put("s1/a.c");
  h.put("s2/a.c");
  h.put("s3/x/a.c");
  h.put("s3/a.c");
  h.put("cachy/a.c");
  auto live = h.index();
  SkipPath skip(h.at(own + "/content-skip.txt"));
  Scope s(h.path(), wanted_now(*live));
  EXPECT_EQ(s.skip(), (std::vector<std::string>{h.at("s1"), h.at("s2"), h.at("s3/x")}));
  // The last two folders are not in the skip list; they are refused because the skip file's own
  // folder is out of scope.
  for (const char* rel : {"s1", "s2", "s3/x", "cachy/vesk/trawl", "cachy/vesk/trawl/content"}) {
    EXPECT_FALSE(s.place(h.at(rel))) << rel;
  }
  EXPECT_TRUE(s.place(h.at("s3")));
  EXPECT_TRUE(s.place(h.at("cachy/vesk")));
  EXPECT_TRUE(s.file(h.at("s3/a.c"), 1));
  EXPECT_TRUE(s.file(h.at("cachy/a.c"), 1));
  EXPECT_FALSE(s.file(h.at("s3/x/a.c"), 1));
  EXPECT_FALSE(s.file(h.at(own + "/content/manifest.txt"), 1));
  // Until a store has opened there is no skip file.
  SkipPath::set(std::nullopt);
  Scope t(h.path(), wanted_now(*live));
  EXPECT_TRUE(t.skip().empty());
  EXPECT_TRUE(t.place(h.at("s1")));
}

// A FIFO where a ".git" file, a "commondir", a git configuration or the
// skip file should be: absent, and nothing waits for a writer.
TEST(ScopePlanted, GitFilesThatAreNotPlainNeverBlock) {
  Home h;
  h.mk("f1");
  h.fifo("f1/.git");
  h.put("r2/.git", "gitdir: " + h.at("gd2") + "\n");
  h.mk("gd2");
  h.fifo("gd2/commondir");
  h.put("r3/.git", "gitdir: " + h.at("gd3") + "\n");  // a FIFO once indexed
  h.put("r2/a.c");
  h.put("r3/a.c");
  h.put("f1/a.c");
  h.fifo(".gitconfig");
  h.mk("idx");
  h.fifo("idx/content-skip.txt");
  auto live = h.index();
  // The index still lists a plain file here, so its word is not enough: the FIFO has to be noticed
  // when the file itself is reached.
  unlink(h.at("r3/.git").c_str());
  h.fifo("r3/.git");
  SkipPath skip(h.at("idx/content-skip.txt"));
  // Runs on another thread so that the test can put a time limit on it. The task borrows the
  // locals by reference; `done` is declared last and its destructor waits for the task, so they
  // outlive it.
  auto done = std::async(std::launch::async, [&] {
    Scope s(h.path(), wanted_now(*live));
    EXPECT_TRUE(s.skip().empty());
    for (const char* rel : {"f1", "r2", "r3"}) {
      auto p = s.place(h.at(rel));
      ASSERT_TRUE(p) << rel;
      // Even a ".git" that is a FIFO makes its folder a repository; it just yields no exclude
      // rules.
      EXPECT_TRUE(p->in_repo) << rel;
      EXPECT_FALSE(p->rules->exclude) << rel;
      EXPECT_TRUE(s.file(h.at(std::string(rel) + "/a.c"), 1)) << rel;
    }
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
