// Every command-line option as a child run of the real program: no display,
// a temporary home with its own XDG folders and temporary folder, system
// folders moved below a test root, fake brew and pkexec on PATH. Each row's
// exit code and the shape of what it prints; both outcomes where a row has
// two.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "CommandLine.h"
#include "cli/Reports.h"
#include "platform/process_runner.h"
#include "test_frame.h"

namespace {

// Missing parent folders are made first, since QFile::open does not create them. The file is
// filled with 'x' bytes, so its size is exactly the count asked for. ASSERT_TRUE returns from this
// helper alone: a failed open marks the test as failed, but the caller carries on.
void writeFile(const QString& path, qsizetype bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(bytes, 'x'));
}

// A stand-in for Homebrew: two casks (one of them installed Firefox.app),
// one outdated formula, and a listing line that reports an error.
const QByteArray kFakeBrew = R"(#!/bin/sh
case "$1 $2" in
  "list --cask") printf 'firefox\nvisual-studio-code\nError: cask list is stale\n' ;;
  "info --cask")
    if [ "$3" = firefox ]; then echo '{"casks":[{"token":"firefox","artifacts":[{"app":["Firefox.app"]}]}]}';
    else echo '{"casks":[]}'; fi ;;
  "outdated --json=v2") echo '{"formulae":[{"name":"wget","installed_versions":["1.21"],"current_version":"1.24"}],"casks":[]}'; exit 1 ;;
  *) exit 1 ;;
esac
)";

// pkexec with no agent to ask: refuses, as it does on a machine without a
// session.
const QByteArray kFakePkexec = "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n";

// One child's private world. The constructor builds the folders and fixtures, path() names places
// in them, and environment() points a child at them. QTemporaryDir deletes the tree on
// destruction, so an object must outlive the child that uses it.
class ChildHome {
 public:
  explicit ChildHome(bool brew) {
    // Symbolic links are resolved here because tests compare these paths with what the child
    // prints. A temporary folder reached through a link could otherwise have two spellings.
    base = QDir(dir.path()).canonicalPath();
    // mkpath makes the parents too, so "root/big" also creates "root".
    for (const char* sub : {"home", "config", "data", "cache", "state", "tmp", "bin", "root/big", "root/small"}) {
      QDir().mkpath(base + "/" + sub);
    }
    writeFile(base + "/root/big/blob", 256 * 1024);
    writeFile(base + "/root/small/note", 8192);
    // One application bundle, installed by the fake Homebrew's firefox cask.
    QFile plist(base + "/root/Applications/Firefox.app/Contents/Info.plist");
    QDir().mkpath(QFileInfo(plist).absolutePath());
    // A plain if, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. If the open fails the bundle has no plist, and the --apps-report row, which
    // looks for its identifier and version, shows it.
    if (plist.open(QIODevice::WriteOnly)) {
      // These values are tied to other places: the identifier and 128.0 appear in the
      // --apps-report pattern, and the folder name Firefox.app must equal the app artifact in the
      // fake brew's JSON for the cask mapping to find it.
      plist.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.mozilla.firefox</string>
<key>CFBundleName</key><string>Firefox</string><key>CFBundleShortVersionString</key><string>128.0</string></dict></plist>
)");
    }
    // The exclusions test stores a rule with this folder's name and expects this very path among
    // the hits, so the two must change together.
    writeFile(base + "/home/Library/Caches/com.example.editor/cache.db", 64 * 1024);
    writeExecutable(base + "/bin/pkexec", kFakePkexec);
    if (brew) writeExecutable(base + "/bin/brew", kFakeBrew);
  }
  QString path(const QString& rel) const { return base + "/" + rel; }

  // Starts from the test runner's own environment, so variables not named below still reach the
  // child. Callers may insert more afterwards, and a later insert replaces the value set here.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
      env.remove(QString::fromLatin1(name));
    }
    env.insert("HOME", path("home"));
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_CACHE_HOME", path("cache"));
    env.insert("XDG_STATE_HOME", path("state"));
    env.insert("TMPDIR", path("tmp"));
    // The fixture's bin comes first, so its pkexec, brew, rm and systemctl win over those in the
    // system folders.
    env.insert("PATH", path("bin") + ":/usr/bin:/bin");
    // The expected texts in the rows are Chinese, so the child's language is fixed whatever the
    // machine uses.
    env.insert("LANGUAGE", "zh_CN");
    env.insert("VESK_TEST_ROOT", path("root"));
    // The fixture creates no socket at this path, which fits the --helper-report row expecting
    // "helper ping: false".
    env.insert("VESK_TEST_HELPER_SOCKET", path("tmp/no-helper.sock"));
    return env;
  }

  QTemporaryDir dir;
  QString base;
};

