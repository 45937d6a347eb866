// The runner with real child processes: plain commands and their results,
// the time-out, each Linux form with fake tools first on PATH, the
// administrator rows through a fake elevation, and the Trash tasks through
// the real engine and Trash service on a temporary home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <set>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>

#include "services/trash_fixture.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeRunner.h"
#include "platform/process_runner.h"

namespace {

using OptimizeRunner::Result;
using vesk::platform::FakeProcessRunner;
using vesk::platform::ProcessRequest;
using vesk::platform::ProcessResult;

// Runs maintenance tasks through OptimizeRunner and compares the success flag and the user's
// message with what was expected. A test takes a row from the catalogue, prepares the programs,
// folders or process answers that the row depends on, runs it, then looks at the result and at the
// traces left in tool logs, recorded requests or the Trash. PATH, HOME and the catalogue's test
// root belong to the whole process, so a value changed here has to be put back before the next
// test. Services carries the replaceable parts: the process runner, the time-out and the check for
// running daemons.
const char* kXmlPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>a</key><true/></dict></plist>\n";

// Builds the whole catalogue anew at each call and picks the row by its exact title. ADD_FAILURE
// does not stop the test, so an unknown title fails it and the caller goes on with a default task.
OptimizeTask catalogRow(const QString& title) {
  for (const OptimizeTask& t : OptimizeCatalog::build()) {
    if (t.title == title) return t;
  }
  ADD_FAILURE() << "no row " << title.toStdString();
  return {};
}

// A folder of fake tools put first on PATH for the test's life; each tool
// appends its arguments to "<name>.log" in the folder.
class FakeTools {
 public:
  // The old PATH is saved in the initializer list, before the body overwrites it. An unset PATH is
  // kept as an empty string, because building a std::string from a null pointer is undefined.
  FakeTools() : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
    m_dir = fs::canonical(m_tmp.path().toStdString()).string();
    ::setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
  }
  ~FakeTools() { ::setenv("PATH", m_oldPath.c_str(), 1); }
  // Only the fake folder on PATH, without `name`.
  void isolateWithout(const std::string& name) {
    // Removing a file that is not there is no error, so this also works for a tool that was never
    // added. Without the real PATH, a copy installed on the machine cannot be found either. The
    // scripts still start, because they name /bin/sh in full and use only shell built-ins.
    fs::remove(m_dir + "/" + name);
    ::setenv("PATH", (m_dir + ":/nonexistent").c_str(), 1);
  }
  // Adding the same name again replaces the script but keeps its log. The arguments are logged
  // before the body runs, so a tool that exits with an error still leaves its line.
  void add(const std::string& name, const std::string& body = "exit 0") {
    const std::string p = m_dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement. The script is therefore
    // complete on disk before it is made executable, and no open write handle can make its start
    // fail with "text file busy".
    std::ofstream(p) << "#!/bin/sh\necho \"$@\" >> '" << m_dir << "/" << name << ".log'\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }
  std::string log(const std::string& name) const { return TrashHome::read(m_dir + "/" + name + ".log"); }
  const std::string& dir() const { return m_dir; }

 private:
  QTemporaryDir m_tmp;
  std::string m_dir;
  std::string m_oldPath;
};

// Runs what would be elevated as the user instead: "/bin/sh -s" on the same
// standard input, so the executor's own marker and status rules apply.
struct UnelevatedRunner : vesk::platform::ProcessRunner {
  // Holds the requests as they arrived, before argv is swapped, so a test can still see that
  // pkexec was asked for.
  std::vector<ProcessRequest> seen;
  ProcessResult run(const ProcessRequest& r) override {
    seen.push_back(r);
    ProcessRequest plain = r;
    // Only a request whose program name contains "pkexec" is changed. Its input and other settings
    // are kept, and any other request runs as it is.
    if (!plain.argv.empty() && plain.argv.front().find("pkexec") != std::string::npos) plain.argv = {"/bin/sh", "-s"};
    return vesk::platform::ProcessRunner::system().run(plain);
  }
};

TEST(OptimizeRunner, ShortSummary) {
  // The limit is 60 characters: 60 pass whole, while 61 become the first 60 and an ellipsis. In
  // the combining mark row, 59 x's and the accented e make 60 characters although they take 61
  // QChars, so only the z is cut. Output with nothing but white space falls back to the fixed
  // text.
  const QString sixty(60, QLatin1Char('a'));
  const struct {
    QString output, expected;
  } cases[] = {
      {"\n\n   hello   \nworld", "hello"},
      {"\t \n\t first\t\nsecond", "first"},
      {sixty, sixty},
      {sixty + "b", sixty + "…"},
      {QString(61, QChar(0x6E05)), QString(60, QChar(0x6E05)) + "…"},
      // a letter with a combining mark is one character
      {QString(59, QLatin1Char('x')) + "e\u0301z", QString(59, QLatin1Char('x')) + "e\u0301…"},
      {" \t \n", "已执行"},
      {"", "已执行"},
  };
  for (const auto& c : cases) EXPECT_EQ(OptimizeRunner::shortSummary(c.output), c.expected) << c.output.toStdString();
}

TEST(OptimizeRunner, PlainCommandResults) {
  // The first line with text becomes the message, whether it came from standard output or the
  // error stream; the exit status is named only when a failing command said nothing. A shell ended
  // by SIGTERM, signal 15, counts as 128 + 15 = 143.
  const struct {
    const char* script;
    Result expected;
  } cases[] = {
      {"printf '\\n\\n   hello   \\nworld\\n'", {true, "hello"}},
      {"exit 3", {false, "退出码 3"}},
      {"echo 'it broke'; exit 3", {false, "it broke"}},
      {"echo 'to the error stream' >&2; exit 1", {false, "to the error stream"}},
      {"true", {true, "已执行"}},
      {"printf '\\377\\376'; exit 0", {true, "已执行"}},  // not UTF-8: no text
      {"kill -TERM $$", {false, "退出码 143"}},
  };
  for (const auto& c : cases) EXPECT_EQ(OptimizeRunner::runUnprivileged(c.script), c.expected) << c.script;
}

// The shell puts a long sleep in the background, writes down its process id and waits. Stopping
// only the shell would leave the sleep running, so the test follows the child's id and not the
// shell's.
TEST(OptimizeRunner, TimeOutKillsTheCommandAndItsChild) {
  QTemporaryDir dir;
  const std::string pidFile = dir.filePath("pid").toStdString();
  OptimizeRunner::Services s;
  s.timeout = std::chrono::milliseconds(400);
  const Result r = OptimizeRunner::runUnprivileged(
      QString::fromStdString("sleep 30 & echo $! > '" + pidFile + "'; wait"), s);
  EXPECT_EQ(r, (Result{false, "超时，已停止"}));
  // The id must have been written within the 400 ms, since stoi throws on empty text. Signal 0 in
  // the loop below only asks whether the process exists; 50 rounds of 20 ms give it about a second
  // to go.
  const pid_t child = std::stoi(TrashHome::read(pidFile));
  // Gone, or a zombie waiting for its new parent.
  for (int i = 0; i < 50 && ::kill(child, 0) == 0; ++i) {
    // In /proc's stat line the state letter follows the bracket that closes the command name, so
    // ") Z" means a zombie. Once the process is gone the file is missing and the text is empty,
    // which the last check accepts too.
    const std::string stat = TrashHome::read("/proc/" + std::to_string(child) + "/stat");
    if (stat.find(") Z") != std::string::npos) break;
    ::usleep(20000);
  }
  const std::string stat = TrashHome::read("/proc/" + std::to_string(child) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(OptimizeRunner, OfferedRows) {
  // Every program a form acts on is installed here.
  FakeTools tools;
  for (const char* tool : {"ibus", "tracker3", "run-parts"}) tools.add(tool);
#ifdef VESK_TEST_REROOT
  QTemporaryDir system;
  ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("etc/cron.daily")));
  ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("usr/local/bin")));
  OptimizeCatalog::setTestRoot(system.path());
