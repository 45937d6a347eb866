// The administrator path: the deletion script and the administrator move
// run by an unprivileged shell on fixture trees with hostile names, and
// pkexec's refusals told apart from a script's own exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "L10n.h"
#include "services/PrivilegedExecutor.h"
#include "services/elevation.h"
#include "fixture.h"
#include "platform/places.h"

using namespace vesk::testing;
using vesk::platform::FakeProcessRunner;
using vesk::platform::ProcessRequest;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

ExecutionPlan planOf(const std::vector<std::string>& paths) {
  ExecutionPlan plan;
  for (const std::string& p : paths) plan.requests.push_back(ExecutionRequest{p, 7, RiskLevel::safe, std::nullopt});
  return plan;
}

TEST(PrivilegedExecutor, DeletesExactlyThePlannedHostileNamesAndReportsByIndex) {
  TempDir root;
  const std::string quote = root.path("data/it's here");
  const std::string feed = root.path("data/line\nfeed");
  const std::string forged = root.path("data/line");  // what a path-named result line could forge
  const std::string dash = root.path("data/-rf");
  const std::string keepBeside = root.path("data/keep");
  write_file(quote + "/inner.bin", 100);
  write_file(feed, 100);
  write_file(forged, 100);
  write_file(dash, 100);
  write_file(keepBeside, 100);

  // The parent of this one is swapped for a link to another folder between
  // planning and running: the file of the same name there must survive.
  const std::string swapped = root.path("swap/target.bin");
  write_file(swapped, 100);
  const std::string decoy = root.path("decoy/target.bin");
  write_file(decoy, 100);
  // This parent is swapped for a link to "parent\n", which a comparison of
  // pwd's output through command substitution would take for the planned
  // one (it drops trailing line feeds).
  const std::string feedParent = root.path("plain/target.bin");
  write_file(feedParent, 100);
  const std::string feedDecoy = root.path("plain\n/target.bin");
  write_file(feedDecoy, 100);
  // Gone before the run: reported gone, never deleted, nothing freed.
  const std::string gone = root.path("data/gone.bin");
  write_file(gone, 100);

  UnprivilegedShell shell;
  FakeProcessRunner runner([&](const ProcessRequest& r) {
    std::filesystem::rename(root.path("swap"), root.path("swap-moved"));
    std::filesystem::create_directory_symlink(root.path("decoy"), root.path("swap"));
    std::filesystem::rename(root.path("plain"), root.path("plain-moved"));
    std::filesystem::create_directory_symlink(root.path("plain\n"), root.path("plain"));
    std::filesystem::remove(gone);
    return shell.run(r);
  });
  const auto summary =
      PrivilegedExecutor::deletePlan(planOf({quote, feed, dash, swapped, feedParent, gone, ""}), runner);
  ASSERT_EQ(summary.outcomes.size(), 7);
  EXPECT_FALSE(summary.cancelled);
  struct Expect {
    std::string path;
    bool success;
    const char* message;
  };
  const Expect expected[] = {{quote, true, "已删除"},
                             {feed, true, "已删除"},
                             {dash, true, "已删除"},
                             {swapped, false, PrivilegedExecutor::kFolderChanged},
                             {feedParent, false, PrivilegedExecutor::kFolderChanged},
                             {gone, false, PrivilegedExecutor::kAlreadyGone},
                             {"", false, "路径为空"}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(summary.outcomes[i].path.toStdString(), expected[i].path) << i;
    EXPECT_EQ(summary.outcomes[i].success, expected[i].success) << i;
    EXPECT_EQ(summary.outcomes[i].message, QString::fromUtf8(expected[i].message)) << i;
  }
  EXPECT_EQ(summary.deleted(), 3);
  EXPECT_EQ(summary.freedBytes(), 21u);
  EXPECT_FALSE(exists(quote));
  EXPECT_FALSE(exists(feed));
  EXPECT_FALSE(exists(dash));
  EXPECT_TRUE(exists(forged));
  EXPECT_TRUE(exists(keepBeside));
  EXPECT_TRUE(exists(decoy));
  EXPECT_TRUE(exists(root.path("swap-moved/target.bin")));
  EXPECT_TRUE(exists(feedDecoy));
  EXPECT_TRUE(exists(root.path("plain-moved/target.bin")));

  // The script reached the shell on standard input, never as a file.
  const auto requests = shell.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].argv, (std::vector<std::string>{"pkexec", "/bin/sh", "-s"}));
  EXPECT_NE(requests[0].input.find(PrivilegedExecutor::kStartMarker), std::string::npos);
}

