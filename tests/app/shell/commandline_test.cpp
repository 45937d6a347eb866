// The command-line dispatch: which row wins, whole-argument matching, the
// helper modes' lines and exit codes, and the real program's headless start.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "CommandLine.h"
#include "platform/display.h"

namespace {

// Puts a program path at position 0, as in a real start, so the tests list just what follows it.
std::vector<std::string> argv(std::initializer_list<const char*> rest) {
  std::vector<std::string> out{"/opt/Vesk"};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Turns the matched row number back into its option, so that a failure prints a name and not an
// index.
std::optional<std::string_view> matched(std::initializer_list<const char*> rest) {
  auto row = CommandLine::match(argv(rest));
  if (!row) return std::nullopt;
  return CommandLine::table()[*row].option;
}

// The search goes by the order of the table, not of the command line, so swapping the arguments
// gives the same mode. In the last case --top is no row of its own but belongs to --scan-report.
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
  // Even an empty argument list must be handled, though a normal start has the program path.
  EXPECT_FALSE(CommandLine::match({}).has_value());
}

// Handlers are stored by row number, and the tests below fill rows 4, 5, 7, 9 and 10 directly. A
// row inserted before those shifts them, and this test is the reminder to move both together.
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
  // Empty when no mode took the run and the window should start.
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

// Install and uninstall return nothing on success and the error text on failure. perform returns
// output and error as a pair, with one of the two filled here. The lambdas copy `works`, so the
// client stays valid after this function returns.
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
    // Checked inside the fake, while dispatch runs: a purge is given 60 and any other action 5.
    EXPECT_EQ(timeout, action == "purge" ? 60.0 : 5.0);
    if (works) return {action == "purge" ? "purged" : "1.0", std::nullopt};
    return {std::nullopt, "helper timed out"};
  };
  return h;
}

// Pins the exact text on standard output, which carries the failures too, together with the exit
// code. A purge prints both of its lines in either case, with "nil" for no error and an empty
// output on failure.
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

// Every mode the table lists is in the program: a row without its handler
// would be a mode that --help offers and the program cannot run.
TEST(CommandLineDispatch, TheProgramHasAHandlerForEveryRowOfTheTable) {
  const CommandLine::Modes modes = CommandLine::builtIn();
  for (size_t row = 0; row < CommandLine::kRows; ++row) {
    const CommandLine::Row& r = CommandLine::table()[row];
    // Helper rows have no function of their own in `handlers`; they are served by the one
    // HelperClient, so that is what has to be present.
    if (r.kind == CommandLine::Kind::helper) {
      EXPECT_TRUE(modes.helper.has_value()) << r.option;
    } else {
      EXPECT_TRUE(bool(modes.handlers[row])) << r.option;
    }
  }
}