#endif
  // A home with the macOS folders the Trash tasks read, and one without.
  QTemporaryDir macHome, linuxHome;
  for (const char* f : {"Library/Preferences", "Library/Application Support/com.apple.sharedfilelist",
                        "Library/Saved Application State"})
    ASSERT_TRUE(QDir(macHome.path()).mkpath(QString::fromUtf8(f)));
  const QByteArray oldHome = qgetenv("HOME");
  // Sets HOME first and builds the catalogue after it, then sorts the titles into offered and not
  // offered. Manual rows must never be offered and go into neither list, so the counts below cover
  // only the tasks that could run by themselves.
  const auto offeredIn = [](const QString& home) {
    qputenv("HOME", QFile::encodeName(home));
    QStringList offered, notOffered;
    for (const OptimizeTask& t : OptimizeCatalog::build()) {
      if (t.action.kind == OptimizeAction::manual) {
        EXPECT_FALSE(OptimizeRunner::offered(t));
        continue;
      }
      (OptimizeRunner::offered(t) ? offered : notOffered).push_back(t.title);
    }
    return std::pair{offered, notOffered};
  };
  // The lists are compared with their order, so these titles have to stand in catalogue order.
  const QStringList noForm{"清理失效后台服务", "修复磁盘读写权限", "清空下载隔离记录", "重建快速预览缓存", "通知中心", "通用剪贴板"};
  const auto [offered, notOffered] = offeredIn(macHome.path());
  EXPECT_EQ(notOffered, noForm);
  EXPECT_EQ(offered.size(), 9);
  // Without those folders their Trash tasks could never find anything.
  const auto [linuxOffered, linuxNotOffered] = offeredIn(linuxHome.path());
  qputenv("HOME", oldHome);
  for (const char* title : {"修复损坏配置文件", "清理损坏的最近使用与边栏列表", "清理 30 天前的窗口状态"})
    EXPECT_TRUE(linuxNotOffered.contains(QString::fromUtf8(title))) << title;
  // The three Trash tasks are the whole difference between the homes: 9 offered with the macOS
  // folders, 6 without them.
  EXPECT_EQ(linuxOffered.size() + 3, offered.size());