// Filled by position in the table below, so the order of the fields matters. New fields belong at
// the end with a default, or the existing rows would shift or stop compiling.
struct Row {
  QStringList args;
  int code;
  // Must match the whole standard output (dot matches line feeds).
  const char* out;
  // False leaves out the fake brew; the rows that use it expect exit code 1 and the "not found"
  // message.
  bool brew = true;
  // When null, standard error is not compared, but it is still printed if another check on the row
  // fails.
  const char* err = nullptr;  // when set: must match standard error
  QString program = QStringLiteral(VESK_EXECUTABLE);
  QStringList env = {};  // "NAME=value" added to the child's environment
};

// Members are destroyed in reverse order, so the process goes before the home. QProcess's
// destructor kills a child that is still running and waits for it, and only then is its folder
// removed.
struct Run {
  Row row;
  std::unique_ptr<ChildHome> home;
  std::unique_ptr<QProcess> process;
};

// Runs every row as its own child, a few at a time, and checks each.
void runRows(std::vector<Row> rows, int atOnce = 4) {
  // A run moves from waiting to running when its child starts, and is destroyed after its check.
  // Every home is built up front, so all the fixture trees exist on disk before the first child
  // starts.
  std::deque<std::unique_ptr<Run>> waiting, running;
  for (Row& r : rows) {
    auto run = std::make_unique<Run>();
    // Reads r.brew before r is moved away on the next line.
    run->home = std::make_unique<ChildHome>(r.brew);
    run->row = std::move(r);
    waiting.push_back(std::move(run));
  }
  // The ASSERT inside returns from this lambda only, so a row that fails to finish does not keep
  // the others from being run and checked.
  auto check = [](Run& run) {
    QProcess& p = *run.process;
    const QString what = run.row.args.join(' ');
    // False on a timeout and also when the program could not be started. The 240 seconds count
    // from this call, not from the child's start, so a later row has already had the time spent
    // waiting for the earlier ones.
    ASSERT_TRUE(p.waitForFinished(240000)) << what.toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Checked apart from the exit code, because the code means nothing when the child crashed.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what.toStdString();
    EXPECT_EQ(p.exitCode(), run.row.code) << what.toStdString() << "\n" << out.toStdString() << err.toStdString();
    // The non-capturing group keeps a top-level "|" in a row's pattern inside both anchors;
    // without it, "a|b" would accept any output that begins with a or ends with b. The pattern's
    // own percent signs survive, as arg() does not rescan the text it inserts.
    const QRegularExpression shape(QStringLiteral("^(?:%1)$").arg(QString::fromUtf8(run.row.out)),
                                   QRegularExpression::DotMatchesEverythingOption);
    EXPECT_TRUE(shape.match(out).hasMatch()) << what.toStdString() << " printed:\n" << out.toStdString() << err.toStdString();
    if (run.row.err != nullptr) {
      const QRegularExpression errShape(QStringLiteral("^(?:%1)$").arg(QString::fromUtf8(run.row.err)),
                                        QRegularExpression::DotMatchesEverythingOption);
      EXPECT_TRUE(errShape.match(err).hasMatch()) << what.toStdString() << " said:\n" << err.toStdString();
    }
  };
  // A sliding window in table order. With atOnce at 4, rows 1 to 4 start, row 1 is checked, row 5
  // starts, row 2 is checked, and so on. A slow oldest row holds back new starts even if younger
  // ones are done.
  while (!waiting.empty() || !running.empty()) {
    while (!waiting.empty() && static_cast<int>(running.size()) < atOnce) {
      std::unique_ptr<Run> run = std::move(waiting.front());
      waiting.pop_front();
      run->process = std::make_unique<QProcess>();
      QProcessEnvironment env = run->home->environment();
      // Splits at the first "=", so the value may hold more of them: "VESK_SNAPSHOT_SETTLE=0"
      // gives that name and "0". Applied after environment(), so a row can override the fixture's
      // settings.
      for (const QString& kv : run->row.env) env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
      // A folder below a regular file can never be made.
      QFile(run->home->path("tmp/plain-file")).open(QIODevice::WriteOnly);
      run->process->setProcessEnvironment(env);
      // Relative arguments resolve here. "plain-file/shots" therefore lands below the regular file
      // just created, which is what yields "Not a directory" in that row.
      run->process->setWorkingDirectory(run->home->path("tmp"));
      run->process->start(run->row.program, run->row.args);
      running.push_back(std::move(run));
    }
    // Owning the run in this scope means its child and home are gone at the end of each pass,
    // before the next child starts.
    std::unique_ptr<Run> run = std::move(running.front());
    running.pop_front();
    check(*run);
  }
}

