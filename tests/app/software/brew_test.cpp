// The Homebrew client against fake `brew` scripts run by the real process
// runner: what each operation reads from the output, the exit statuses it
// trusts, the environment it gives, and the end of a brew that overstays.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "L10n.h"
#include "fixture.h"
#include "software/BrewUpdates.h"

namespace {

using BrewUpdates::Package;

// Each test writes a shell script named brew into the fixture's bin folder, points the environment
// at it and calls one BrewUpdates operation, then compares the parsed list or the outcome's kind
// and message. The environment carries the runner, search path, home and timeout, so a test
// changes one of these to reach a missing, home-installed or hanging brew. Output and exit status
// vary independently, because the operations weigh them differently: status 1 is normal for the
// outdated list but fails an upgrade.
class Brew : public ::testing::Test {
 protected:
  void SetUp() override {
    env.runner = &vesk::platform::ProcessRunner::system();
    env.searchPath = f.bin;
    env.home = f.home;
  }
  // A brew that prints `out` and exits with `code`.
  void brew(const QByteArray& out, int code = 0) {
    f.write(f.root + "/out.txt", out);
    // The output goes through a file and cat, so quotes, dollar signs and backslashes in it need
    // no shell escaping.
    f.tool("brew", "cat '" + f.root.toUtf8() + "/out.txt'\nexit " + QByteArray::number(code) + "\n");
  }
  SoftwareFixture f;
  BrewUpdates::Environment env;
};

TEST_F(Brew, WithoutBrewNothingStarts) {
  // An empty search path can still lead to a brew in a fixed system location, which would defeat
  // the test, so such a machine skips it.
  if (BrewUpdates::executable({nullptr, QString(), f.home, {}})) GTEST_SKIP() << "a system brew is installed";
  vesk::platform::FakeProcessRunner runner;
  // The fake runner records requests, so the empty list at the end proves that no operation tried
  // to start a process.
  env.runner = &runner;
  env.searchPath = QString();
  EXPECT_FALSE(BrewUpdates::executable(env).has_value());
  EXPECT_TRUE(BrewUpdates::installedCasks(env).isEmpty());
  EXPECT_TRUE(BrewUpdates::caskAppMap(env).isEmpty());
  EXPECT_TRUE(BrewUpdates::outdated(env).isEmpty());
  const Outcome upgraded = BrewUpdates::upgrade({"x", "1", "2", false}, env);
  EXPECT_EQ(said(upgraded), said(OutcomeKind::failed, "未找到 brew 可执行文件"));
  EXPECT_EQ(upgraded.reason, "no-brew");
  const Outcome removed = BrewUpdates::uninstallCask("x", env);
  EXPECT_EQ(said(removed), said(OutcomeKind::failed, L10n::t(QStringLiteral("这台 Mac 上找不到 Homebrew"))));
  EXPECT_EQ(removed.reason, "no-brew");
  EXPECT_TRUE(runner.requests().empty());
}

TEST_F(Brew, FindsBrewInHomeWhenNotOnPath) {
  f.script(f.home + "/.linuxbrew/bin/brew", "exit 0\n");
  env.searchPath = QString();
  // The probe uses a home folder without a brew: a hit there comes from the system, and the home
  // lookup could not be told apart from it.
  if (BrewUpdates::executable({nullptr, QString(), f.root + "/nohome", {}})) GTEST_SKIP() << "a system brew";
  EXPECT_EQ(BrewUpdates::executable(env), f.home + "/.linuxbrew/bin/brew");
}

TEST_F(Brew, CaskListingDropsErrorsAndBlanks) {
  // Four kinds of line at once: a plain name, whitespace only, an error message, and a name whose
  // surrounding spaces must be trimmed.
  brew("firefox\n  \t\nError: something\n  iterm2  \n\n");
  EXPECT_EQ(BrewUpdates::installedCasks(env), (QSet<QString>{"firefox", "iterm2"}));
  brew("firefox\n", 1);  // a failing brew lists nothing
  EXPECT_TRUE(BrewUpdates::installedCasks(env).isEmpty());
}

TEST_F(Brew, ChildGetsItsPathAndEnvironment) {
  const QByteArray dump = f.root.toUtf8() + "/env.txt";
  // The script writes down what it was given: PATH on the first line, then two Homebrew variables
  // and the arguments on the second.
  f.tool("brew", "echo \"$PATH\" > '" + dump + "'; echo \"auto=$HOMEBREW_NO_AUTO_UPDATE hints=$HOMEBREW_NO_ENV_HINTS args=$*\" >> '" +
                     dump + "'\n");
  BrewUpdates::upgrade({"wget", "1", "2", false}, env);
  QFile d(dump);
  ASSERT_TRUE(d.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = d.readAll().split('\n');
  // The configured search path comes first, so the brew under test and its tools take precedence
  // over the fixed folders.
  EXPECT_EQ(lines[0], f.bin.toUtf8() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(lines[1], "auto= hints=1 args=upgrade wget");
}

TEST_F(Brew, OutdatedSortsAndFillsGaps) {
  // Of several installed versions the last counts, so xyz shows 2. An empty list, a version that
  // is not a string, or a string where a list belongs becomes a dash, and the entry without a name
  // is dropped.
  brew(R"({"formulae":[{"name":"xyz","installed_versions":["1","2"],"current_version":"3"},
                       {"name":"abc","installed_versions":[],"current_version":5},
                       {"installed_versions":["1"]}],
           "casks":[{"name":"Qux","installed_versions":["0.1"],"current_version":"0.2"},
                    {"name":"abc","installed_versions":"x","current_version":"9"}]})",
       1);  // brew exits 1 whenever something is outdated
  const QList<Package> got = BrewUpdates::outdated(env);
  const QString dash = QStringLiteral("\u2014");
  // Capitals sort before small letters, which puts Qux ahead of abc; of the two equal names the
  // formula precedes the cask.
  EXPECT_EQ(got, (QList<Package>{{"Qux", "0.1", "0.2", true},
                                 {"abc", dash, dash, false},
                                 {"abc", dash, "9", true},
                                 {"xyz", "2", "3", false}}));
  // Well-formed output does not help here: status 2 is neither success nor the usual answer for
  // outdated packages, so the list is empty.
  brew("{\"formulae\":[{\"name\":\"a\"}]}", 2);
  EXPECT_TRUE(BrewUpdates::outdated(env).isEmpty());
  for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{\"formulae\":[1]}")}) {
    brew(bad);
    EXPECT_TRUE(BrewUpdates::outdated(env).isEmpty()) << bad.toStdString();
  }
}