#ifdef VESK_TEST_REROOT
  OptimizeCatalog::setTestRoot({});
#endif
  // Both rows are turned down before any process is requested, each with its own words: one has no
  // form on this system, the other needs a person.
  FakeProcessRunner runner;
  OptimizeRunner::Services s;
  s.runner = &runner;
  EXPECT_EQ(OptimizeRunner::run(catalogRow("通用剪贴板"), s), (Result{false, "本系统不提供此项维护"}));
  EXPECT_EQ(OptimizeRunner::run(catalogRow("清理失效登录项"), s), (Result{false, "该任务需要人工操作，未自动执行"}));
  EXPECT_TRUE(runner.requests().empty());
}

#ifdef VESK_TEST_REROOT
// A task for a program this system does not have is not offered (running
// it could only answer "not found"): IBus or Fcitx, Tracker, run-parts with
// a cron folder.
TEST(OptimizeRunner, TasksForMissingProgramsAreNotOffered) {
  FakeTools tools;
  tools.isolateWithout("ibus");
  QTemporaryDir system;
  OptimizeCatalog::setTestRoot(system.path());
  // The three tasks are built once, while nothing is installed. The same objects are asked again
  // after each program or folder appears, so offered() has to look at PATH and the test root at
  // the time of the call.
  const OptimizeTask input = catalogRow("输入法切换");
  const OptimizeTask search = catalogRow("聚焦搜索");
  const OptimizeTask periodic = catalogRow("执行系统例行维护");
  EXPECT_FALSE(OptimizeRunner::offered(input));
  EXPECT_FALSE(OptimizeRunner::offered(search));
  EXPECT_FALSE(OptimizeRunner::offered(periodic));

  tools.add("fcitx5");
  EXPECT_TRUE(OptimizeRunner::offered(input));
  ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("usr/lib/systemd/user")));
  // An empty unit file is enough: its presence makes the search task available, not its content.
  QFile unit(system.path() + QStringLiteral("/usr/lib/systemd/user/tracker-miner-fs-3.service"));
  ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
  unit.close();
  EXPECT_TRUE(OptimizeRunner::offered(search));
  tools.add("run-parts");
  EXPECT_FALSE(OptimizeRunner::offered(periodic));  // no cron folder yet
  // One cron folder is enough, and it need not be the daily one.
  ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("etc/cron.weekly")));
  EXPECT_TRUE(OptimizeRunner::offered(periodic));
  OptimizeCatalog::setTestRoot({});
}
#endif