TEST(CommandLineRows, EveryOptionRunsHeadlessWithItsExitCodeAndShape) {
  // The table names all 27 options; each appears here at least once.
  std::vector<Row> rows = {
      {{"--helper-install"}, 1, "helper install failed: .+\n"},
      {{"--helper-purge"}, 1, "purge error: .+\npurge output: \n"},
      {{"--helper-report"}, 1, "helper installed: false\nhelper ping: false\n"},
      {{"--ui-snapshot"}, 2, "", true, "用法：Vesk --ui-snapshot <输出目录>\n"},
      // A folder that cannot be made stops the run before any scene, with the reason.
      {{"--ui-snapshot", "plain-file/shots"}, 1, "", true,
       "Vesk: 输出目录不可用：/[^\n]+/plain-file/shots：Not a directory\n", QStringLiteral(VESK_EXECUTABLE),
       {"VESK_SNAPSHOT_SETTLE=0"}},
      {{"--selftest"}, 0, "Vesk 引擎自检 — v.+\n.+链路：\n(  ok   [^\n]+\n){21}\n全部通过。\n"},
      // Linux keeps nothing purgeable: one figure of available space.
      {{"--disk-report"}, 0, "总量 +[0-9]+\\.[0-9] GB\n已用 +[0-9.]+ GB\n可用 +[0-9.]+ GB\n已用占比 +[0-9.]+ %\n"},
      {{"--scan-report", "--top", "0"}, 0,
       "清理目标扫描 — [0-9]+ 项 / +[0-9.]+ GB（跳过 [0-9]+ 项）\n\n按类型：\n.*\n按清理页分类：\n.*\n按风险：\n.*"
       "\nTop 1 单项：\n(  +[0-9.]+ GB  [^\n]+\n)?(\n跳过样例.*)?"},
      {{"--apps-report"}, 0,
       "已安装 App：[0-9]+ 个 · 合计 [0-9.]+ GB · 扫描耗时 [0-9.]+s\n正在运行（卸载会先结束进程）：[0-9]+ 个 —— [^\n]*\n"
       "Homebrew cask 安装：1 个 —— Firefox\\(firefox\\)\n带卸载提醒的 App：[0-9]+ 个\n.*\n"
       "  +[0-9.]+ MB  Firefox  \\[org\\.mozilla\\.firefox\\] v128\\.0\n"},
      // The test root's folders: one line each, largest first, then the
      // volume's share they do not hold.
      {{"--analyze-report"}, 0,
       "整个磁盘：[0-9.]+ GB 已用 · 测量耗时 [0-9.]+s\n(   +[0-9.]+ GB  [^\n]+\n)+"
       "   +[0-9.]+ GB  其他 / 不可读\n"},
      {{"--monitor-report"}, 0,
       "芯片 [^\n]*\n健康分 [0-9]+ \\([^\n]+\\)\nCPU   [0-9]+%  温度 [^\n]+  核心 [0-9]+[^\n]*\nGPU   [^\n]+\n"
       "内存   [0-9.]+ / [0-9]+ GiB \\([0-9]+%\\) 压力 压力[^\n]+ 交换 [0-9]+ MiB\n磁盘IO 读 [^\n]+/s · 写 [^\n]+/s\n"
       "磁盘   可用 [0-9]+ GB / 共 [0-9]+ GB \\(已用 [0-9]+%\\)\n网络   ↓ [^\n]+  ↑ [^\n]+\n电池   [^\n]+\n风扇   [^\n]+\n"},
      {{"--updates-report"}, 0, "带更新源的 App：0\n发现更新 0 个 · 用时 [0-9.]+s · 成功拉取 0/0\n"},
      {{"--startup-report"}, 0, "启动项：0 个（用户级 0 · 系统级 0） · 已停用 0\nlaunchctl gui 域 disabled 覆盖：0 条\n"},
      {{"--brew-report"}, 0, "Homebrew 待更新：1 个 · 用时 [0-9.]+s\n  formula\twget\t1\\.21 → 1\\.24\n"},
      {{"--brew-report"}, 1, "未找到 brew 可执行文件\n", false},
      {{"--parity-report"}, 0,
       "指标        Vesk            vesk（快照 无快照）     说明\n  -{63}\n(  [^\n]+\n){7}\n清理页（基准：[^\n]+\n.*"
       "  合计 [0-9.]+ GB / [0-9]+ 项（跳过 [0-9]+）\n\n软件页\n  [0-9]+ 个 App · [0-9.]+ GB（vesk 43 个 / 36\\.23 GB）\n"},
      {{"--system-report"}, 0, "系统规则 4 条 · 命中 [0-9]+ 项 · 合计 [0-9.]+ GB\n(?!.*本地快照).*"},
      {{"--optimize-report"}, 0, "[0-9]+ 个维护任务 · [0-9]+ 个需要管理员权限\n(\n[^\n ][^\n]*\n(  \\[[^\n]+\\] [^\n]+ — [^\n]+\n)+)*"},
      {{"--fan-report"}, 0,
       "smcprobe：/[^\n]*/smcprobe\n(免提权读取：[0-9]+ 个风扇 · [0-9]+ RPM\n|风扇：无风扇传感器\n|免提权读取：失败\n"
       "界面路径：状态页「散热 · 图形」→「读取风扇（需授权）」\n)"},
      {{"--system-scan-json"}, 0, "\\{\"rules\":\\[.*\\],\"items\":\\[.*\\],\"skipped\":\\[.*\\],\"totalBytes\":[0-9]+\\}\n"},
      {{"--brew-map-report"}, 0,
       "Homebrew 已安装 cask：2 个\ncask 安装的 \\.app 映射：1 条\n其中由 cask 安装、卸载会走 Homebrew 的 App：1 个\n"
       "  Firefox  →  brew uninstall --cask firefox\n"},
      {{"--brew-map-report"}, 1, "找不到 Homebrew\n", false},
      // The test home holds none of the places: nothing is listed.
      {{"--manual-report"}, 0, "手动管理 0 项（只显示，不参与清理）\n"},
      {{"--clean-selftest"}, 0,
       "fixture: 3 个文件（1 MB \\+ 500 KB \\+ 100 KB）\n(ok   [^\n]+\n){7}     已移到废纸篓 · 2 项 · [^\n]+\n"
       "     跳过：不存在 · 1 项 · [^\n]+\n(ok   [^\n]+\n){2}清理全链路自检通过\n"},
      {{"--trash-selftest"}, 0, "fixture: /[^\n]+/junk\\.bin · 2 MB\n(ok   [^\n]+\n){6}清理链路自检通过\n"},
      {{"--exclusions-report"}, 0,
       "bundle: nil\n原始数据长度: -1\n规则 0 条\n扫描 [0-9]+ 项 · 被排除 0 项\n"},
      {{"--memory-compare"}, 0, "vesk 快照读不到，无法对比\n"},
      {{"--memory-report"}, 0,
       "total   [0-9.]+ GiB\nactive  [0-9.]+ GiB\nwired   [0-9.]+ GiB\ncompress [0-9.]+ GiB\ninactive [0-9.]+ GiB\n"
       "free    [0-9.]+ GiB\nswap    [0-9]+ MiB · 压力等级 [124]\n\n候选口径：\n"
       "  A [^\n]+\n  B [^\n]+\n  C [^\n]+\n\nvesk 快照：读不到\n"},
      {{"--scan-timing"}, 0, "第一段（只列路径）：[0-9.]+s · [0-9]+ 项\n第二段（含体积）：  [0-9.]+s · [0-9]+ 项 · [0-9.]+ GB\n"},
  };
  // --helper-uninstall runs in a test of its own, with stand-ins for what
  // its script calls.
  QStringList seen{QStringLiteral("--helper-uninstall")};
  // Must come before the rows are moved into runRows. Options with two rows simply appear twice in
  // the list.
  for (const Row& r : rows) seen << r.args.front();
  // Goes from the program's own table to the rows, so an option added there without a row here
  // fails. The length is passed along, so the name needs no terminating zero.
  for (const CommandLine::Row& t : CommandLine::table()) {
    EXPECT_TRUE(seen.contains(QString::fromLatin1(t.option.data(), static_cast<qsizetype>(t.option.size()))))
        << t.option;
  }
  runRows(std::move(rows));
}