TEST_F(Brew, UpgradeOutcomes) {
  struct Case {
    QByteArray out;
    int code;
    std::pair<int, QString> want;
  };
  // The message is the last three lines after trailing newlines are removed: a to e leaves c, d
  // and e. The word error fails an upgrade even with status 0, and silent output falls back to a
  // fixed text or the exit status.
  const Case cases[] = {
      {"", 0, said(OutcomeKind::done, "已升级")},
      {"a\nb\nc\nd\ne\n\n\n", 0, said(OutcomeKind::done, "c\nd\ne")},
      {"one\n  \n", 0, said(OutcomeKind::done, "one\n  ")},  // blank lines count as lines
      {"fetching\nan error happened\n", 0, said(OutcomeKind::failed, "fetching\nan error happened")},
      {"partial\n", 1, said(OutcomeKind::failed, "partial")},  // a non-zero exit fails it
      {"", 1, said(OutcomeKind::failed, "brew 退出码 1")},
  };
  for (const Case& c : cases) {
    brew(c.out, c.code);
    EXPECT_EQ(said(BrewUpdates::upgrade({"pkg", "1", "2", false}, env)), c.want) << c.out.toStdString();
  }
}

TEST_F(Brew, UninstallCaskOutcomes) {
  struct Case {
    QByteArray out;
    int code;
    std::pair<int, QString> want;
  };
  // Unlike an upgrade, an uninstall needs the word error followed by a colon to fail at status 0,
  // so the third case still counts as deleted. A cask that is not installed gets its own message,
  // and the quoted error line is trimmed.
  const Case cases[] = {
      {"==> Uninstalling Cask foo\n", 0, said(OutcomeKind::deleted, "")},
      {"Error: Cask 'foo' is not installed.\n", 1, said(OutcomeKind::failed, "Homebrew 未安装 foo")},
      {"some error without colon\n", 0, said(OutcomeKind::deleted, "")},
      {"  Error: permission denied \n", 1, said(OutcomeKind::failed, "Homebrew 无法卸载 foo：Error: permission denied")},
      {"fatal error: x\n", 0, said(OutcomeKind::failed, "Homebrew 无法卸载 foo：fatal error: x")},
      {"", 3, said(OutcomeKind::failed, "Homebrew 无法卸载 foo：brew 退出码 3")},
  };
  for (const Case& c : cases) {
    brew(c.out, c.code);
    EXPECT_EQ(said(BrewUpdates::uninstallCask("foo", env)), c.want) << c.out.toStdString();
  }
}