TEST(OptimizeRunner, InputMethodRestart) {
  FakeTools tools;
  tools.add("ibus");
  tools.add("fcitx5");
  const OptimizeTask task = catalogRow("输入法切换");
  std::set<std::string> daemons;
  OptimizeRunner::Services s;
  // The set is captured by reference, so assigning to daemons below changes what the runner sees
  // as running without building the services again.
  s.processRunning = [&](const std::string& name) { return daemons.count(name) > 0; };

  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{false, "未检测到 ibus-daemon"}));
  EXPECT_EQ(tools.log("ibus"), "");  // nothing started
  EXPECT_EQ(tools.log("fcitx5"), "");

  daemons = {"fcitx5"};
  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{true, "已执行"}));
  EXPECT_EQ(tools.log("fcitx5"), "-r -d\n");

  // With both daemons running, ibus is the one told to restart. Its log was empty until now, so
  // this single line also shows that it was called once.
  daemons = {"ibus-daemon", "fcitx5"};
  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{true, "已执行"}));
  EXPECT_EQ(tools.log("ibus"), "restart\n");
}

TEST(OptimizeRunner, SearchIndexerRestartOnlyWhileActive) {
  FakeTools tools;
  const OptimizeTask task = catalogRow("聚焦搜索");
  // The subcommand is the second argument, after --user. Exit status 3 from is-active means the
  // unit is not running, and the log then holds that one query and no restart.
  tools.add("systemctl", "case \"$2\" in is-active) exit 3;; esac; exit 0");
  EXPECT_EQ(OptimizeRunner::run(task, {}), (Result{false, "未检测到 tracker-miner-fs-3.service"}));
  EXPECT_EQ(tools.log("systemctl"), "--user is-active --quiet tracker-miner-fs-3.service\n");

  // Now is-active succeeds and only the restart fails, so the tool's own error text becomes the
  // message instead of its status 5.
  tools.add("systemctl", "case \"$2\" in restart) echo 'Failed to restart' >&2; exit 5;; esac; exit 0");
  EXPECT_EQ(OptimizeRunner::run(task, {}), (Result{false, "Failed to restart"}));

  tools.isolateWithout("systemctl");
  EXPECT_EQ(OptimizeRunner::run(task, {}), (Result{false, "未检测到 systemctl"}));
}