// Compares output and file list for equality rather than shape, so an extra scene, a missing one
// or a different order fails.
TEST(CommandLineRows, UiSnapshotWritesExactlyTheChosenScenes) {
  ChildHome home(false);
  QProcessEnvironment env = home.environment();
  env.insert("VESK_SNAPSHOT_ONLY", "03-category-expanded,08-status");
  env.insert("VESK_SNAPSHOT_SETTLE", "0");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VESK_EXECUTABLE), {"--ui-snapshot", home.path("shots")});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
  EXPECT_EQ(out, QStringLiteral("ok  03-category-expanded 1100x1000\nok  08-status 1100x1000\nui-snapshot 完成：%1\n")
                     .arg(home.path("shots")));
  // entryList sorts by name by default, which is why the expected list is in name order.
  EXPECT_EQ(QDir(home.path("shots")).entryList(QDir::Files),
            (QStringList{"03-category-expanded.png", "08-status.png"}));
  for (const char* name : {"03-category-expanded.png", "08-status.png"}) {
    const QImage image(home.path("shots/") + QString::fromLatin1(name));
    // An image that could not be loaded has size 0x0, so this stops the test before any pixel is
    // read.
    ASSERT_EQ(image.size(), QSize(1100, 1000)) << name;
    // Not blank: the picture holds many colours, not one fill.
    QSet<QRgb> colours;
    // Every seventh pixel each way: 158 columns by 143 rows, about 22,600 samples instead of 1.1
    // million.
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20) << name;
  }
}