TEST_F(Brew, CaskAppMapReadsEachCaskInTurn) {
  const QByteArray dir = f.root.toUtf8();
  // The object with a target and the uninstall artifact must both be passed over: only plain
  // strings under app name an application.
  f.write(f.root + "/info-a.json",
          R"({"casks":[{"token":"a","artifacts":[{"app":["A.app",{"target":"X.app"}]},{"uninstall":[]}]}]})");
  f.write(f.root + "/info-b.json", R"({"casks":[{"artifacts":[{"app":["A.app","B Two.app"]}]}]})");
  f.write(f.root + "/info-c.json", "garbage");
  // The cask's name is the third argument of info. Cask c answers with unreadable text and d
  // fails, and neither may cost the entries of a and b.
  f.tool("brew", "case \"$1\" in\n list) printf 'a\\nb\\nc\\nd\\n';;\n"
                 " info) [ \"$3\" = d ] && exit 1; cat '" + dir + "'/info-\"$3\".json;;\nesac\n");
  const QHash<QString, QString> map = BrewUpdates::caskAppMap(env);
  EXPECT_EQ(map.value("B Two.app"), "b");  // no token member: the asked one
  // Both a and b claim A.app, and either answer is accepted, so the test does not depend on the
  // order in which casks are asked.
  EXPECT_TRUE(map.value("A.app") == "a" || map.value("A.app") == "b");  // the later cask wins
  EXPECT_FALSE(map.contains("X.app"));
  EXPECT_EQ(map.size(), 2);
}

TEST(BrewCaskToken, Table) {
  // Squashing ignores case, spaces and hyphens: FooBar, Foo Bar and foo-bar all compare as foobar.
  // Either the file name or the display name may match, as Code.app shows by matching only through
  // its display name.
  const QSet<QString> casks{"foo-bar", "visual-studio-code"};
  const QHash<QString, QString> map{{"Mapped.app", "gone-token"}};
  struct Case {
    const char* file;
    const char* name;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {"FooBar.app", "FooBar", "foo-bar"},  // found by the squashed comparison
      {"Foo Bar.app", "x", "foo-bar"},
      {"Code.app", "Visual Studio Code", "visual-studio-code"},
      {"Mapped.app", "Mapped", "gone-token"},  // the map wins, installed or not
      {"Other.app", "Other", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BrewUpdates::caskToken(c.file, c.name, map, casks), c.want) << c.file;
}

TEST_F(Brew, OverstayingBrewAndItsChildEnd) {
  const QByteArray pids = f.root.toUtf8() + "/pids";
  // The script starts a child, records the child's process id and then its own, and waits.
  // Stopping only the shell would leave the sleep running, which the checks below would notice.
  f.tool("brew", "sleep 30 &\necho $! > '" + pids + "'\necho $$ >> '" + pids + "'\nwait\n");
  env.timeout = std::chrono::milliseconds(300);
  QElapsedTimer t;
  t.start();
  const Outcome got = BrewUpdates::upgrade({"slow", "1", "2", false}, env);
  // The limit lies far above the 300 ms timeout to allow for a slow machine, yet well below the 30
  // s sleep, so passing means the call did not wait the child out.
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_EQ(said(got), said(OutcomeKind::failed, "brew 运行超时，已停止"));
  QFile p(pids);
  ASSERT_TRUE(p.open(QIODevice::ReadOnly));
  for (const QByteArray& line : p.readAll().trimmed().split('\n')) {
    const pid_t pid = line.toInt();
    ASSERT_GT(pid, 0);
    // Reaped or not, a killed process no longer runs: give the kernel a moment.
    bool gone = false;
    // Up to 50 looks, 20 ms apart, give each process about one second to disappear.
    for (int i = 0; i < 50 && !gone; ++i) {
      QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
      // In the stat file the state letter follows the command name in parentheses, and Z marks a
      // process that has ended but is not yet reaped. A file that cannot be opened counts as gone.
      gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
      if (!gone) QThread::msleep(20);
    }
    EXPECT_TRUE(gone) << "pid " << pid;
  }
  // A listing that overstays lists nothing.
  EXPECT_TRUE(BrewUpdates::installedCasks(env).isEmpty());
}

}  // namespace