TEST(OptimizeRunner, ThumbnailCacheSizesGo) {
  TrashHome home;
  const OptimizeTask task = catalogRow("刷新文件缩略图");
  EXPECT_EQ(OptimizeRunner::run(task, {}),
            (Result{false, QString::fromStdString("未检测到 " + home.path(".cache/thumbnails"))}));
  home.write(".cache/thumbnails/normal/a.png", "png");
  home.write(".cache/thumbnails/x-large/it's.png", "png");  // a quote in a name
  home.write(".cache/thumbnails/fail/gnome/b.png", "png");
  home.write(".cache/thumbnails/keep/c.png", "png");
  const Result r = OptimizeRunner::run(task, {});
  EXPECT_TRUE(r.ok) << r.message.toStdString();
  // Each size folder counts as one item, however many files it holds: normal, x-large and fail
  // make 3. The folder "keep" is not a known size and stays where it is.
  EXPECT_TRUE(r.message.startsWith("已移入废纸篓 3 项")) << r.message.toStdString();
  for (const char* gone : {"normal", "x-large", "fail"}) {
    EXPECT_FALSE(fs::exists(home.path(std::string(".cache/thumbnails/") + gone)));
    // Through the Trash, as the page promises: each can be put back.
    EXPECT_TRUE(fs::exists(home.trash() + "/files/" + gone)) << gone;
    EXPECT_TRUE(fs::exists(home.trash() + "/info/" + gone + ".trashinfo")) << gone;
  }
  EXPECT_TRUE(fs::exists(home.trash() + "/files/x-large/it's.png"));
  EXPECT_TRUE(fs::exists(home.path(".cache/thumbnails/keep/c.png")));
}

// The cache path is a link to Pictures, which has folders named like thumbnail sizes. Following
// the link would move the user's photos to the Trash, so the task must fail and leave them in
// place.
TEST(OptimizeRunner, ALinkedThumbnailCacheLeadsNowhere) {
  TrashHome home;
  const std::string pictures = home.write("Pictures/large/holiday.jpg", "photo");
  home.write("Pictures/normal/cat.jpg", "photo");
  fs::create_directories(home.path(".cache"));
  fs::create_directory_symlink(home.path("Pictures"), home.path(".cache/thumbnails"));
  const Result r = OptimizeRunner::run(catalogRow("刷新文件缩略图"), {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(TrashHome::read(pictures), "photo");
  EXPECT_TRUE(fs::exists(home.path("Pictures/normal/cat.jpg")));
  EXPECT_FALSE(fs::exists(home.trash() + "/files/large"));
}

#ifdef VESK_TEST_REROOT
TEST(OptimizeRunner, PeriodicMaintenanceThroughTheElevatedShell) {
  TrashHome root;
  FakeTools tools;
  OptimizeCatalog::setTestRoot(QString::fromStdString(root.root()));
  const OptimizeTask task = catalogRow("执行系统例行维护");
  UnelevatedRunner runner;
  OptimizeRunner::Services s;
  s.runner = &runner;

  tools.add("run-parts");
  // The program is there but no cron folder is, so the task stops before elevation and names the
  // daily folder.
  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{false, QString::fromStdString("未检测到 " + root.path("etc/cron.daily"))}));
  EXPECT_TRUE(runner.seen.empty());  // no password asked

  fs::create_directories(root.path("etc/cron.daily"));
  fs::create_directories(root.path("etc/cron.monthly"));
  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{true, "已执行"}));
  // The missing weekly folder is passed over, and the daily one runs before the monthly. Both go
  // through a single elevated request, so the user is asked for a password once.
  EXPECT_EQ(tools.log("run-parts"), root.path("etc/cron.daily") + "\n" + root.path("etc/cron.monthly") + "\n");
  ASSERT_EQ(runner.seen.size(), 1u);
  EXPECT_NE(runner.seen[0].argv.front().find("pkexec"), std::string::npos);

  // One failing part fails the task with its status; the others still run.
  tools.add("run-parts", "case \"$1\" in *daily) exit 4;; esac; exit 0");
  // The daily part exits with 4 and the monthly one after it with 0. The later success must not
  // hide the earlier status.
  const Result failed = OptimizeRunner::run(task, s);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.message.contains("退出码 4")) << failed.message.toStdString();

  tools.isolateWithout("run-parts");
  // Cleared so that the check for no requests below speaks of this run alone.
  runner.seen.clear();
  EXPECT_EQ(OptimizeRunner::run(task, s), (Result{false, "未检测到 run-parts"}));
  EXPECT_TRUE(runner.seen.empty());
  OptimizeCatalog::setTestRoot({});
}
#endif