// Uses the project's process runner in place of QProcess, since its arguments are byte strings and
// can carry a name that is not valid UTF-8.
TEST(CommandLineRows, UiSnapshotKeepsTheFolderNamesBytes) {
  ChildHome home(false);
  // Given as raw bytes: a QString would have replaced the 0xFF.
  const std::string folder = home.base.toStdString() + "/shots-bad\xff";
  vesk::platform::ProcessRequest request;
  request.argv = {VESK_EXECUTABLE, "--ui-snapshot", folder};
  const QProcessEnvironment env = home.environment();
  // Copying the pairs carries over what environment() set, but not what it removed; the display
  // variables are therefore named again in unsetEnv below.
  for (const QString& key : env.keys()) request.env.emplace_back(key.toStdString(), env.value(key).toStdString());
  request.env.emplace_back("VESK_SNAPSHOT_ONLY", "07-optimize");
  request.env.emplace_back("VESK_SNAPSHOT_SETTLE", "0");
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) request.unsetEnv.emplace_back(name);
  request.timeout = std::chrono::seconds(120);
  const vesk::platform::ProcessResult r = vesk::platform::ProcessRunner::system().run(request);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok  07-optimize 1100x1000\nui-snapshot 完成：" + folder + "\n");
  struct stat st {};
  // Plain stat takes the raw bytes. A check through QFileInfo would need a QString, which cannot
  // hold this name faithfully.
  EXPECT_EQ(::stat((folder + "/07-optimize.png").c_str(), &st), 0);
  // U+FFFD is what decoding puts in place of the 0xFF byte. A folder with that name would mean the
  // argument went through a QString on its way.
  EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("shots-bad\uFFFD"))));

  // An empty name is no folder: refused, nothing drawn.
  request.argv = {VESK_EXECUTABLE, "--ui-snapshot", ""};
  // The request is reused with its environment and timeout; only the arguments differ. Exit code 2
  // is also what the row without a folder expects.
  const vesk::platform::ProcessResult empty = vesk::platform::ProcessRunner::system().run(request);
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(empty.out.empty()) << empty.out;
  // rfind with position 0 can match at the very start only, so this is a "starts with" test that
  // leaves the reason after the prefix open.
  EXPECT_EQ(empty.err.rfind("Vesk: 输出目录不可用：", 0), 0u) << empty.err;
}

