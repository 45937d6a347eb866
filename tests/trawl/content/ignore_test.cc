// Ignore-file patterns: the verdicts of one file's lines, checked against
// git's own reading of the same file on the same tree where git reads them
// the same way; reading ignore files that are not plain files; the cache.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/ignore.h"
#include "../live_fixture.h"

// POSIX leaves this declaration to the program. Handing it to the spawned git is how the setenv
// calls below reach it.
extern char** environ;

namespace {

using trawl::content::Globs;
using trawl::content::Stat;
using trawl::content::Verdict;
using trawl_test::TempTree;

// Verdicts are compared as words so that a failed check prints "keep" instead of a number.
const char* name(Verdict v) {
  switch (v) {
    case Verdict::ignore: return "ignore";
    case Verdict::keep: return "keep";
    default: return "undecided";
  }
}

// Runs a program with `argv`, standard output captured; its exit status in
// `status`.
std::string run(const std::vector<std::string>& args, int* status, const std::string& input = "") {
  // `p` carries the child's output back, `in` feeds its input; index 0 is the reading end of both.
  int p[2], in[2];
  // Close-on-exec keeps spare pipe ends out of the child. If it inherited the writing end of its
  // own input, it would never see that input end.
  if (pipe2(p, O_CLOEXEC) != 0) return {};
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps exactly these two as
  // its standard output and input.
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  pid_t pid = -1;
  // The program is looked up in PATH. A failure comes back as an error number, and `pid` is then
  // reset so that nothing is waited for and `status` stays -1.
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its writing end, or the read loop below would wait for an end of file
  // that cannot come.
  close(p[1]);
  close(in[0]);
  // Small inputs: they fit the pipe, so writing first cannot wait on the reader.
  (void)!write(in[1], input.data(), input.size());
  // Closing tells a program that reads standard input to its end that there is no more.
  close(in[1]);
  std::string out;
  char buf[4096];
  ssize_t r;
  while ((r = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(r));
  close(p[0]);
  *status = -1;
  // Waiting comes after the output is drained: a child stuck on a full pipe would never exit. The
  // value is the raw wait status, which is zero exactly for a normal exit with code 0.
  if (pid > 0) waitpid(pid, status, 0);
  return out;
}

// One path to ask about. `is_dir` matters because a pattern with a trailing slash fits folders
// alone, and `want` is the verdict of the code under test.
struct Probe {
  std::string path;  // relative to the ignore file's folder
  bool is_dir;
  Verdict want;
  // What git says when it reads the file otherwise, and why.
  std::optional<Verdict> git = std::nullopt;
  const char* why = "";
};

struct Case {
  const char* label;
  std::string text;
  std::vector<Probe> probes;
};

const Verdict I = Verdict::ignore, K = Verdict::keep, U = Verdict::undecided;

// Each entry is one whole ignore file with its probes, shared by the table test and the comparison
// with git. The last matching line decides: with "*.log" then "!keep.log", keep.log fits both and
// is kept; with the lines swapped it is ignored.
std::vector<Case> cases() {
  return {
      {"negation after", "*.log\n!keep.log\n",
       {{"x.log", false, I}, {"keep.log", false, K}, {"d/y.log", false, I}, {"d/keep.log", false, K}}},
      {"negation before", "!keep.log\n*.log\n", {{"keep.log", false, I}, {"x.log", false, I}}},
      {"trailing slash", "build/\n",
       {{"a/build", true, I}, {"b/build", false, U}, {"build", true, I}, {"builds", true, U}}},
      {"leading slash", "/top.txt\n", {{"top.txt", false, I}, {"d/top.txt", false, U}}},
      {"bare name", "name.txt\n", {{"name.txt", false, I}, {"d/e/name.txt", false, I}}},
      {"inner slash", "d/inner.txt\n",
       {{"d/inner.txt", false, I}, {"x/d/inner.txt", false, U}, {"d/e/inner.txt", false, U}}},
      {"folder contents", "out/**\n", {{"out", true, U}, {"out/a", false, I}, {"out/b/c", false, I}}},
      {"everything", "**\n", {{"x", false, I}, {"d", true, I}, {"d/y", false, I}}},
      {"deep infix", "a/**/z\n", {{"a/z", false, I}, {"a/b/z", false, I}, {"a/b/c/z", false, I}, {"x/a/z", false, U}}},
      {"escaped hash and bang", "\\#hash\n\\!bang\n", {{"#hash", false, I}, {"!bang", false, I}}},
      {"comment", "#hash\n", {{"#hash", false, U}}},
      {"escaped trailing space", "trail\\ \n", {{"trail ", false, I}, {"trail", false, U}}},
      {"trailing space trimmed", "trim   \n", {{"trim", false, I}}},
      {"leading spaces kept", "  lead\n", {{"  lead", false, I}, {"lead", false, U}}},
      {"braces", "{x,y}.md\n",
       {{"x.md", false, I, U, "git has no brace alternatives"},
        {"y.md", false, I, U, "git has no brace alternatives"},
        {"z.md", false, U}}},
      {"bad patterns dropped alone", "{a,{b}}\n{open\n[z-a]\nother\n",
       {{"other", false, I},
        {"a", false, U},
        {"{open", false, U, I, "git reads a brace as a plain byte; here an unclosed one drops the line"}}},
      {"unclosed bracket", "[abc\n",
       {{"[abc", false, I, U, "git's matcher gives up on an unclosed '['; here it is the byte itself"}}},
      {"bracket first member", "[]]x\n", {{"]x", false, I}, {"x", false, U}}},
      {"classes", "[!a]1\n[b-d]2\n", {{"z1", false, I}, {"a1", false, U}, {"c2", false, I}, {"e2", false, U}}},
      {"star stays in one folder", "a*c\n", {{"abc", false, I}, {"ac", false, I}, {"a/c", false, U}}},
      {"question mark", "?.txt\n", {{"x.txt", false, I}, {"xy.txt", false, U}, {".txt", false, U}}},
      {"special bytes literal", "a.b\nc++(1)$\n", {{"a.b", false, I}, {"axb", false, U}, {"c++(1)$", false, I}}},
      {"bytes, not characters", "caf\xC3\xA9*\n*.\xFF\nn??\n",
       {{"caf\xC3\xA9.txt", false, I}, {"x.\xFF", false, I}, {"n\xC3\xA9", false, I}, {"nx", false, U}}},
      {"last match wins over folders only", "x\n!x/\n", {{"x", true, K}, {"d/x", false, I}}},
  };
}

TEST(IgnorePatterns, TableOfVerdicts) {
  for (const auto& c : cases()) {
    auto g = Globs::compile(c.text);
    for (const auto& p : c.probes) {
      // A file whose lines give no pattern, such as the "comment" entry, compiles to null, which
      // means the same as no match.
      const Verdict v = g ? g->decide(p.path, p.is_dir) : Verdict::undecided;
      EXPECT_EQ(name(v), std::string(name(p.want))) << c.label << ": " << p.path;
    }
  }
}

// The same table through `git check-ignore --no-index` on a tree that holds
// every probe as a real file or folder.
TEST(IgnorePatterns, GitReadsTheTableTheSameWay) {
  TempTree home;  // an empty global configuration for git
  // System, global and home settings could name further exclude files, which would change git's
  // answers from one machine to the next.
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("HOME", home.path().c_str(), 1);
  for (const auto& c : cases()) {
    // A new repository for each entry, so no other entry's rules or files are in the way.
    TempTree repo;
    int status = 0;
    run({"git", "init", "-q", repo.path()}, &status);
    ASSERT_EQ(status, 0) << "git init";
    repo.file(".gitignore", c.text);
    // -v names the deciding pattern and -n reports paths without a match as well, so git answers
    // for every probe. --no-index makes it go by the patterns without asking what is tracked.
    std::vector<std::string> args{"git", "-C", repo.path(), "check-ignore", "--no-index", "-v", "-n", "-z", "--stdin"};
    std::string input;
    for (const auto& p : c.probes) {
      const std::string full = repo.at(p.path);
      (void)!system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
      // Git learns from the disk whether a path is a folder, so the kind must be real for patterns
      // like "build/" to be judged properly.
      if (p.is_dir) {
        mkdir(full.c_str(), 0755);
      } else {
        repo.file(p.path, "x");
      }
      // Paths are sent relative to the repository, which -C makes git's working folder; zero bytes
      // keep names with spaces or odd bytes whole.
      input += p.path;
      input.push_back('\0');
    }
    const std::string out = run(args, &status, input);
    // -z: source, line number, pattern, path, each ended by a zero byte.
    std::vector<std::string> fields;
    for (size_t s = 0; s < out.size();) {
      const size_t z = out.find('\0', s);
      // Empty fields are kept, since a path without a match comes back as three empty fields and
      // its name.
      fields.push_back(out.substr(s, z - s));
      s = z + 1;
    }
    // Four fields per probe; without this check the indexing below could run past the end.
    ASSERT_EQ(fields.size(), 4 * c.probes.size()) << c.label << ": git said " << out;
    for (size_t i = 0; i < c.probes.size(); ++i) {
      const auto& p = c.probes[i];
      // For the second probe, i = 1, the pattern is field 6 and the path field 7.
      const std::string& pattern = fields[4 * i + 2];
      // The pattern comes back as written in the file, so a leading '!' is a real negation; an
      // escaped one starts with a backslash and counts as ignore.
      const Verdict git = pattern.empty() ? U : pattern[0] == '!' ? K : I;
      EXPECT_EQ(fields[4 * i + 3], p.path);
      EXPECT_EQ(name(git), std::string(name(p.git.value_or(p.want)))) << c.label << ": " << p.path << " " << p.why;
    }
  }
}

TEST(IgnorePatterns, LinesBecomeGlobs) {
  struct Row {
    const char* line;
    const char* glob;  // nullptr: skipped
    bool negated, dir_only;
  };
  const Row rows[] = {
      {"", nullptr, false, false},          {"# note", nullptr, false, false},
      {"   ", nullptr, false, false},       {"!", nullptr, false, false},
      {"/", nullptr, false, false},         {"!/", nullptr, false, false},
      {"a", "**/a", false, false},          {"/a", "a", false, false},
      {"a/", "**/a", false, true},          {"a\\/", "**/a", false, true},
      {"!a/b", "a/b", true, false},         {"\\!a", "**/!a", false, false},
      {"**", "**", false, false},           {"a/**", "a/**/*", false, false},
      {"/**", "**", false, false},          {"x \\ ", "**/x \\ ", false, false},
      {"a\t\r", "**/a", false, false},      {"  b", "**/  b", false, false},
  };
  for (const auto& r : rows) {
    const auto got = trawl::content::parse_ignore(r.line);
    if (!r.glob) {
      EXPECT_TRUE(got.empty()) << "'" << r.line << "'";
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << r.line;
    EXPECT_EQ(got[0].glob, r.glob) << r.line;
    EXPECT_EQ(got[0].negated, r.negated) << r.line;
    EXPECT_EQ(got[0].dir_only, r.dir_only) << r.line;
  }
  // The last line needs no line feed; carriage returns are trailing space.
  EXPECT_EQ(trawl::content::parse_ignore("a\r\nb").size(), 2u);
  // Null also stands for "no usable pattern": the first text has nothing but comments and blanks,
  // the second nothing but lines that are refused.
  EXPECT_FALSE(Globs::compile("# only\n\n   \n#comments\n"));
  EXPECT_FALSE(Globs::compile("{open\n[z-a]\n"));
}

TEST(IgnorePatterns, GlobsRender) {
  struct Row {
    const char* glob;
    const char* expr;  // nullptr: refused
  };
  const Row rows[] = {
      {"**", ".*"},
      {"**/a", "(?:/?|.*/)a"},
      {"a/**", "a/.*"},
      {"a/**/b", "a(?:/|/.*/)b"},
      {"**/**", ".*"},
      {"a**", "a[^/]*[^/]*"},
      {"**a", "[^/]*[^/]*a"},
      {"?x*", "[^/]x[^/]*"},
      {"a.b", "a\\x2eb"},
      {"\xC3\xA9", "\\xc3\\xa9"},
      {"[!a-c]", "[^a-c]"},
      {"[^-]", "[^\\x2d]"},
      {"[a-]", "[a\\x2d]"},
      {"[]-a]", "[\\x5d-a]"},
      {"[", "\\x5b"},
      {"{a,b/**}", "(?:a|b/.*)"},
      {"{,}", ""},
      {"x}", "x"},
      {"a,b", "a\\x2cb"},
      {"\\*", "\\x2a"},
      {"{a,{b}}", nullptr},
      {"{a", nullptr},
      {"[b-a]", nullptr},
      {"a\\", nullptr},
  };
  for (const auto& r : rows) {
    const auto t = trawl::content::glob_regex::tokenize(r.glob);
    if (!r.expr) {
      // The refusal comes from `tokenize`, so `expression` is not reached for these rows.
      EXPECT_FALSE(t) << r.glob;
      continue;
    }
    ASSERT_TRUE(t) << r.glob;
    EXPECT_EQ(trawl::content::glob_regex::expression(*t), r.expr) << r.glob;
  }
}

// ---- reading ----------------------------------------------------------------

TEST(IgnoreFiles, OnlyPlainSmallFilesAreRead) {
  using trawl::content::read_small;
  TempTree t;
  t.file("plain", "a\n");
  // One byte over the limit of 1 << 20; the next file is exactly at it and must still be read.
  t.file("big", std::string((1u << 20) + 1, 'x'));
  t.file("limit", std::string(1u << 20, 'x'));
  // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
  ASSERT_EQ(mkfifo(t.at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(t.at("plain").c_str(), t.at("link").c_str()), 0);
  // A device that never ends: a reader that went by its reported size or read until the end would
  // go wrong here.
  ASSERT_EQ(symlink("/dev/zero", t.at("zero").c_str()), 0);
  ASSERT_EQ(symlink(t.at("fifo").c_str(), t.at("fifolink").c_str()), 0);
  t.dir("folder");
  // Run apart, so that a read that waits fails the test instead of hanging it.
  auto done = std::async(std::launch::async, [&] {
    EXPECT_EQ(read_small(t.at("plain"), false), "a\n");
    EXPECT_EQ(read_small(t.at("limit"), false)->size(), 1u << 20);
    EXPECT_FALSE(read_small(t.at("big"), false));
    EXPECT_FALSE(read_small(t.at("fifo"), false));
    EXPECT_FALSE(read_small(t.at("fifo"), true));
    EXPECT_FALSE(read_small(t.at("fifolink"), true));
    // The second argument says whether a symbolic link may be followed: the same link is refused
    // with false and read with true. Following it does not lift the other rules, as the links to
    // the FIFO and the device show.
    EXPECT_FALSE(read_small(t.at("link"), false));
    EXPECT_EQ(read_small(t.at("link"), true), "a\n");
    EXPECT_FALSE(read_small(t.at("zero"), true));
    EXPECT_FALSE(read_small(t.at("folder"), true));
    EXPECT_FALSE(read_small(t.at("missing"), true));
    EXPECT_FALSE(read_small("", true));
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A status source that reports what a test says and counts its questions.
struct FakeStat {
  std::map<std::string, Stat> known;
  trawl::content::StatFn fn() {
    // The function captures `this`, so it must not outlive the FakeStat; later edits of `known`
    // are seen by functions already handed out.
    return [this](std::string_view p) -> std::optional<Stat> {
      auto it = known.find(std::string(p));
      if (it == known.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(IgnoreFiles, CachedBySizeAndTime) {
  using trawl::content::load_globs;
  TempTree t;
  const std::string f = t.at(".gitignore");
  t.file(".gitignore", "a\n");
  FakeStat st;
  // Unknown to the status source: no rules, even though the file is there.
  EXPECT_FALSE(load_globs(st.fn(), f));
  // Size 2, kind 0 for a regular file, time 100. The size fits "a\n", and "b\n" below has the same
  // length.
  st.known[f] = Stat{2, 0, 100};
  auto first = load_globs(st.fn(), f);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->decide("a", false), Verdict::ignore);
  // Same size and time in the index: the file is not read again.
  t.file(".gitignore", "b\n");
  // Comparing pointers shows that the very same compiled object came back, although the disk now
  // holds another rule.
  EXPECT_EQ(load_globs(st.fn(), f), first);
  // The time alone changes, and that is enough for the file to be read again.
  st.known[f].mtime = 101;
  auto second = load_globs(st.fn(), f);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->decide("b", false), Verdict::ignore);
  EXPECT_EQ(second->decide("a", false), Verdict::undecided);
  // Reported as a folder or a link: absent, and the cache keeps its entry.
  st.known[f].kind = 1;
  EXPECT_FALSE(load_globs(st.fn(), f));
  st.known[f].kind = 0;
  // The earlier object returns without a new compile, so the refusal in between did not clear it.
  EXPECT_EQ(load_globs(st.fn(), f), second);
}

TEST(IgnoreFiles, PlantedFilesAreNoRules) {
  using trawl::content::load_globs;
  TempTree t;
  ASSERT_EQ(mkfifo(t.at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", t.at("zero").c_str()), 0);
  // The first line would ignore everything, so accepting just the beginning of this oversized file
  // would show up as a rule.
  t.file("big", "*\n" + std::string(1u << 20, '#'));
  FakeStat st;
  // The index may be behind the disk: it still says regular file.
  for (const char* n : {"fifo", "zero", "big"}) st.known[t.at(n)] = Stat{3, 0, 7};
  auto done = std::async(std::launch::async, [&] {
    for (const char* n : {"fifo", "zero", "big"}) EXPECT_FALSE(load_globs(st.fn(), t.at(n))) << n;
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Unreadable is remembered under its size and time, like any result.
  trawl::content::IgnoreCache& c = trawl::content::ignore_cache();
  // The cache is shared by the whole process and guarded by its own mutex. The count comes before
  // the lookup with [], which would itself insert a missing entry.
  std::lock_guard<std::mutex> lock(c.mu);
  ASSERT_TRUE(c.map.count(t.at("fifo")));
  EXPECT_EQ(c.map[t.at("fifo")].mtime, 7u);
}

// ---- the matcher's memory ---------------------------------------------------

class SmallBudget : public ::testing::Test {
 protected:
  void TearDown() override {
    Globs::set_max_mem_for_tests(int64_t{64} << 20);
    Globs::set_fails_for_tests(false);
  }
};

TEST_F(SmallBudget, APatternTooLargeIsDroppedAlone) {
  Globs::set_max_mem_for_tests(int64_t{64} << 10);
  std::string huge;
  // 8000 bytes of pattern, which render as "[^/][^/]*" 4000 times, some 36,000 characters of
  // expression against a budget of 64 KiB.
  for (int i = 0; i < 4000; ++i) huge += "?*";
  auto g = Globs::compile(huge + "\n*.tmp\n!keep.tmp\n");
  ASSERT_TRUE(g);
  // The two small patterns remain. The verdicts below also show that dropping the first line does
  // not shift the negation onto the wrong pattern.
  EXPECT_EQ(g->expressions().size(), 2u);
  EXPECT_EQ(g->decide("a.tmp", false), Verdict::ignore);
  EXPECT_EQ(g->decide("keep.tmp", false), Verdict::keep);
}

TEST_F(SmallBudget, RunningOutOfMemoryAsksEachPattern) {
  // The set's automaton may outgrow its budget on a path; the verdict must
  // then come from the patterns one by one, never "no match".
  auto g = Globs::compile("*.log\n!keep.log\nbuild/\nout/**\n");
  ASSERT_TRUE(g);
  // Switched on after the compile, so the patterns are built normally and just the matching of the
  // combined set is made to fail.
  Globs::set_fails_for_tests(true);
  EXPECT_EQ(g->decide("a/x.log", false), Verdict::ignore);
  // The one-by-one path must keep the order of the lines: keep.log fits "*.log" too, and the later
  // negation wins.
  EXPECT_EQ(g->decide("keep.log", false), Verdict::keep);
  EXPECT_EQ(g->decide("build", true), Verdict::ignore);
  // The folder-only mark has to be honoured here as well: the same name is ignored as a folder and
  // left undecided as a file.
  EXPECT_EQ(g->decide("build", false), Verdict::undecided);
  EXPECT_EQ(g->decide("out/a/b", false), Verdict::ignore);
  // No pattern fits this path, so undecided is the true answer here and not the result of the
  // forced failure.
  EXPECT_EQ(g->decide("src/main.c", false), Verdict::undecided);
  Globs::set_fails_for_tests(false);
}

}  // namespace