TEST(OptimizeRunner, AdministratorRowsThroughTheExecutor) {
  const OptimizeTask task = catalogRow("释放闲置物理内存");
  if (!QFile::exists("/proc/sys/vm/drop_caches")) GTEST_SKIP() << "no drop_caches here";
  // The elevated shell prints this line first, which tells a command that started and failed from
  // one that was never authorised. It is stripped from the output: the marker alone gives the
  // fixed success text, and marker plus "freed" gives "freed". Status 126 without the marker is
  // pkexec's answer when the prompt is dismissed.
  const std::string marker = "vesk-elevated-shell-started\n";
  const struct {
    ProcessResult answer;
    Result expected;
  } cases[] = {
      {FakeProcessRunner::exited(0, marker), {true, "已执行"}},
      {FakeProcessRunner::exited(0, marker + "\n  freed  \nmore"), {true, "freed"}},
      {FakeProcessRunner::exited(1, marker, "sh: 1: cannot create /proc/sys/vm/drop_caches: Read-only"),
       {false, "sh: 1: cannot create /proc/sys/vm/drop_caches: Read-only"}},
      {FakeProcessRunner::exited(126), {false, "已取消授权"}},  // the prompt dismissed
  };
  for (const auto& c : cases) {
    FakeProcessRunner runner([&](const ProcessRequest&) { return c.answer; });
    OptimizeRunner::Services s;
    s.runner = &runner;
    EXPECT_EQ(OptimizeRunner::run(task, s), c.expected);
    ASSERT_EQ(runner.requests().size(), 1u);
    // The command travels on the shell's standard input, so the test looks for it there and not in
    // argv.
    EXPECT_NE(runner.requests()[0].input.find("sync && echo 1 > /proc/sys/vm/drop_caches"), std::string::npos);
  }
  // A failure without any text still fails, naming the status.
  FakeProcessRunner silent([&](const ProcessRequest&) { return FakeProcessRunner::exited(2, marker); });
  OptimizeRunner::Services s;
  s.runner = &silent;
  const Result r = OptimizeRunner::run(task, s);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.contains("退出码 2")) << r.message.toStdString();
}

// --- Trash tasks, through the real engine and Trash service ---------------

OptimizeAction listed(const TrashHome& home, const std::vector<std::string>& rels,
                      OptimizeAction::Recheck how = OptimizeAction::Recheck::none, qint64 cutoff = 0) {
  std::vector<ListedPath> paths;
  for (const std::string& r : rels) {
    // A name starting with a slash is used as it stands, any other is placed under the home. A
    // path for which listedNow() gives nothing is left out without a word, so the action can hold
    // fewer paths than were asked for.
    if (auto p = OptimizeCatalog::listedNow(r.front() == '/' ? r : home.path(r))) paths.push_back(*p);
  }
  return OptimizeAction::toTrash(paths, how, cutoff);
}