// The copy sits alone in a fresh folder, so nothing lies beside the executable, and the report is
// expected to call the probe missing. copyDir must stay alive until runRows returns.
TEST(CommandLineRows, FanReportFromACopyWithoutTheProbe) {
  QTemporaryDir copyDir;
  const QString copy = copyDir.filePath("Vesk");
  ASSERT_TRUE(QFile::copy(QStringLiteral(VESK_EXECUTABLE), copy));
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Row row{{"--fan-report"}, 1, "smcprobe：缺失（重新执行 build-app.sh）\n"};
  row.program = copy;
  runRows({row});
}

TEST(CommandLineRows, ExclusionsReportShowsStoredRulesAndWhatTheyHoldBack) {
  ChildHome home(false);
  {
    // The file lies under the fixture's XDG_CONFIG_HOME. The inner braces matter: QSettings writes
    // pending changes when destroyed, so the rule is on disk before the child starts.
    QSettings stored(home.path("config/Vesk/Vesk.conf"), QSettings::IniFormat);
    stored.setValue(QStringLiteral("vesk.cleanExclusions"),
                    QByteArray(R"({"rules":[{"kind":"name","value":"com.example.editor"}]})"));
  }
  QProcess p;
  p.setProcessEnvironment(home.environment());
  p.start(QStringLiteral(VESK_EXECUTABLE), {QStringLiteral("--exclusions-report")});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0);
  const QStringList lines = out.split(u'\n');
  // Guards the fixed indexes below. The text ends in a line feed, so the split yields one empty
  // last piece, which counts towards the five.
  ASSERT_GE(lines.size(), 5) << out.toStdString();
  // 56 is the byte length of the JSON stored above; changing the rule's text changes this number.
  // With nothing stored, the table's row expects -1.
  EXPECT_EQ(lines[1], QStringLiteral("原始数据长度: 56"));
  EXPECT_EQ(lines[2], QStringLiteral("规则 1 条"));
  EXPECT_EQ(lines[3], QStringLiteral("  [name] com.example.editor"));
  // The one cache folder of the fixture home is what the rule holds back.
  EXPECT_TRUE(out.contains(QStringLiteral("  命中：") + home.path("home/Library/Caches/com.example.editor")))
      << out.toStdString();
  // A leading digit of 1 to 9 demands at least one scanned and one excluded item, where the
  // table's row accepts zero scanned and wants zero excluded.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("扫描 [1-9][0-9]* 项 · 被排除 [1-9][0-9]* 项\n$")).match(out).hasMatch())
      << out.toStdString();
}