// Three outcomes: no code lets the window start, 0 is help or version, and 2 is an unknown option.
// The value after a Qt option that takes one is stepped over, and checking then goes on, so
// --bogus after "-platform offscreen" is still found.
TEST(CommandLineDispatch, WithoutAModeOnlyQtsOptionsHelpAndVersionAreKnown) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;  // nothing: the window starts
  } cases[] = {
      {argv({}), std::nullopt},
      {argv({"notes.txt"}), std::nullopt},  // not an option: the window's business
      {argv({"-platform", "offscreen"}), std::nullopt},
      {argv({"--platform", "offscreen"}), std::nullopt},
      {argv({"-style=fusion", "-reverse"}), std::nullopt},
      {argv({"-qwindowtitle", "--not-an-option"}), std::nullopt},  // the title, not an option
      {argv({"-qmljsdebugger=port:1234"}), std::nullopt},
      {argv({"--disk-reprot"}), 2},
      {argv({"--DISK-REPORT"}), 2},
      {argv({"--disk-report=1"}), 2},
      {argv({"-selftest"}), 2},
      {argv({"--NSFlag"}), 2},
      {argv({"-platform", "offscreen", "--bogus"}), 2},
      {argv({"-"}), 2},
      {argv({"--help"}), 0},
      {argv({"-h"}), 0},
      {argv({"--version"}), 0},
  };
  for (const Case& c : cases) {
    // The modes are empty on purpose: each code here comes from the option check, not from a
    // handler.
    const Dispatched r = dispatch(c.args, CommandLine::Modes{});
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, c.code) << what;
    if (c.code == 2) {
      // rfind with position 0 tests for a prefix. Taking the last argument as the name works
      // because each rejected row above has its unknown option at the end.
      EXPECT_EQ(r.err.rfind("Vesk: unknown option: " + c.args.back() + "\n", 0), 0u) << what << r.err;
      EXPECT_NE(r.err.find("\n  --disk-report\n"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << what;
    } else if (c.code == 0) {
      EXPECT_TRUE(r.err.empty()) << what;
    } else {
      EXPECT_TRUE(r.out.empty() && r.err.empty()) << what;
    }
  }
  // Help names every mode, with the values the two that take one read.
  const std::string help = dispatch(argv({"--help"}), CommandLine::Modes{}).out;
  EXPECT_EQ(help, CommandLine::usage());
  for (const CommandLine::Row& row : CommandLine::table()) {
    // The line break and two spaces make the option start a line of its own, so a mention inside
    // another line does not count.
    EXPECT_NE(help.find("\n  " + std::string(row.option)), std::string::npos) << row.option;
  }
  EXPECT_NE(help.find("--ui-snapshot FOLDER\n"), std::string::npos);
  EXPECT_NE(help.find("--scan-report [--top N]\n"), std::string::npos);
  EXPECT_EQ(dispatch(argv({"--version"}), CommandLine::Modes{}).out, CommandLine::versionLine() + "\n");
  EXPECT_EQ(CommandLine::versionLine().rfind("Vesk 0.", 0), 0u) << CommandLine::versionLine();
  // A mode wins: what follows it is its own (a folder named like an option).
  CommandLine::Modes modes;
  // Without the handler's claim on the rest of the line, --bogus would end the run with 2.
  modes.handlers[4] = [](const std::vector<std::string>&) { return 0; };  // --ui-snapshot
  EXPECT_EQ(dispatch(argv({"--ui-snapshot", "--bogus"}), modes).code, 0);
}

// finish keeps the mode's own exit code while the output is good, and turns a success into 1 when
// the output was lost. A script that looks only at the status then notices it.
TEST(CommandLineDispatch, AnOutputThatCannotBeWrittenFailsTheRun) {
  std::ostringstream fine, err;
  fine << "report\n";
  EXPECT_EQ(CommandLine::finish(0, fine, nullptr, err), 0);
  EXPECT_EQ(CommandLine::finish(3, fine, nullptr, err), 3);
  EXPECT_TRUE(err.str().empty());
  std::ostringstream broken;
  // Sets the state that a failed write would leave on the stream.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(CommandLine::finish(0, broken, nullptr, err), 1);
  EXPECT_EQ(err.str().rfind("Vesk: could not write the output", 0), 0u) << err.str();
  // The C library's stream of a full device: the buffered text fails at
  // the flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  // /dev/full refuses writes with ENOSPC. Where it does not exist the checks above have still been
  // made.
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // The text only reaches the buffer here, so no error shows until finish flushes it.
  std::fputs("report\n", full);
  std::ostringstream err2;
  // The C++ stream passed along is the good one, so the 1 can come only from the C stream.
  EXPECT_EQ(CommandLine::finish(0, fine, full, err2), 1);
  EXPECT_EQ(err2.str(), "Vesk: could not write the output: " + std::string(std::strerror(ENOSPC)) + "\n");
  std::fclose(full);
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
  // The handler gets the whole command line, with the program path and whatever stood before its
  // option, and so finds --top wherever it was written.
  EXPECT_EQ(seen, argv({"--top", "5", "--scan-report"}));
  EXPECT_EQ(dispatch(argv({"--selftest"}), modes).code, 1);
  // Codes come back unchanged from both kinds of row, on the main thread or on a worker, so
  // dispatch has to wait for the worker to finish.
  EXPECT_EQ(dispatch(argv({"--monitor-report"}), modes).code, 3);
  EXPECT_EQ(dispatch(argv({"--analyze-report"}), modes).code, 4);
}

// The real program: headless modes run without a display and exit with
// their codes; the usage line goes to standard error.
struct Exit {
  // The program's exit code, or -1 when it could not be started or did not end within 20 seconds
  // and was killed.
  int code;
  QString out;
  QString err;
};

