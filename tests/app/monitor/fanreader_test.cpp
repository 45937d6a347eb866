/*
 * Checks how a fan reading is obtained from a separate command-line tool: its output is parsed,
 * its path is looked up next to the running executable, and its exit status decides whether the
 * output counts. Parsing is tested on literal texts and the lookup on real files and links in a
 * temporary directory. Running is tested first with canned replies and then with the real tool
 * over a made-up sysfs tree. Each step answers with an optional, so a failure at any stage is an
 * empty value and not a zero reading.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include "fixture.h"
#include "monitor/FanReader.h"

namespace {

using Reading = FanReader::Reading;

TEST(FanReaderParse, ReadsTheLastSuccessLine) {
  struct Case {
    const char* what;
    const char* output;
    std::optional<Reading> expected;
  };
  // A success must be a JSON object on one line, which is why the pretty-printed reply yields
  // nothing. The two keys are treated differently: an absent or fractional fan count becomes 0 and
  // the reading stands, while an absent, textual or zero rpm discards it.
  const Case cases[] = {
      {"plain reply", "{\"fans\":2,\"rpm\":1850.5,\"ok\":true}\n", Reading{2, 1850.5}},
      {"two success lines: the last", "{\"fans\":1,\"rpm\":900,\"ok\":true}\nnoise\n{\"fans\":3,\"rpm\":1200,\"ok\":true}\n",
       Reading{3, 1200}},
      {"a trailing error text after it", "{\"ok\":true,\"rpm\":1000,\"fans\":1}\nwarning: something\n", Reading{1, 1000}},
      {"no fans key", "{\"ok\":true,\"rpm\":1200}", Reading{0, 1200}},
      {"fans not an integer", "{\"ok\":true,\"rpm\":1200,\"fans\":2.5}", Reading{0, 1200}},
      {"rpm 0: no fan speed", "{\"fans\":0,\"rpm\":0,\"ok\":true}\n", std::nullopt},
      {"rpm missing", "{\"fans\":2,\"ok\":true}\n", std::nullopt},
      {"rpm a text", "{\"fans\":2,\"rpm\":\"1200\",\"ok\":true}\n", std::nullopt},
      {"failure reply", "{\"error\":\"找不到 AppleSMC 服务\",\"ok\":false}\n", std::nullopt},
      {"pretty printed", "{\n  \"fans\": 2,\n  \"rpm\": 1200,\n  \"ok\": true\n}\n", std::nullopt},
      {"marker inside a text, not JSON", "log: \"ok\":true\n", std::nullopt},
      {"an array", "[\"ok\":true]", std::nullopt},
      {"ok is a text", "{\"ok\":\"x\\\"ok\\\":true\",\"rpm\":5}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FanReader::parse(QString::fromUtf8(c.output)), c.expected) << c.what;
}

TEST(FanReaderPath, BesideTheRealExecutableAndOnlyWhenExecutable) {
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir.path("real/Vesk"), 10);
  vesk::testing::make_dirs(dir.path("bin"));
  ASSERT_EQ(::symlink(dir.path("real/Vesk").c_str(), dir.path("bin/vesk").c_str()), 0);
  EXPECT_EQ(FanReader::helperPathBeside(QString::fromStdString(dir.path("bin/vesk"))), std::nullopt);

  vesk::testing::write_file(dir.path("real/smcprobe"), 10);
  ::chmod(dir.path("real/smcprobe").c_str(), 0644);
  // Skipped for root, whose permission checks differ; the test that runs as nobody covers the same
  // rule there.
  if (::geteuid() != 0) {
    EXPECT_EQ(FanReader::helperPathBeside(QString::fromStdString(dir.path("real/Vesk"))), std::nullopt)
        << "present but not executable";
  }
  ::chmod(dir.path("real/smcprobe").c_str(), 0755);
  EXPECT_EQ(FanReader::helperPathBeside(QString::fromStdString(dir.path("bin/vesk"))),
            QString::fromStdString(dir.path("real/smcprobe")))
      << "started through a link: the tool beside the real executable";
  vesk::testing::write_file(dir.path("bin/smcprobe"), 10);  // a decoy beside the link
  ::chmod(dir.path("bin/smcprobe").c_str(), 0755);
  // Both directories now hold an executable candidate, so this fails if the lookup tries the
  // link's own directory before following bin/vesk to real/Vesk.
  EXPECT_EQ(FanReader::helperPathBeside(QString::fromStdString(dir.path("bin/vesk"))),
            QString::fromStdString(dir.path("real/smcprobe")));
}

TEST(FanReaderPath, NotExecutableForAnOrdinaryUser) {
  // Root may execute nearly anything, so the check runs as nobody.
  vesk::testing::TempDir dir;
  vesk::testing::write_file(dir.path("Vesk"), 10);
  vesk::testing::write_file(dir.path("smcprobe"), 10);
  ::chmod(dir.path("smcprobe").c_str(), 0644);
  // The callback answers with an int: 1 if a path was found, 0 if the 0644 file was turned down.
  const int result = vesk::testing::run_as_nobody([&] {
    return FanReader::helperPathBeside(QString::fromStdString(dir.path("Vesk"))) ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(FanReaderRun, OnlyAZeroExitWithAReadingCounts) {
  using vesk::platform::FakeProcessRunner;
  FakeProcessRunner success([](const auto&) { return FakeProcessRunner::exited(0, "{\"fans\":1,\"ok\":true,\"rpm\":2000.0}\n"); });
  EXPECT_EQ(FanReader::run(QStringLiteral("/opt/vesk/smcprobe"), success), (Reading{1, 2000}));
  ASSERT_EQ(success.requests().size(), 1u);
  EXPECT_EQ(success.requests()[0].argv, (std::vector<std::string>{"/opt/vesk/smcprobe"})) << "no arguments";

  // The last line alone would parse as Reading{1, 5}, so only the exit status of 1 can make this
  // result empty.
  FakeProcessRunner failure([](const auto&) {
    return FakeProcessRunner::exited(1, "{\"error\":\"x\",\"ok\":false}\n{\"fans\":1,\"ok\":true,\"rpm\":5}\n");
  });
  EXPECT_EQ(FanReader::run(QStringLiteral("/opt/vesk/smcprobe"), failure), std::nullopt);
  FakeProcessRunner missing;
  EXPECT_EQ(FanReader::run(QStringLiteral("/opt/vesk/smcprobe"), missing), std::nullopt);
}

TEST(FanReaderRun, ReadsTheRealTool) {
  vesk::testing::TempDir root;
  vesk::testing::make_dirs(root.path("sys/class/hwmon/hwmon0"));
  {
    vesk::testing::ScopedEnv env("VESK_TEST_SMCPROBE_ROOT", root.path());
    EXPECT_EQ(FanReader::run(QStringLiteral(SMCPROBE_PATH)), std::nullopt) << "no fan inputs: exit 1";
    FILE* f = std::fopen(root.path("sys/class/hwmon/hwmon0/fan1_input").c_str(), "w");
    std::fputs("2150\n", f);
    // Closing flushes the buffered text, so it has to come before the next run or the tool could
    // find an empty file.
    std::fclose(f);
    EXPECT_EQ(FanReader::run(QStringLiteral(SMCPROBE_PATH)), (Reading{1, 2150}));
  }
}

}  // namespace