TEST(CommandLineRows, HelperUninstallCarriesPkexecsReasonOrRunsAsRootWithoutIt) {
  ChildHome home(false);
  // Stand-ins for the commands the uninstall script calls: they only note
  // their arguments, so the machine's own helper is left alone.
  const QString log = home.path("script.log");
  for (const char* tool : {"rm", "systemctl"}) {
    // Each call appends one line, such as "rm -f /some/path", to the shared log. Both placeholders
    // are filled in a single arg() call, and the log path is quoted for the shell.
    writeExecutable(home.path("bin/") + QString::fromLatin1(tool),
                    QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(QLatin1String(tool), log).toUtf8());
  }
  QProcess p;
  p.setProcessEnvironment(home.environment());
  p.start(QStringLiteral(VESK_EXECUTABLE), {QStringLiteral("--helper-uninstall")});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  QFile ran(log);
  const QString script = ran.open(QIODevice::ReadOnly) ? QString::fromUtf8(ran.readAll()) : QString();
  // The child runs as the same user as the test, so the test's own effective user id decides which
  // outcome to expect.
  if (::geteuid() == 0) {
    // Root needs no pkexec (the stand-in on PATH would refuse): the script
    // itself ran.
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("helper uninstall: ok\n"));
    EXPECT_TRUE(script.contains(QStringLiteral("rm -f /usr/local/libexec/ai.vesk.helper\n"))) << script.toStdString();
  } else {
    EXPECT_EQ(p.exitCode(), 1);
    // The last part is the fake pkexec's standard error, so this shows its reason reaching the
    // user rather than just its exit code.
    EXPECT_EQ(out, QStringLiteral("helper uninstall failed: 安装助手失败：卸载失败：Error executing command as another "
                                  "user: Not authorized\n"));
    EXPECT_TRUE(script.isEmpty()) << script.toStdString();
  }
}

TEST(CommandLineRows, SelfTestsFallBackToTmpWhenTmpdirNamesNoFolder) {
  // Three unusable values: an absolute folder that does not exist, a relative path, and a variable
  // that is set but empty.
  for (const char* tmpdir : {"/nonexistent/vesk-tmp", "relative/tmp", ""}) {
    ChildHome home(false);
    QProcessEnvironment env = home.environment();
    env.insert("TMPDIR", QString::fromLatin1(tmpdir));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VESK_EXECUTABLE), {QStringLiteral("--trash-selftest")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("fixture: /tmp/vesk-trash-selftest-"))) << tmpdir << out.toStdString();
  }
  // An empty TMPDIR joined with "/vesk-..." would name a place directly under the root folder.
  // This looks at the real machine's root, so leftovers from an earlier run would fail it too.
  const QStringList atRoot = QDir(QStringLiteral("/")).entryList({QStringLiteral("vesk-*-selftest-*")},
                                                                 QDir::AllEntries | QDir::Hidden);
  EXPECT_TRUE(atRoot.isEmpty()) << atRoot.join(' ').toStdString();
  QTemporaryDir real;
  // Calls the function directly in the test process: a real folder comes back unchanged, while a
  // null pointer, as for an unset variable, gives /tmp.
  EXPECT_EQ(cli::selfTestTemporaryFolder(real.path().toUtf8().constData()), real.path().toStdString());
  EXPECT_EQ(cli::selfTestTemporaryFolder(nullptr), "/tmp");
  EXPECT_EQ(cli::selfTestTemporaryFolder("/etc/hostname"), "/tmp");  // a file, not a folder
}

TEST(CommandLineRows, SelfTestsLeaveNothingInTheTrashOrTheTemporaryFolder) {
  for (const char* option : {"--clean-selftest", "--trash-selftest"}) {
    ChildHome home(false);
    QProcess p;
    p.setProcessEnvironment(home.environment());
    p.start(QStringLiteral(VESK_EXECUTABLE), {QString::fromLatin1(option)});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << option << p.readAllStandardOutput().toStdString();
    // Trash/files and Trash/info below XDG_DATA_HOME are the two halves of the desktop trash: the
    // items and their records. Both must be empty, or a self-test removed one without the other.
    for (const char* folder : {"data/Trash/files", "data/Trash/info", "tmp"}) {
      // Hidden entries count as leftovers, while "." and ".." are filtered out, as they would make
      // every list non-empty. A folder that was not created lists as empty and passes.
      const QStringList left = QDir(home.path(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
      EXPECT_TRUE(left.isEmpty()) << option << " left in " << folder << ": " << left.join(' ').toStdString();
    }
  }
}

}  // namespace