Exit runVesk(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A display inherited from the desktop running the tests would hide a mode that wrongly needs
  // one.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");  // a headless mode must not need one
  // Its texts in Chinese, as written: the system's language, and no stored
  // choice of the user's.
  static QTemporaryDir config;
  // The folder is static, so the runs share it and it is removed when the test program ends.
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
  // 2 marks a wrong call, as for an unknown option, and standard output stays empty so that nobody
  // reads the usage line as a result.
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.err, QStringLiteral("用法：Vesk --ui-snapshot <输出目录>\n"));
  EXPECT_TRUE(e.out.isEmpty());
  // The next argument is the folder, even when it looks like an option.
  QTemporaryDir work;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  // Limits the run to a scene that does not exist, so the folder is created but nothing is drawn
  // into it.
  env.insert("VESK_SNAPSHOT_ONLY", "no-such-scene");
  p.setProcessEnvironment(env);
  // The folder name is relative, so the new --selftest folder lands in the temporary directory and
  // goes away with it.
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
  // Asking for xcb by option must end the same way as asking for nothing.
  for (const QStringList& args : {QStringList{}, QStringList{"-platform", "xcb"}}) {
    const Exit e = runVesk(args);
    EXPECT_EQ(e.code, 1) << args.join(' ').toStdString();
    // Exactly one line: the program's own message, with none from Qt's platform plugins beside it.
    EXPECT_EQ(e.err.count(u'\n'), 1) << e.err.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("DISPLAY"))) << e.err.toStdString();
    EXPECT_TRUE(e.out.isEmpty());
  }
}

TEST(VeskProgram, AMistypedModeNeverOpensTheWindow) {
  for (const char* arg : {"--disk-reprot", "--DISK-REPORT", "--no-such-mode"}) {
    const Exit e = runVesk({QString::fromLatin1(arg)});
    EXPECT_EQ(e.code, 2) << arg;
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("Vesk: unknown option: %1\n").arg(QLatin1String(arg)))) << e.err.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("\n  --disk-report\n"))) << e.err.toStdString();
    // runVesk gives no display, so a run that had got as far as opening the window would have
    // complained about DISPLAY and ended with 1.
    EXPECT_FALSE(e.err.contains(QStringLiteral("DISPLAY"))) << e.err.toStdString();
    EXPECT_TRUE(e.out.isEmpty());
  }
  for (const char* arg : {"--help", "-h"}) {
    const Exit e = runVesk({QString::fromLatin1(arg)});
    EXPECT_EQ(e.code, 0) << arg;
    // Compared with usage() itself, so the real program and the function cannot drift apart.
    EXPECT_EQ(e.out.toStdString(), CommandLine::usage());
    EXPECT_TRUE(e.err.isEmpty()) << e.err.toStdString();
  }
  const Exit v = runVesk({QStringLiteral("--version")});
  EXPECT_EQ(v.code, 0);
  EXPECT_TRUE(v.out.startsWith(QStringLiteral("Vesk 0."))) << v.out.toStdString();
}

TEST(VeskProgram, AReportThatCannotBeWrittenExitsWithOne) {
  // The clean flow trusts --system-scan-json's status: a lost line must not
  // read as success.
  for (const char* mode : {"--disk-report", "--system-scan-json", "--help"}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    // Only standard output goes to the full device. Standard error stays on its pipe, which is how
    // the message can be read.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(VESK_EXECUTABLE), {QString::fromLatin1(mode)});
    // Longer than in the other runs, because these modes examine the real machine before they
    // print.
    ASSERT_TRUE(p.waitForFinished(120000)) << mode;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << mode << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Vesk: could not write the output"))) << mode << err.toStdString();
  }
}

TEST(VeskProgram, TheDisplayCheckNamesWhatIsMissing) {
  using Env = std::map<std::string, std::string>;
  // Looks the names up in a map instead of the real environment, so each case is complete in
  // itself. A name missing from the map counts as unset.
  const auto check = [](Env env) {
    return vesk::platform::missingDisplay([env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  };
  // The offscreen platform draws without a display, so nothing is missing.
  EXPECT_FALSE(check({{"QT_QPA_PLATFORM", "offscreen"}}));
  // value_or turns an unexpected "nothing missing" into an empty string, which fails the
  // comparison and prints both sides.
  EXPECT_EQ(check({}).value_or(""), "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  // With xcb chosen a Wayland display would not help, so the message names DISPLAY alone.
  EXPECT_EQ(check({{"QT_QPA_PLATFORM", "xcb"}}).value_or(""), "no display: DISPLAY is not set");
  // A variable that is set is not enough: the display has to answer, and the message repeats the
  // name that was tried.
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
