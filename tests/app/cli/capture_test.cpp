// The software reports' child runner: a chatty child comes back whole, a
// sleeper is ended at its deadline with what it wrote, both streams arrive
// in one text, and the child's PATH starts with Homebrew's folder. Then the
// cask listing of the map report, also when the listing fails.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

#include "cli/Reports.h"
#include "fixture.h"
#include "test_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;

TEST(RunCapturing, AChildWriting200KBComesBackWhole) {
  const auto start = Clock::now();
  const auto out = cli::runCapturing("/bin/sh", {"-c", "head -c 204800 /dev/zero | tr '\\0' x; echo tail >&2"}, {}, 60);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 204800u + 5u);
  EXPECT_EQ(out->substr(out->size() - 5), "tail\n");
  // Read while it runs: nowhere near the time-out, which a full pipe would
  // have waited out.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(RunCapturing, ASleeperIsEndedAtItsDeadlineWithWhatItWrote) {
  const auto start = Clock::now();
  const auto out = cli::runCapturing("/bin/sh", {"-c", "echo before; sleep 60; echo after"}, {}, 0.5);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "before\n");
  EXPECT_GE(took, std::chrono::milliseconds(500));
  // One poll (0.2 s) beyond the deadline at most, with room for a loaded
  // machine; the child alone would take a minute.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(RunCapturing, StartFailureStreamsAndEnvironment) {
  EXPECT_FALSE(cli::runCapturing("/nonexistent/tool", {}, {}, 5));
  // A failing child still gives its output.
  EXPECT_EQ(cli::runCapturing("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, 5), "out\nerr\n");
  // Invalid UTF-8 is replaced, not dropped.
  EXPECT_EQ(cli::runCapturing("/bin/sh", {"-c", "printf 'a\\377b'"}, {}, 5), "a\xEF\xBF\xBD" "b");

  QTemporaryDir bin;
  writeExecutable(bin.filePath("brew"), "#!/bin/sh\nexit 0\n");
  ScopedEnv path("PATH", bin.path().toStdString() + ":/usr/bin:/bin");
  EXPECT_EQ(cli::capturingPath(), bin.path().toStdString() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(cli::runCapturing("/bin/sh", {"-c", "echo \"$PATH|$EXTRA\""}, {{"EXTRA", "1"}}, 5),
            cli::capturingPath() + "|1\n");
  // An explicit PATH wins.
  EXPECT_EQ(cli::runCapturing("/bin/sh", {"-c", "echo \"$PATH\""}, {{"PATH", "/bin"}}, 5), "/bin\n");
}

TEST(BrewMapReport, CaskLinesAndAFailedListing) {
  EXPECT_EQ(cli::caskLines("firefox\n\n  visual-studio-code  \nError: stale\n\t\n"),
            (std::vector<std::string>{"firefox", "visual-studio-code"}));

  TempDir home;
  ScopedEnv h("HOME", home.path());
  ScopedEnv data("XDG_DATA_HOME", home.path() + "/data");
  ScopedEnv dirs("XDG_DATA_DIRS", home.path() + "/none");
  QTemporaryDir bin;
  ScopedEnv path("PATH", bin.path().toStdString() + ":/usr/bin:/bin");
  struct Case {
    const char* brew;
    const char* casks;
  } cases[] = {
      {"#!/bin/sh\n[ \"$1\" = list ] && printf 'firefox\\nzed\\n'\nexit 0\n", "Homebrew 已安装 cask：2 个"},
      // Cut off or failed, a listing counts as empty, never as the whole set.
      {"#!/bin/sh\n[ \"$1\" = list ] && printf 'firefox\\n'\nexit 1\n", "Homebrew 已安装 cask：0 个"},
  };
  for (const Case& c : cases) {
    writeExecutable(bin.filePath("brew"), c.brew);
    TestFrame t;
    EXPECT_EQ(cli::brewMapReport(t.frame), 0);
    ASSERT_FALSE(t.lines().empty());
    EXPECT_EQ(t.lines()[0], c.casks);
  }
}

}  // namespace