TEST(PrivilegedExecutor, InvalidPathsFailWithoutAPrompt) {
  FakeProcessRunner runner;
  const auto summary = PrivilegedExecutor::deletePlan(
      planOf({"", "relative/x", std::string("/a\0b", 4), "/a/../etc", "/"}), runner);
  EXPECT_TRUE(runner.requests().empty());
  ASSERT_EQ(summary.outcomes.size(), 5);
  EXPECT_EQ(summary.outcomes[0].message, "路径为空");
  EXPECT_EQ(summary.outcomes[1].message, "不是绝对路径");
  EXPECT_EQ(summary.outcomes[2].message, "路径含 NUL");
  EXPECT_EQ(summary.outcomes[3].message, "路径不规范（含 . 或 .. 或为根目录）");
  EXPECT_EQ(summary.outcomes[4].message, "路径不规范（含 . 或 .. 或为根目录）");
  EXPECT_TRUE(PrivilegedExecutor::deletePlan(ExecutionPlan{}, runner).outcomes.isEmpty());
}

TEST(PrivilegedExecutor, RefusalsAreTheLaunchersNotTheScripts) {
  const std::string marker = std::string(PrivilegedExecutor::kStartMarker) + "\n";
  struct Case {
    int exit;
    std::string out;
    std::string err;
    bool ok;
    const char* output;
  };
  const Case cases[] = {
      {126, "", "", false, "已取消授权"},                                 // prompt dismissed
      // pkexec could not ask: its own words, never "cancelled".
      {127, "", "Error getting authority: Error initializing authority: Could not connect\n", false,
       "Error getting authority: Error initializing authority: Could not connect"},
      {127, "", "Not authorized\n", false, "Not authorized"},
      {127, "", "", false, "管理员脚本以退出码 127 结束"},
      {127, marker, "sh: 1: nosuch: not found", false, "sh: 1: nosuch: not found"},  // the script's own 127
      {0, marker + " done \n", "warning", true, "done"},
      {0, marker, "", true, ""},
      {1, marker + "partial", "", false, "管理员脚本以退出码 1 结束"},
      {0, "", "", false, "管理员脚本以退出码 0 结束"},  // exit 0 but the shell never started
  };
  for (const Case& c : cases) {
    FakeProcessRunner runner([&](const ProcessRequest&) { return FakeProcessRunner::exited(c.exit, c.out, c.err); });
    const auto r = PrivilegedExecutor::runScript("true", runner);
    EXPECT_EQ(r.ok, c.ok) << c.exit << c.out;
    EXPECT_EQ(r.output, QString::fromUtf8(c.output)) << c.exit << c.out;
  }
  // No pkexec at all: the message names the program to install, in both
  // languages; another start error names it too.
  FakeProcessRunner missing;
  EXPECT_EQ(PrivilegedExecutor::runScript("true", missing).output, "找不到授权程序 pkexec，请安装 pkexec 软件包");
  QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("en"));
  EXPECT_EQ(L10n::tMessage(PrivilegedExecutor::runScript("true", missing).output),
            "The authorization program pkexec is missing: install the pkexec package");
  FakeProcessRunner refused([](const ProcessRequest&) {
    vesk::platform::ProcessResult r;
    r.status = vesk::platform::ProcessResult::Status::failedToStart;
    r.startError = EACCES;
    return r;
  });
  EXPECT_EQ(L10n::tMessage(PrivilegedExecutor::runScript("true", refused).output),
            QString("Cannot start the authorization program pkexec: ") + std::strerror(EACCES));
  QSettings().remove(QStringLiteral("vesk.language"));
  EXPECT_EQ(PrivilegedExecutor::runScript("true", refused).output,
            QString("无法启动授权程序 pkexec：") + std::strerror(EACCES));

  FakeProcessRunner dismissed([](const ProcessRequest&) { return FakeProcessRunner::exited(126); });
  const auto summary = PrivilegedExecutor::deletePlan(planOf({"/tmp/a", "rel"}), dismissed);
  EXPECT_TRUE(summary.cancelled);
  ASSERT_EQ(summary.outcomes.size(), 2);
  EXPECT_EQ(summary.outcomes[0].message, "已取消授权，未做任何删除");
  EXPECT_EQ(summary.outcomes[1].message, "不是绝对路径");

  // No agent: not a dismissal, so a clean run goes on with its other rules.
  FakeProcessRunner noAgent([](const ProcessRequest&) {
    return FakeProcessRunner::exited(127, "", "No authentication agent found.\n");
  });
  const auto failed = PrivilegedExecutor::deletePlan(planOf({"/tmp/a"}), noAgent);
  EXPECT_FALSE(failed.cancelled);
  ASSERT_EQ(failed.outcomes.size(), 1);
  EXPECT_FALSE(failed.outcomes[0].success);
  EXPECT_EQ(failed.outcomes[0].message, "No authentication agent found.");
}

TEST(PrivilegedExecutor, RunScriptReadsNoScriptTextAsInput) {
  UnprivilegedShell shell;
  // `cat` would swallow the rest of the script if the script's input were
  // still the shell's own.
  const auto r = PrivilegedExecutor::runScript("cat\necho after", shell);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "after");
  const auto failing = PrivilegedExecutor::runScript("echo oops >&2\nexit 3", shell);
  EXPECT_FALSE(failing.ok);
  EXPECT_EQ(failing.output, "oops");
}

}  // namespace