TEST(OptimizeRunner, TrashMovesWhatIsStillBroken) {
  TrashHome home;
  home.write("Library/Preferences/broken.plist", std::string(3000, 'x'));
  home.write("Library/Preferences/repaired.plist", "junk");
  OptimizeTask task = catalogRow("修复损坏配置文件");
  // The list is taken while both files are unreadable as property lists. One is repaired before
  // the run, so only a second look at the moment of moving can spare it.
  task.action = OptimizeAction::toTrash(OptimizeCatalog::brokenPlists(), OptimizeAction::Recheck::stillUnparsable);
  ASSERT_EQ(task.action.paths.size(), 2);
  home.write("Library/Preferences/repaired.plist", kXmlPlist);

  const Result r = OptimizeRunner::run(task, {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "已移入废纸篓 1 项 · 4 KB");  // one 4 KiB block, told in decimal units
  EXPECT_FALSE(fs::exists(home.path("Library/Preferences/broken.plist")));
  EXPECT_TRUE(fs::exists(home.path("Library/Preferences/repaired.plist")));
  EXPECT_TRUE(fs::exists(home.trash() + "/files/broken.plist"));
  EXPECT_NE(TrashHome::read(home.trash() + "/info/broken.plist.trashinfo").find("[Trash Info]"), std::string::npos);
}

TEST(OptimizeRunner, TrashPassesOverWhatWasPutRight) {
  TrashHome home;
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 cutoff = now - OptimizeCatalog::kStaleSeconds;
  const std::string stale = home.write("Library/Saved Application State/old.savedState", "x");
  // Access and modification time are both set to 10 seconds before the cutoff, so the entry is
  // stale when it is listed. Writing to it afterwards brings its time up to now, and the recheck
  // has to leave it alone.
  const timeval old[2] = {{cutoff - 10, 0}, {cutoff - 10, 0}};
  ::lutimes(stale.c_str(), old);
  const OptimizeAction states = listed(home, {stale}, OptimizeAction::Recheck::stillStale, cutoff);
  home.write("Library/Saved Application State/old.savedState", "used again");  // modified now
  EXPECT_EQ(OptimizeRunner::trash(states), (Result{false, "没有找到可清理的内容"}));
  EXPECT_TRUE(fs::exists(stale));

  fs::create_directories(home.path("bin"));
  fs::create_symlink(home.path("lib/tool"), home.path("bin/tool"));
  // The link points nowhere when it is listed, and its target is created on the next line. The
  // link must then stay, because it works again.
  const OptimizeAction links = listed(home, {"bin/tool"}, OptimizeAction::Recheck::stillDangling);
  home.write("lib/tool", "back again");
  EXPECT_EQ(OptimizeRunner::trash(links), (Result{false, "没有找到可清理的内容"}));
  EXPECT_TRUE(fs::is_symlink(home.path("bin/tool")));
}

TEST(OptimizeRunner, TrashResults) {
  TrashHome home;
  const std::string list = "Library/Application Support/com.apple.sharedfilelist/";
  home.write(list + "a.sfl2", std::string(1500, 'a'));
  fs::create_symlink(home.path("nowhere"), home.path(list + "dangling"));

  // A dangling link is not a vanished path: the engine judges it and it moves.
  EXPECT_EQ(OptimizeRunner::trash(listed(home, {list + "dangling"})).ok, true);
  // The link itself was moved and still points nowhere. fs::exists would follow it and answer
  // false, so the test asks for the link.
  EXPECT_TRUE(fs::is_symlink(home.trash() + "/files/dangling"));

  const Result refused = OptimizeRunner::trash(listed(home, {"/usr"}));
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.message.startsWith("复验未通过：")) << refused.message.toStdString();
  // Longer than the prefix alone, so a reason must follow it.
  EXPECT_GT(refused.message.size(), QString("复验未通过：").size());

  // One moved and one refused: only the move is told.
  EXPECT_EQ(OptimizeRunner::trash(listed(home, {"/usr", list + "a.sfl2"})), (Result{true, "已移入废纸篓 1 项 · 4 KB"}));

  EXPECT_EQ(OptimizeRunner::trash(listed(home, {list + "gone", list + "also gone"})),
            (Result{false, "没有找到可清理的内容"}));
  // A task without paths sent through run() gets different words from the trash() call above on
  // names that do not exist.
  OptimizeTask empty = catalogRow("清理损坏的最近使用与边栏列表");
  empty.action.paths.clear();
  empty.action.listed.clear();
  // No Full Disk Access to grant here: the message says only what happened.
  EXPECT_EQ(OptimizeRunner::run(empty, {}), (Result{false, "没有可清理的项"}));
}

}  // namespace
