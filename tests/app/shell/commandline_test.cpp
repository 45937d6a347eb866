// The command-line dispatch: which row wins, whole-argument matching, the
// helper modes' lines and exit codes, and the real program's headless start.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CommandLine.h"
#include "platform/display.h"

namespace {

std::vector<std::string> argv(std::initializer_list<const char*> rest) {
  std::vector<std::string> out{"/opt/Vesk"};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::optional<std::string_view> matched(std::initializer_list<const char*> rest) {
  auto row = CommandLine::match(argv(rest));
  if (!row) return std::nullopt;
  return CommandLine::table()[*row].option;
}

TEST(CommandLineMatch, FirstRowInTableOrderWins) {
  EXPECT_EQ(matched({"--selftest", "--helper-install"}), "--helper-install");
  EXPECT_EQ(matched({"--helper-install", "--selftest"}), "--helper-install");
  EXPECT_EQ(matched({"--scan-timing", "--ui-snapshot", "out"}), "--ui-snapshot");
  EXPECT_EQ(matched({"--memory-report", "--memory-compare"}), "--memory-compare");
  EXPECT_EQ(matched({"--scan-report", "--top", "0"}), "--scan-report");
}

TEST(CommandLineMatch, OnlyWholeArgumentsMatch) {
  for (const char* arg : {"--SELFTEST", "-selftest", "--selftest=1", "--selftes", "selftest", "--selftest ",
                          "-NSDocumentRevisionsDebugMode", "YES", "-psn_0_12345"}) {
    EXPECT_EQ(matched({arg}), std::nullopt) << arg;
  }
  // Position 0, the program path, counts too.
  EXPECT_TRUE(CommandLine::match({"--disk-report"}).has_value());
  EXPECT_FALSE(CommandLine::match({}).has_value());
}

TEST(CommandLineTable, HasAllRowsInOrder) {
  const auto& t = CommandLine::table();
  ASSERT_EQ(t.size(), 27u);
  EXPECT_EQ(t.front().option, "--helper-install");
  EXPECT_EQ(t[9].option, "--analyze-report");
  EXPECT_EQ(t[9].kind, CommandLine::Kind::task);
  EXPECT_EQ(t[10].kind, CommandLine::Kind::mainTask);
  EXPECT_EQ(t.back().option, "--scan-timing");
}

struct Dispatched {
  std::optional<int> code;
  std::string out;
  std::string err;
};

Dispatched dispatch(const std::vector<std::string>& args, const CommandLine::Modes& modes) {
  std::ostringstream out, err;
  Dispatched r;
  r.code = CommandLine::dispatch(args, modes, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

CommandLine::HelperClient fakeHelper(bool works) {
  CommandLine::HelperClient h;
  h.install = [works]() -> std::optional<std::string> {
    if (works) return std::nullopt;
    return std::string("bundle 内缺少 helper 或 launchd plist");
  };
  h.uninstall = [works]() -> std::optional<std::string> {
    if (works) return std::nullopt;
    return std::string("安装命令失败");
  };
  h.perform = [works](const std::string& action, const std::string& payload, double timeout)
      -> std::pair<std::optional<std::string>, std::optional<std::string>> {
    EXPECT_TRUE(payload.empty());
    EXPECT_EQ(timeout, action == "purge" ? 60.0 : 5.0);
    if (works) return {action == "purge" ? "purged" : "1.0", std::nullopt};
    return {std::nullopt, "helper timed out"};
  };
  return h;
}

TEST(CommandLineHelper, LinesAndExitCodes) {
  struct Case {
    const char* option;
    bool works;
    const char* out;
    int code;
  } cases[] = {
      {"--helper-install", true, "helper install: ok\n", 0},
      {"--helper-install", false, "helper install failed: bundle 内缺少 helper 或 launchd plist\n", 1},
      {"--helper-uninstall", true, "helper uninstall: ok\n", 0},
      {"--helper-uninstall", false, "helper uninstall failed: 安装命令失败\n", 1},
      {"--helper-purge", true, "purge error: nil\npurge output: purged\n", 0},
      {"--helper-purge", false, "purge error: helper timed out\npurge output: \n", 1},
      {"--helper-report", true, "helper installed: true\nhelper ping: true\n", 0},
      {"--helper-report", false, "helper installed: false\nhelper ping: false\n", 1},
  };
  for (const Case& c : cases) {
    CommandLine::Modes modes;
    modes.helper = fakeHelper(c.works);
    const Dispatched r = dispatch(argv({c.option}), modes);
    EXPECT_EQ(r.code, c.code) << c.option << " " << c.works;
    EXPECT_EQ(r.out, c.out) << c.option;
  }
}

TEST(CommandLineDispatch, ModesNotBuiltSayItAndExitWithTwo) {
  const Dispatched r = dispatch(argv({"--selftest"}), CommandLine::Modes{});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Vesk: --selftest: this mode is not built yet\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(dispatch(argv({"--helper-report"}), CommandLine::Modes{}).code, 2);
  EXPECT_EQ(dispatch(argv({"--NSFlag"}), CommandLine::Modes{}).code, std::nullopt);
}

TEST(CommandLineDispatch, HandlersGetTheArgumentsAndGiveTheExitCode) {
  CommandLine::Modes modes;
  std::vector<std::string> seen;
  modes.handlers[7] = [&](const std::vector<std::string>& args) {  // --scan-report
    seen = args;
    return 0;
  };
  modes.handlers[5] = [](const std::vector<std::string>&) { return 1; };  // --selftest
  modes.handlers[10] = [](const std::vector<std::string>&) { return 3; };  // --monitor-report, main thread
  modes.handlers[9] = [](const std::vector<std::string>&) { return 4; };   // --analyze-report, worker
  EXPECT_EQ(dispatch(argv({"--top", "5", "--scan-report"}), modes).code, 0);
  EXPECT_EQ(seen, argv({"--top", "5", "--scan-report"}));
  EXPECT_EQ(dispatch(argv({"--selftest"}), modes).code, 1);
  EXPECT_EQ(dispatch(argv({"--monitor-report"}), modes).code, 3);
  EXPECT_EQ(dispatch(argv({"--analyze-report"}), modes).code, 4);
}

// The real program: headless modes run without a display and exit with
// their codes; the usage line goes to standard error.
struct Exit {
  int code;
  QString out;
  QString err;
};

Exit runVesk(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");  // a headless mode must not need one
  // Its texts in Chinese, as written: the system's language, and no stored
  // choice of the user's.
  static QTemporaryDir config;
  env.insert("XDG_CONFIG_HOME", config.path());
  env.insert("LANGUAGE", "zh_CN");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VESK_EXECUTABLE), args);
  if (!p.waitForFinished(20000)) {
    p.kill();
    return {-1, {}, {}};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(VeskProgram, UiSnapshotWithoutFolderPrintsUsage) {
  const Exit e = runVesk({"--ui-snapshot"});
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.err, QStringLiteral("用法：Vesk --ui-snapshot <输出目录>\n"));
  EXPECT_TRUE(e.out.isEmpty());
  // The next argument is the folder, even when it looks like an option.
  QTemporaryDir work;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.insert("VESK_SNAPSHOT_ONLY", "no-such-scene");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(work.path());
  p.start(QStringLiteral(VESK_EXECUTABLE), {"--ui-snapshot", "--selftest"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString folder = QDir(work.path()).filePath("--selftest");
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("ui-snapshot 完成：") + folder + u'\n');
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(QDir(folder).isEmpty());  // no scene matched: nothing written
}

TEST(VeskProgram, AWindowedStartWithoutADisplaySaysSoAndEnds) {
  // --help is no mode: it asks for the window, which cannot open here.
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"--no-such-mode"}, QStringList{}}) {
    const Exit e = runVesk(args);
    EXPECT_EQ(e.code, 1) << args.join(' ').toStdString();
    EXPECT_EQ(e.err.count(u'\n'), 1) << e.err.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("DISPLAY"))) << e.err.toStdString();
    EXPECT_TRUE(e.out.isEmpty());
  }
}

