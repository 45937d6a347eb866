// The helper client against a fake helper listening on a socket in a
// temporary folder: the request line, answers, silence, a dropped
// connection, an untrusted peer; install and uninstall through a fake
// administrator shell; and the real program's --helper-report.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "services/HelperClient.h"
#include "services/PrivilegedExecutor.h"
#include "platform/process_runner.h"
#include "fake_helper_daemon.h"

namespace {

// The shell built by clientFor keeps a pointer to this record, so it must outlive the client.
// Changing result between calls changes what the same client is told next.
struct Recorded {
  std::vector<std::string> scripts;
  // With the first flag true and the second false, install reports the third value. With both
  // false it reports the fourth.
  HelperClient::AdminRun result{true, true, "", ""};
};

// The peer defaults to this process's own user because the fake helper listens under it. The
// default shipped path does not exist, so install needs a real one to get as far as the shell.
HelperClient clientFor(const std::string& socket, Recorded* admin = nullptr, const std::string& shipped = "/nonexistent",
                       uid_t peer = ::getuid()) {
  HelperClient::AdminShell shell = [admin](const std::string& script) {
    admin->scripts.push_back(script);
    return admin->result;
  };
  // Without a record the client gets an empty shell, which is enough for perform. Tests that
  // install or uninstall pass a record or build their own client.
  return HelperClient(admin != nullptr ? shell : HelperClient::AdminShell{}, socket, peer, shipped);
}

TEST(HelperClient, SendsOneJsonLineAndReadsTheAnswer) {
  QTemporaryDir dir;
  const std::string sock = dir.filePath("helper.sock").toStdString();
  FakeHelper fake(sock);
  const HelperClient client = clientFor(sock);

  const HelperClient::Answer v = client.perform("version", "", 5);
  EXPECT_EQ(v.output, "vesk-helper 1.2.0");
  EXPECT_EQ(v.error, std::nullopt);
  EXPECT_TRUE(v.ok());
  // The payload holds quotes and a newline. A newline sent raw would end the request early, so it
  // has to travel escaped within the single line.
  const HelperClient::Answer p = client.perform("purge", "a \"quoted\"\npayload", 5);
  EXPECT_EQ(p.output, std::nullopt);
  EXPECT_EQ(p.error, "unknown action");
  ASSERT_EQ(fake.lines().size(), 2u);
  // The first request is compared as text, which fixes key order and spacing. The second is
  // parsed, so only its decoded payload matters.
  EXPECT_EQ(fake.lines()[0], R"({"action":"version","payload":""})");
  EXPECT_EQ(nlohmann::json::parse(fake.lines()[1])["payload"], "a \"quoted\"\npayload");
}

TEST(HelperClient, EveryFailureGivesNoOutputAndAnErrorText) {
  QTemporaryDir dir;
  const std::string sock = dir.filePath("helper.sock").toStdString();
  // This call must come before the fake is created below, while nothing listens on the path.
  EXPECT_EQ(clientFor(sock).perform("version", "", 5).error, "helper connection invalidated");  // no helper at all

  FakeHelper fake(sock);
  const struct {
    FakeHelper::Mode mode;
    const char* error;
  } cases[] = {
      {FakeHelper::Mode::silent, "helper timed out"},
      {FakeHelper::Mode::hangUp, "helper connection interrupted"},
      {FakeHelper::Mode::garbage, "helper unavailable"},
  };
  // One fake serves all three modes in turn, so it has to take a new connection after staying
  // silent and after hanging up.
  for (const auto& c : cases) {
    fake.mode = c.mode;
    const auto start = std::chrono::steady_clock::now();
    // The 0.3 second limit is what ends the silent case. The 3 second bound below leaves ten times
    // that for a slow machine.
    const HelperClient::Answer a = clientFor(sock).perform("version", "", 0.3);
    EXPECT_EQ(a.output, std::nullopt) << c.error;
    EXPECT_EQ(a.error, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

TEST(HelperClient, APeerThatIsNotTheHelpersUserGetsNoRequest) {
  QTemporaryDir dir;
  const std::string sock = dir.filePath("helper.sock").toStdString();
  FakeHelper fake(sock);
  // The fake runs as the current user, so expecting the next uid can never match: run as 1000, the
  // client expects 1001.
  const HelperClient::Answer a = clientFor(sock, nullptr, "/nonexistent", ::getuid() + 1).perform("purge", "", 5);
  EXPECT_EQ(a.output, std::nullopt);
  // A garbage answer gives this same text, so the text alone does not show that the request was
  // held back. The check of the fake's lines does.
  EXPECT_EQ(a.error, "helper unavailable");
  // The fake read until the client closed: nothing was sent.
  for (const std::string& line : fake.lines()) EXPECT_EQ(line, "");
}

TEST(HelperClient, InstallNeedsTheShippedHelperAndReportsTheScriptsFailure) {
  QTemporaryDir dir;
  Recorded admin;
  const auto missing = clientFor("/nonexistent.sock", &admin).install();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->description(), "安装助手失败：bundle 内缺少 helper 或 launchd plist");
  EXPECT_TRUE(admin.scripts.empty());  // no prompt for nothing

  // A folder whose name holds quotes, spaces and dollar signs.
  const std::string folder = dir.filePath("it's a $HOME \"dir\"").toStdString();
  // The odd folder name reaches the script as part of the helper's path, so unquoted it would be
  // split or expanded by the shell.
  QDir().mkpath(QString::fromStdString(folder));
  const std::string shipped = folder + "/ai.vesk.helper";
  std::ofstream(shipped) << "#!/bin/sh\n";
  ::chmod(shipped.c_str(), 0755);
  const HelperClient client = clientFor("/nonexistent.sock", &admin, shipped);

  // An empty result means success, and a value carries the failure.
  EXPECT_FALSE(client.install());
  ASSERT_EQ(admin.scripts.size(), 1u);
  // The path must appear exactly as shellQuote renders it, after the end of the options, with the
  // space showing that another argument follows.
  EXPECT_NE(admin.scripts[0].find("install -m 755 -o root -g root -- " + PrivilegedExecutor::shellQuote(shipped) + " "), std::string::npos);
  // Searching backwards from position 0 is a test for a prefix. The setting must come first so
  // that any later command that fails ends the script.
  EXPECT_EQ(admin.scripts[0].rfind("set -e\n", 0), 0u);

  // The cases below step through the choice of text: the script's own output untouched, newline
  // included, then a fixed text when it is empty, then the start error when nothing ran.
  admin.result = {true, false, "Error executing command as another user: Request dismissed\n", ""};
  EXPECT_EQ(client.install()->text, "Error executing command as another user: Request dismissed\n");  // unchanged
  admin.result = {true, false, "", ""};
  EXPECT_EQ(client.install()->text, "安装命令失败");
  admin.result = {false, false, "", "No such file or directory"};
  EXPECT_EQ(client.install()->text, "No such file or directory");

  admin.result = {true, false, "whatever", ""};
  EXPECT_EQ(client.uninstall()->description(), "安装助手失败：卸载失败：whatever");
  admin.result = {true, false, "", ""};
  EXPECT_EQ(client.uninstall()->text, "卸载失败");
  admin.result = {true, true, "", ""};
  EXPECT_FALSE(client.uninstall());
  EXPECT_EQ(admin.scripts.back(), HelperClient::uninstallScript());
}

// The application's own administrator shell: pkexec that cannot start is a
// start error that both operations carry, never "the script failed".
TEST(HelperClient, ThePrivilegedExecutorsStartErrorReachesTheCaller) {
  vesk::platform::FakeProcessRunner noPkexec;  // every start fails with ENOENT
  // Any existing file serves as the shipped helper here. Without one, install would stop at the
  // missing file and never meet the start error.
  const HelperClient client(HelperClient::privilegedExecutor(noPkexec), "/nonexistent.sock", ::getuid(),
                            "/bin/sh");
  // As root the script runs in a plain shell, which is then the launcher.
  const std::string launcher = ::geteuid() == 0 ? "/bin/sh" : "pkexec";
  const std::string startError = "找不到授权程序 " + launcher + "，请安装 " + launcher + " 软件包";
  ASSERT_TRUE(client.uninstall());
  EXPECT_EQ(client.uninstall()->text, startError);
  ASSERT_TRUE(client.install());
  EXPECT_EQ(client.install()->text, startError);

  // A script that ran and failed still reads as the failed uninstall.
  vesk::platform::FakeProcessRunner failing([](const vesk::platform::ProcessRequest&) {
    // The marker on standard output shows that the script began, so exit code 1 is reported as the
    // script's own.
    return vesk::platform::FakeProcessRunner::exited(1, std::string(PrivilegedExecutor::kStartMarker) + "\n", "");
  });
  const HelperClient ran(HelperClient::privilegedExecutor(failing), "/nonexistent.sock", ::getuid(), "/bin/sh");
  EXPECT_EQ(ran.uninstall()->text, "卸载失败：管理员脚本以退出码 1 结束");
}

// pkexec's refusal is the reason the uninstall failed, in its own words; a
// caller that already is root needs no pkexec at all.
TEST(HelperClient, UninstallCarriesPkexecsReasonAndRootSkipsPkexec) {
  vesk::platform::FakeProcessRunner refusing([](const vesk::platform::ProcessRequest&) {
    // No marker is printed here, so the script never began and the launcher's error text becomes
    // the reason, without its trailing newline.
    return vesk::platform::FakeProcessRunner::exited(127, "", "Error executing command as another user: Not authorized\n");
  });
  // The explicit false selects the route through pkexec whoever runs the test, whereas the shorter
  // call above depends on the effective user.
  const HelperClient user(HelperClient::privilegedExecutor(refusing, false), "/nonexistent.sock", ::getuid(), "/bin/sh");
  ASSERT_TRUE(user.uninstall());
  EXPECT_EQ(user.uninstall()->text, "卸载失败：Error executing command as another user: Not authorized");
  EXPECT_EQ(refusing.requests().back().argv, PrivilegedExecutor::elevatedShell());

  // This fake refuses pkexec and accepts anything else, so a success can only come from the plain
  // shell.
  vesk::platform::FakeProcessRunner shell([](const vesk::platform::ProcessRequest& r) {
    if (r.argv.front() == "pkexec") {
      return vesk::platform::FakeProcessRunner::exited(127, "", "Error executing command as another user: Not authorized\n");
    }
    return vesk::platform::FakeProcessRunner::exited(0, std::string(PrivilegedExecutor::kStartMarker) + "\n", "");
  });
  const HelperClient root(HelperClient::privilegedExecutor(shell, true), "/nonexistent.sock", ::getuid(), "/bin/sh");
  EXPECT_FALSE(root.uninstall());
  ASSERT_EQ(shell.requests().size(), 1u);
  EXPECT_EQ(shell.requests()[0].argv, (std::vector<std::string>{"/bin/sh", "-s"}));
  // The -s option makes the shell read its commands from standard input, which is why the wrapped
  // script is expected there and not among the arguments.
  EXPECT_EQ(shell.requests()[0].input, PrivilegedExecutor::wrap(HelperClient::uninstallScript()));
}

TEST(HelperClient, KnowsItsFourActions) {
  EXPECT_EQ(VeskHelperAction::all(), (std::set<std::string>{"purge", "periodic", "resetUserPermissions", "version"}));
}

struct Exit {
  int code;
  QString out;
};

// Runs the built program with its helper socket redirected through the environment, and collects
// standard output only.
Exit runVesk(const QStringList& args, const QString& socket) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESK_TEST_HELPER_SOCKET", socket);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VESK_EXECUTABLE), args);
  // This is also false when the program could not start, so code -1 stands for a failed start as
  // well as for a run over 30 seconds.
  if (!p.waitForFinished(30000)) {
    p.kill();
    return {-1, {}};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(VeskHelperRows, ReportAndPurgeAgainstAFakeHelperAndWithout) {
  QTemporaryDir dir;
  // The inner block ends the fake's life before the last report, which needs a socket that nobody
  // answers.
  const QString sock = dir.filePath("helper.sock");
  {
    FakeHelper fake(sock.toStdString());
    const Exit report = runVesk({"--helper-report"}, sock);
    EXPECT_EQ(report.code, 0);
    EXPECT_EQ(report.out, "helper installed: true\nhelper ping: true\n");
    EXPECT_EQ(fake.lines().size(), 2u);
    const Exit purge = runVesk({"--helper-purge"}, sock);
    EXPECT_EQ(purge.code, 1);
    // Both rows are printed even when the helper refuses, with the output row left empty, and the
    // exit code tells the failure.
    EXPECT_EQ(purge.out, "purge error: unknown action\npurge output: \n");
  }
  const Exit none = runVesk({"--helper-report"}, sock);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "helper installed: false\nhelper ping: false\n");
}

}  // namespace