TEST(VeskProgram, TheDisplayCheckNamesWhatIsMissing) {
  using Env = std::map<std::string, std::string>;
  const auto check = [](Env env) {
    return vesk::platform::missingDisplay([env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  };
  EXPECT_FALSE(check({{"QT_QPA_PLATFORM", "offscreen"}}));
  EXPECT_EQ(check({}).value_or(""), "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  EXPECT_EQ(check({{"QT_QPA_PLATFORM", "xcb"}}).value_or(""), "no display: DISPLAY is not set");
  EXPECT_EQ(check({{"DISPLAY", ":4093"}}).value_or(""), "cannot open display \":4093\" (DISPLAY)");
  EXPECT_EQ(check({{"WAYLAND_DISPLAY", "wayland-93"}, {"XDG_RUNTIME_DIR", "/nonexistent"}}).value_or(""),
            "cannot reach the Wayland display \"wayland-93\" (WAYLAND_DISPLAY)");
}

TEST(VeskProgram, HelperRowComesFirst) {
  // No helper ships beside the test build: the install fails before any
  // administrator prompt, and says so.
  const Exit e = runVesk({"--selftest", "--helper-install"});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.out, QStringLiteral("helper install failed: 安装助手失败：bundle 内缺少 helper 或 launchd plist\n"));
}

}  // namespace
