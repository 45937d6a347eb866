// The report bodies in-process, over scripted inputs: the shared formatting
// (C-locale numbers, character padding, "~" for the home folder, rates,
// --top), the status snapshot file, and the layouts where an edge case
// changes what is printed.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <map>
#include <gtest/gtest.h>

#include "AppState.h"
#include "UISnapshot.h"
#include "services/VeskEngine.h"
#include "cli/Reports.h"
#include "fake_engine.h"
#include "fake_monitor.h"
#include "monitor/SystemMonitor.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeTask.h"
#include "platform/process_runner.h"
#include "test_frame.h"

namespace {

using vesk::platform::FakeProcessRunner;

TEST(ReportFormat, NumbersStayInTheCFormUnderAnyLocale) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      comma = name;
      break;
    }
  }
  // None installed (a bare CI image): compile one into a private folder.
  QTemporaryDir locales;
  if (comma == nullptr && locales.isValid()) {
    const QString made = locales.filePath("de_DE.UTF-8");
    if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", made}) >= 0 && QFileInfo(made).isDir()) {
      qputenv("LOCPATH", QFile::encodeName(locales.path()));
      if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) comma = "de_DE.UTF-8";
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed and none could be made";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  EXPECT_STREQ(probe, "1,50");  // the C library itself follows the locale
  EXPECT_EQ(cli::format("%.2f GB · %+.2f · %7.1f", 1.5, -0.25, 12.0), "1.50 GB · -0.25 ·    12.0");
  std::setlocale(LC_ALL, "C");
  qunsetenv("LOCPATH");
}

TEST(ReportFormat, PaddingCountsCharactersNotBytes) {
  struct Case {
    const char* text;
    int width;
    const char* padded;
  } cases[] = {
      {"app", 10, "app       "},
      {"磁盘已用", 10, "磁盘已用      "},  // four characters, twelve bytes
      {"健康分", 3, "健康分"},
      {"developer_caches!!", 18, "developer_caches!!"},
      {"a_longer_kind_name_here", 18, "a_longer_kind_name_here"},  // neither padded nor cut
      {"", 2, "  "},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::padRight(c.text, c.width), c.padded) << c.text;
}

TEST(ReportFormat, TildeStandsForTheHomeFolderOnlyWhereAPathStartsWithIt) {
  struct Case {
    const char* text;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/me/Library/Caches/x", "/home/me", "~/Library/Caches/x"},
      {"/home/me", "/home/me", "~"},
      {"/home/me/x", "/home/me/", "~/x"},
      {"/home/me2/x", "/home/me", "/home/me2/x"},
      {"/srv/home/me/x", "/home/me", "/srv/home/me/x"},
      {"timeout: /home/me/a and /home/me/b", "/home/me", "timeout: ~/a and ~/b"},
      {"权限不足：/home/me/a", "/home/me", "权限不足：~/a"},
      {"/opt/x", "/", "/opt/x"},
      {"/opt/x", "", "/opt/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::tildeHome(c.text, c.home), c.shown) << c.text << " | " << c.home;
}

TEST(ReportFormat, RateTexts) {
  struct Case {
    double bps;
    const char* text;
  } cases[] = {
      {0, "0 KB/s"},          {-3, "0 KB/s"},           {512, "512 B/s"},
      {1536, "1.5 KB/s"},     {150 * 1024, "150 KB/s"}, {99, "99.0 B/s"},
      {1048576, "1.0 MB/s"},  {1099511627776.0, "1024 GB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::rateText(c.bps), c.text) << c.bps;
}

TEST(ReportFormat, TopCountFromTheArguments) {
  struct Case {
    std::vector<std::string> args;
    int top;
  } cases[] = {
      {{"Vesk", "--scan-report"}, 20},
      {{"Vesk", "--scan-report", "--top"}, 20},
      {{"Vesk", "--top", "5", "--scan-report"}, 5},
      {{"Vesk", "--scan-report", "--top", "0"}, 1},
      {{"Vesk", "--scan-report", "--top", "-5"}, 1},
      {{"Vesk", "--scan-report", "--top", "1"}, 1},
      {{"Vesk", "--scan-report", "--top", "+7"}, 7},
      {{"Vesk", "--scan-report", "--top", "abc"}, 20},
      {{"Vesk", "--scan-report", "--top", "5x"}, 20},
      {{"Vesk", "--scan-report", "--top", ""}, 20},
      {{"Vesk", "--scan-report", "--top", "99999999999999999999"}, 2147483647},
      {{"Vesk", "--top", "3", "--top", "9"}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::topCount(c.args), c.top) << ::testing::PrintToString(c.args);
}

// ---- The status snapshot file ----------------------------------------------

struct SnapshotFile {
  QTemporaryDir dir;
  std::string path = dir.filePath("status-snapshot.json").toStdString();
  void write(const std::string& text) const {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
};

// Seconds since 2001-01-01 UTC for a moment `ago` seconds before `now`.
double referenceSeconds(const QDateTime& now, double ago) {
  return static_cast<double>(now.toSecsSinceEpoch()) - 978307200.0 - ago;
}

TEST(StatusSnapshot, MembersAndAges) {
  TestFrame t;
  const double recent = referenceSeconds(t.now, 30);
  const double older = referenceSeconds(t.now, 7 * 60 + 59);
  struct Case {
    std::string json;
    bool record;
    const char* age;
    std::string memoryLine;
  } cases[] = {
      {R"({"savedAt":)" + std::to_string(recent) +
           R"(,"snapshot":{"disks":[{"total":1000e9,"used":400e9,"usedPercent":40.0},{"total":1}],
               "memory":{"used":12884901888,"total":34359738368,"usedPercent":39.1},"battery":{"percent":88},
               "healthScore":85,"thermals":{"cpuTemp":51.5,"fans":[{"currentRPM":2400},{"currentRPM":9}]}}})",
       true, "刚刚", "vesk   12.00 / 32.00 GiB (39.1%) · 快照 0 分钟前"},
      {R"({"savedAt":)" + std::to_string(older) + R"(,"snapshot":{"memory":{"used":1073741824}}})", true, "7 分钟前",
       "vesk   1.00 / 0.00 GiB (0.0%) · 快照 7 分钟前"},
      // Bytes in GiB, the monitor's unit: 2e9 bytes are 1.86 GiB.
      {R"({"snapshot":{"memory":{"used":2e9,"total":4e9,"usedPercent":50}}})", true, "无快照",
       "vesk   1.86 / 3.73 GiB (50.0%) · 快照 ?"},
      {R"({"savedAt":"yesterday","snapshot":{}})", true, "无快照", "vesk 快照：读不到"},
      {R"({"savedAt":1,"snapshot":7})", false, "无快照", "vesk 快照：读不到"},
      {R"([{"snapshot":{}}])", false, "无快照", "vesk 快照：读不到"},
      {"not json", false, "无快照", "vesk 快照：读不到"},
  };
  for (const Case& c : cases) {
    SnapshotFile file;
    file.write(c.json);
    const std::optional<cli::StatusSnapshot> s = cli::loadStatusSnapshot(file.path);
    EXPECT_EQ(s.has_value(), c.record) << c.json;
    EXPECT_EQ(cli::snapshotAgeText(s, t.now), c.age) << c.json;
    EXPECT_EQ(cli::snapshotMemoryLine(file.path, t.now), c.memoryLine) << c.json;
  }

  const auto full = cli::parseStatusSnapshot(cases[0].json);
  ASSERT_TRUE(full);
  EXPECT_DOUBLE_EQ(full->diskUsedPercent, 40);
  EXPECT_DOUBLE_EQ(full->diskFreeGB, 600);
  EXPECT_DOUBLE_EQ(full->memPercent, 39.1);
  EXPECT_DOUBLE_EQ(full->batteryPercent, 88);
  EXPECT_EQ(full->healthScore, 85);
  EXPECT_DOUBLE_EQ(full->cpuTemp, 51.5);
  EXPECT_DOUBLE_EQ(full->fanRPM, 2400);  // only the first fan

  const auto sparse = cli::parseStatusSnapshot(R"({"snapshot":{"disks":[],"healthScore":85.5,"thermals":{"fans":[]}}})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->diskUsedPercent, 0);
  EXPECT_EQ(sparse->diskFreeGB, 0);
  EXPECT_EQ(sparse->healthScore, 0);  // 85.5 is no integer
  EXPECT_EQ(sparse->fanRPM, 0);
  EXPECT_FALSE(sparse->savedAt);
}

TEST(StatusSnapshot, AFifoOrALinkOnTheWayIsNotRead) {
  QTemporaryDir dir;
  const std::string fifo = dir.filePath("status-snapshot.json").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read at once, not waited on: a FIFO without a writer would block an
  // ordinary open for ever.
  EXPECT_FALSE(cli::loadStatusSnapshot(fifo));
  EXPECT_FALSE(cli::snapshotMemoryUsedGiB(fifo));

  QDir(dir.path()).mkpath("real");
  QFile f(dir.filePath("real/status-snapshot.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"snapshot":{"memory":{"used":3e9}}})");
  f.close();
  ASSERT_EQ(::symlink(dir.filePath("real").toUtf8().constData(), dir.filePath("link").toUtf8().constData()), 0);
  EXPECT_TRUE(cli::snapshotMemoryUsedGiB(dir.filePath("real/status-snapshot.json").toStdString()));
  EXPECT_FALSE(cli::snapshotMemoryUsedGiB(dir.filePath("link/status-snapshot.json").toStdString()));
}

// ---- Monitor reports over scripted readings ------------------------------

namespace pm = vesk::platform::monitor;

pm::SampleResult machine(int efficiencyCores) {
  pm::SampleResult r = status_test::healthyMachine();
  r.cpu.performanceCores = efficiencyCores > 0 ? 4 : 0;
  r.cpu.efficiencyCores = efficiencyCores;
  r.mem.totalGB = 32;
  r.mem.usedGB = 8;
  r.mem.freeGB = 10;
  r.mem.cachedGB = 6;
  r.mem.purgeableGB = 1;
  r.mem.externalGB = 2;
  // 1000 GB, 500 in use, 430 left to users: 70 are root's reserve.
  r.disk = pm::DiskReading{430, 430, 1000, 500};
  return r;
}

// What Linux can tell: no privileged fan path, nothing purgeable.
SystemMonitor::Facts linuxFacts() {
  SystemMonitor::Facts facts{"", "Ryzen 7 7840U", "Debian 12", 32, {}};
  facts.facilities.gpuIntegratedWhenUnread = false;
  facts.facilities.privilegedFanRead = false;
  facts.facilities.reclaimableSpace = false;
  facts.facilities.machine = pm::Facilities::Machine::desktop;
  return facts;
}

// A monitor whose every sample reads `result`, and the access a report uses.
struct ScriptedMonitor {
  explicit ScriptedMonitor(const pm::SampleResult& result,
                           SystemMonitor::Facts facts = {"Mac14,2", "Ryzen 7 7840U", "Debian 12", 32, {}})
      : fake(std::move(facts)) {
    std::lock_guard lock(fake.source->mutex);
    fake.source->result = result;
  }
  status_test::FakeMonitor fake;
  cli::MonitorAccess access = cli::MonitorAccess::over(*fake.monitor);
};

std::string lineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines) {
    if (l.rfind(start, 0) == 0) return l;
  }
  return "(none)";
}

TEST(MonitorReports, MonitorLinesFollowWhatTheMachineHas) {
  // Absent hardware reads as absent, as on the status page: a machine
  // without a battery has no power source or consumer, one whose fans
  // nobody can read has no fan mode. Where a privileged read could still
  // find fans, an unread one is "不可读"; a machine that reports no fan at
  // all is passively cooled.
  struct Case {
    int efficiencyCores;
    bool battery;
    std::optional<int> fans;  // nothing: no fan reading
    bool linux;
    std::string cpu, gpu, m_battery, fan;
  } cases[] = {
      {0, true, 1, false, "CPU   12%  温度 48.0°C  核心 8", "GPU   18%  核心 不可读",
       "电池   88% 健康 94% 供电 AC 循环 212 次 温度 — 适配器 — 实时 61.4W 耗电 firefox",
       "风扇   2400 RPM 模式 自动 数量 1 转速 40%"},
      {4, false, std::nullopt, true, "CPU   12%  温度 48.0°C  核心 8 (4P+4E)", "GPU   不可读  核心 不可读",
       "电池   无电池", "风扇   — 模式 — 数量 — 转速 —"},
      {0, false, 0, true, "CPU   12%  温度 48.0°C  核心 8", "GPU   不可读  核心 不可读", "电池   无电池",
       "风扇   — 模式 — 数量 0 转速 —"},
      {0, false, std::nullopt, false, "CPU   12%  温度 48.0°C  核心 8", "GPU   不可读  核心 不可读", "电池   无电池",
       "风扇   不可读 模式 自动 数量 不可读 转速 —"},
  };
  for (const Case& c : cases) {
    pm::SampleResult r = machine(c.efficiencyCores);
    if (!c.battery) {
      pm::BatteryReading none;
      none.present = false;
      none.topConsumer = "firefox";
      r.battery = none;
      r.gpu = pm::GpuReading{};
    }
    r.fan = std::optional<pm::FanReading>();
    if (c.fans && *c.fans > 0) r.fan = pm::FanReading{*c.fans, 2400, 1200, 6000, true};
    if (c.fans && *c.fans == 0) r.fan = pm::FanReading{0, 0, 0, 0, true};
    ScriptedMonitor scripted(r, c.linux ? linuxFacts() : SystemMonitor::Facts{"Mac14,2", "Ryzen 7 7840U", "Debian 12", 32, {}});
    status_test::FakeMonitor& fake = scripted.fake;
    cli::MonitorAccess& access = scripted.access;
    TestFrame t;
    EXPECT_EQ(cli::monitorReport(t.frame, access), 0);
    const auto lines = t.lines();
    ASSERT_EQ(lines.size(), 10u) << t.text();
    EXPECT_EQ(lines[0], "芯片 Ryzen 7 7840U · Debian 12 · " + fake.monitor->uptimeText().toStdString());
    EXPECT_EQ(lineStartingWith(lines, "CPU"), c.cpu);
    EXPECT_EQ(lineStartingWith(lines, "GPU"), c.gpu);
    EXPECT_EQ(lineStartingWith(lines, "内存"), "内存   8.0 / 32 GiB (25%) 压力 压力正常 交换 0 MiB");
    EXPECT_EQ(lineStartingWith(lines, "磁盘IO"), "磁盘IO 读 1.2 MB/s · 写 86 KB/s");
    // 570 of 1000 GB not available, 500 in use: the rest is root's reserve,
    // which is neither used nor the user's to fill (500 / (500 + 430)).
    EXPECT_EQ(lineStartingWith(lines, "磁盘 "), "磁盘   可用 430 GB / 共 1000 GB (已用 54%)");
    EXPECT_EQ(lineStartingWith(lines, "风扇").find("Auto"), std::string::npos);
    EXPECT_EQ(lineStartingWith(lines, "网络"), "网络   ↓ 1.5 MB/s  ↑ 41.0 KB/s");
    EXPECT_EQ(lineStartingWith(lines, "电池"), c.m_battery);
    EXPECT_EQ(lineStartingWith(lines, "风扇"), c.fan);
    EXPECT_EQ(t.pauses, std::vector<double>{1.0});
  }
}

TEST(MonitorReports, MemoryReportCandidates) {
  ScriptedMonitor scripted(machine(0));
  cli::MonitorAccess& access = scripted.access;
  SnapshotFile none;
  TestFrame t;
  EXPECT_EQ(cli::memoryReport(t.frame, access, none.path), 0);
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 15u) << t.text();
  EXPECT_EQ(lines[0], "total   32.00 GiB");
  EXPECT_EQ(lines[7], "swap    0 MiB · 压力等级 1");
  EXPECT_EQ(lines[10], "  A 总-空闲-文件缓存        8.00 GiB (25.0%)  ← 当前实现（= free 的 used 口径）");
  EXPECT_EQ(lines[11], "  B 总-空闲                  22.00 GiB (68.8%)");
  EXPECT_EQ(lines[12], "  C 总-(空闲+可回收 inactive) 16.00 GiB (50.0%)");
  EXPECT_EQ(lines[14], "vesk 快照：读不到");

  // The snapshot's bytes in the monitor's unit: 8 GiB used of 32 GiB.
  SnapshotFile snap;
  snap.write(R"({"snapshot":{"memory":{"used":8589934592,"total":34359738368,"usedPercent":25}}})");
  TestFrame withSnapshot;
  cli::memoryReport(withSnapshot.frame, access, snap.path);
  EXPECT_EQ(withSnapshot.lines().back(), "vesk   8.00 / 32.00 GiB (25.0%) · 快照 ?");
}

TEST(MonitorReports, MemoryCompareKeepsTheLastGoodSnapshotValue) {
  ScriptedMonitor scripted(machine(0));
  cli::MonitorAccess& access = scripted.access;
  SnapshotFile file;
  // 8 GiB in bytes, as the snapshot keeps it: the same memory as the
  // monitor's 8 GiB, no difference.
  file.write(R"({"snapshot":{"memory":{"used":8589934592}}})");
  TestFrame t;
  // The file goes away after the fifth pass: the later passes compare
  // against its last value, so all twenty count.
  t.onPause = [&](int n) {
    if (n == 5) QFile::remove(QString::fromStdString(file.path));
  };
  EXPECT_EQ(cli::memoryCompare(t.frame, access, file.path), 0);
  EXPECT_EQ(t.pauses, std::vector<double>(20, 1.5));
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 5u) << t.text();
  EXPECT_EQ(lines[0], "采样 20 次 · vesk 8.00 GiB");
  EXPECT_EQ(lines[1], "  A 活跃+联动+压缩      8.00 GiB   差 +0.00");
  EXPECT_EQ(lines[2], "  C 总-空闲-inactive    16.00 GiB   差 +8.00");
  EXPECT_EQ(lines[3], "  D 总-空闲-inactive+可清除 17.00 GiB   差 +9.00");
  EXPECT_EQ(lines[4], "  E 总-空闲-文件缓存    20.00 GiB   差 +12.00");

  // No snapshot to begin with: said at once, without thirty seconds of
  // passes against nothing.
  TestFrame never;
  EXPECT_EQ(cli::memoryCompare(never.frame, access, file.path), 0);
  EXPECT_EQ(never.text(), "vesk 快照读不到，无法对比\n");
  EXPECT_TRUE(never.pauses.empty());
}

TEST(MonitorReports, ParityTableBesideTheSnapshot) {
  ScriptedMonitor scripted(machine(0));
  status_test::FakeMonitor& fake = scripted.fake;
  cli::MonitorAccess& access = scripted.access;
  cli::ParityInputs in;
  in.apps = [] { return std::vector<std::pair<std::string, uint64_t>>{{"a", 1'000'000'000}, {"b", 500'000'000}}; };
  in.cleanScan = [] {
    Plan p;
    p.items = {{"/home/me/Library/Caches/Google/Chrome", 2'000'000'000, "cache", TargetRoot::user, RiskLevel::safe, "", {}},
               {"/home/me/Library/Developer/Xcode/DerivedData", 3'000'000'000, "cache", TargetRoot::user,
                RiskLevel::caution, "", {}}};
    p.skipped = {"one"};
    return p;
  };
  in.fullDiskAccess = [] { return true; };

  SnapshotFile none;
  TestFrame t;
  EXPECT_EQ(cli::parityReport(t.frame, access, none.path, in), 0);
  auto lines = t.lines();
  ASSERT_GE(lines.size(), 16u) << t.text();
  EXPECT_EQ(lines[0], "指标        Vesk            vesk（快照 无快照）     说明");
  EXPECT_EQ(lines[2], "  磁盘已用       53.8%          —              vesk 快照");
  EXPECT_EQ(lines[4], "  内存         25% / 32 GiB   —              ");
  EXPECT_EQ(lines[5], "  电池         88%            —              ");
  EXPECT_EQ(lines[6], "  健康分        " + cli::padRight(std::to_string(fake.monitor->healthScore()), 14) + " —              ");
  EXPECT_EQ(lines[11], "  developer    0.00 /   3.00 GB  1 项");
  EXPECT_EQ(lines[12], "  app          2.00 /   2.00 GB  1 项");
  EXPECT_EQ(lines[13], "  合计 5.00 GB / 2 项（跳过 1）");
  EXPECT_EQ(lines[16], "  2 个 App · 1.50 GB（vesk 43 个 / 36.23 GB）");
  EXPECT_EQ(lines.back(), "分析页：完全磁盘访问权限 已授权");

  // This system gates nothing: no line claims a Full Disk Access grant.
  in.fullDiskAccess = {};
  TestFrame gateless;
  EXPECT_EQ(cli::parityReport(gateless.frame, access, none.path, in), 0);
  EXPECT_EQ(gateless.text().find("完全磁盘访问"), std::string::npos) << gateless.text();

  SnapshotFile file;
  file.write(R"({"savedAt":)" + std::to_string(referenceSeconds(t.now, 180)) +
             R"(,"snapshot":{"disks":[{"usedPercent":41.25}],"healthScore":92}})");
  TestFrame withSnapshot;
  cli::parityReport(withSnapshot.frame, access, file.path, in);
  lines = withSnapshot.lines();
  EXPECT_EQ(lines[0], "指标        Vesk            vesk（快照 3 分钟前）     说明");
  EXPECT_EQ(lines[2], "  磁盘已用       53.8%          41.2%          vesk 快照");

  // Fans nobody can read on Linux: absent, not "unreadable".
  pm::SampleResult fanless = machine(0);
  fanless.fan = std::optional<pm::FanReading>();
  ScriptedMonitor linuxMachine(fanless, linuxFacts());
  TestFrame onLinux;
  cli::parityReport(onLinux.frame, linuxMachine.access, none.path, in);
  EXPECT_EQ(onLinux.lines()[8], "  风扇         —              —              需 root helper");
  EXPECT_EQ(lines[6].substr(lines[6].size() - 16), " 92             ");
}

// ---- Disk, scan and system reports -------------------------------------------

TEST(DiskReports, VolumeFigures) {
  // Linux: 1000 GB, 500 in use, 430 the user can still write; the other 70
  // are root's reserve. The used share is the status page's and df's, one
  // figure of available space, nothing "reclaimable".
  TestFrame t;
  cli::diskReport(t.frame, {DiskInfo{430, 430, 1000, 500}, false});
  EXPECT_EQ(t.text(),
            "总量          1000.0 GB\n"
            "已用           500.0 GB\n"
            "可用           430.0 GB\n"
            "已用占比        53.8 %\n");
  // Where the file system keeps purgeable space apart, both figures show.
  TestFrame purgeable;
  cli::diskReport(purgeable.frame, {DiskInfo{130.5, 120, 500, std::nullopt}, true});
  EXPECT_EQ(purgeable.text(),
            "总量           500.0 GB\n"
            "可用(含回收)   120.0 GB   ← vesk / 关于本机 口径\n"
            "立即可用       130.5 GB   ← Finder / df 口径\n"
            "可回收           0.0 GB\n"  // more free than available: nothing to reclaim
            "已用占比        76.0 %\n");
  TestFrame empty;
  cli::diskReport(empty.frame, {DiskInfo{}, false});
  EXPECT_EQ(empty.lines().back(), "已用占比         0.0 %");
}

// The figure after `label` on its line of `text`.
double figureAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(DiskReports, TheReportAgreesWithStatvfsOfTheVolume) {
  // Measured apart from the monitor: df's own arithmetic on statvfs.
  for (const char* path : {"/", "/tmp"}) {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(path, &v), 0) << path;
    const double unit = static_cast<double>(v.f_frsize);
    const double total = static_cast<double>(v.f_blocks) * unit / 1e9;
    const double used = static_cast<double>(v.f_blocks - v.f_bfree) * unit / 1e9;
    const double available = static_cast<double>(v.f_bavail) * unit / 1e9;
    TestFrame t;
    cli::diskReport(t.frame, cli::volumeAt(path));
    const std::string text = t.text();
    EXPECT_NEAR(figureAfter(text, "总量"), total, std::max(0.1, total * 0.01)) << path << "\n" << text;
    EXPECT_NEAR(figureAfter(text, "已用 "), used, std::max(0.1, used * 0.01)) << path << "\n" << text;
    EXPECT_NEAR(figureAfter(text, "可用 "), available, std::max(0.1, available * 0.01)) << path << "\n" << text;
    if (used + available > 0) {
      EXPECT_NEAR(figureAfter(text, "已用占比"), used / (used + available) * 100, 0.6) << path << "\n" << text;
    }
    EXPECT_EQ(text.find("回收"), std::string::npos) << text;  // nothing purgeable on Linux
  }
}

TEST(MonitorReports, MemoryReportAgreesWithProcMeminfo) {
  std::map<std::string, double> kb;
  {
    QFile f(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() >= 2) kb[parts[0].chopped(1).toStdString()] = parts[1].toDouble();
    }
  }
  ASSERT_TRUE(kb.count("MemTotal") && kb.count("MemAvailable"));
  const double gib = 1024.0 * 1024.0;  // kB per GiB
  const std::shared_ptr<cli::MonitorAccess> access = cli::MonitorAccess::system();
  TestFrame t;
  SnapshotFile none;
  cli::memoryReport(t.frame, *access, none.path);
  const std::string text = t.text();
  const double total = kb["MemTotal"] / gib;
  EXPECT_NEAR(figureAfter(text, "total"), total, total * 0.01) << text;
  // What free(1) calls used: total less available (memory moves between
  // the two reads, hence 1 % of the whole).
  EXPECT_NEAR(figureAfter(text, "A 总-空闲-文件缓存"), total - kb["MemAvailable"] / gib, total * 0.01) << text;
  EXPECT_NEAR(figureAfter(text, "free "), kb["MemFree"] / gib, total * 0.01) << text;
  EXPECT_NE(text.find(" GiB"), std::string::npos);
  EXPECT_EQ(text.find(" GB"), std::string::npos) << text;  // one unit, named
}

ScanItem item(const std::string& path, uint64_t bytes, const std::string& kind, RiskLevel risk = RiskLevel::safe) {
  return {path, bytes, kind, TargetRoot::user, risk, "", std::nullopt};
}

TEST(DiskReports, ScanReportBlocksAndTopList) {
  Plan plan;
  plan.items = {item("/home/me/a", 1'000'000'000, "kind_of_exactly_18"), item("/opt/b", 3'000'000'000, "kind_of_length_17"),
                item("/home/me2/c", 500'000'000, "cache", RiskLevel::caution)};
  plan.skipped = {"timeout: /home/me/slow"};
  TestFrame t({"Vesk", "--scan-report", "--top", "2"});
  EXPECT_EQ(cli::scanReport(t.frame, plan), 0);
  EXPECT_EQ(t.text(),
            "清理目标扫描 — 3 项 /    4.50 GB（跳过 1 项）\n"
            "\n按类型：\n"
            "  kind_of_length_17     3.00 GB  1 项\n"
            "  kind_of_exactly_18    1.00 GB  1 项\n"
            "  cache                 0.50 GB  1 项\n"
            "\n按清理页分类：\n"
            "  app                   4.50 GB  3 项\n"
            "\n按风险：\n"
            "  safe                  4.00 GB  2 项\n"
            "  caution               0.50 GB  1 项\n"
            "\nTop 2 单项：\n"
            "     3.00 GB  kind_of_length_17 /opt/b\n"
            "     1.00 GB  kind_of_exactly_18 ~/a\n"
            "\n跳过样例（1 项）：\n"
            "  timeout: ~/slow\n");

  Plan many;
  for (int i = 0; i < 40; ++i) many.items.push_back(item("/tmp/x" + std::to_string(i), 1000, "log"));
  TestFrame big({"Vesk", "--scan-report", "--top", "500"});
  cli::scanReport(big.frame, many);
  const std::string text = big.text();
  EXPECT_NE(text.find("\nTop 500 单项：\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 * 2 + 3 + 2 + 40);
  EXPECT_EQ(text.find("跳过样例"), std::string::npos);  // nothing skipped: no sample block
}

TEST(SystemReport, GroupsSnapshotsAndSkipped) {
  UseFakeEngine engine;
  FakeEngine::reply = R"({"rules":[{"id":"logs","label":"日志","root":"/var/log","needsRoot":true,"bytes":0,"count":0,
      "available":true,"skipped":[]}],
    "items":[{"path":"/var/log/a","bytes":1000000,"risk":"safe","ruleId":"logs","ruleLabel":"系统日志"},
             {"path":"/var/log/b","bytes":2000000,"risk":"safe","ruleId":"logs","ruleLabel":"别的名字"},
             {"path":"/var/tmp/c","bytes":5000000,"risk":"safe","ruleId":"tmp","ruleLabel":"临时文件"}],
    "skipped":[],"totalBytes":8000000})";
  FakeProcessRunner tmutil([](const vesk::platform::ProcessRequest& r) {
    EXPECT_EQ(r.argv, (std::vector<std::string>{"tmutil", "listlocalsnapshots", "/"}));
    std::string out = "Snapshots for disk /:\n";
    for (int i = 1; i <= 7; ++i) out += "com.apple.TimeMachine.2026-0" + std::to_string(i) + ".local\n";
    return FakeProcessRunner::exited(0, out);
  });
  TestFrame t;
  t.frame.runner = &tmutil;
  EXPECT_EQ(cli::systemReport(t.frame), 0);
  EXPECT_EQ(t.text(),
            "系统规则 1 条 · 命中 3 项 · 合计 0.01 GB\n"
            "      5.00 MB  临时文件           1 项\n"
            "      3.00 MB  系统日志           2 项\n"  // the first label met
            "本地快照：7 个\n"
            "  com.apple.TimeMachine.2026-01.local\n  com.apple.TimeMachine.2026-02.local\n"
            "  com.apple.TimeMachine.2026-03.local\n  com.apple.TimeMachine.2026-04.local\n"
            "  com.apple.TimeMachine.2026-05.local\n");

  FakeEngine::reply.reset();  // no reply: the empty scan
  FakeProcessRunner missing;  // no tmutil here
  TestFrame none;
  none.frame.runner = &missing;
  cli::systemReport(none.frame);
  const auto lines = none.lines();
  // No snapshot tool here: snapshots are absent, not an error line.
  ASSERT_EQ(lines.size(), 1u) << none.text();
  EXPECT_EQ(lines[0], "系统规则 0 条 · 命中 0 项 · 合计 0.00 GB");
}

TEST(EngineSelfTest, NoRepliesAtAllFailElevenChecks) {
  UseFakeEngine engine;  // every export answers nothing
  TestFrame t;
  EXPECT_EQ(cli::engineSelfTest(t.frame), 1);
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 25u) << t.text();
  EXPECT_EQ(lines[0], "Vesk 引擎自检 — vunknown");
  int ok = 0, failed = 0;
  for (const std::string& l : lines) {
    ok += l.rfind("  ok   ", 0) == 0;
    failed += l.rfind("  FAIL ", 0) == 0;
  }
  EXPECT_EQ(ok, 10);  // a gate that answers nothing lets nothing through
  EXPECT_EQ(failed, 11);
  EXPECT_EQ(lines[2], "  ok   版本非空");
  EXPECT_EQ(lines[4].rfind("  ok   系统目录被拒绝：/", 0), 0u) << lines[4];
  EXPECT_EQ(lines[14], "  FAIL EDR 识别厂商 nil");
  EXPECT_EQ(lines[15], "  FAIL 受保护应用扫描为空 ");  // no detail: the line ends with a blank
  EXPECT_EQ(lines.back(), "11 项失败。");
}

TEST(EngineSelfTest, TheRealEnginePassesEveryCheck) {
  TestFrame t({}, ::getenv("HOME") ? ::getenv("HOME") : "/root");
  EXPECT_EQ(cli::engineSelfTest(t.frame), 0) << t.text();
  const std::string text = t.text();
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - std::string("\n\n全部通过。\n").size()), "\n\n全部通过。\n");
  for (const char* folder : {"/usr/bin", "/etc", "/boot", "/var/lib/dpkg"}) {
    EXPECT_NE(text.find(std::string("  ok   系统目录被拒绝：") + folder + "\n"), std::string::npos) << folder;
  }
}

// A HOME of "/" is no home to the engine: the checks follow the home it
// uses instead of judging "/Documents".
TEST(EngineSelfTest, AHomeOfRootIsHandled) {
  TestFrame t({}, "/");
  EXPECT_EQ(cli::engineSelfTest(t.frame), 0) << t.text();
}

// The report lists what the page lists, in its words: only offered tasks
// (no manual ones, no rows without a Linux form), group by group with the
// page's tags; a command that does not parse is echoed and fails the run.
TEST(OptimizeReport, ShowsWhatThePageShowsAndMarksABrokenCommand) {
  auto task = [](const char* group, const char* title, OptimizeAction action, bool root = false) {
    OptimizeTask t;
    t.title = QString::fromUtf8(title);
    t.detail = QStringLiteral("说明");
    t.group = QString::fromUtf8(group);
    t.action = std::move(action);
    t.needsRoot = root;
    return t;
  };
  const QList<OptimizeTask> tasks = {
      task("维护", "重建索引", OptimizeAction::nativeShell(QStringLiteral("echo ok >/dev/null"), false)),
      task("修复", "坏脚本", OptimizeAction::nativeShell(QStringLiteral("if true; then\n  echo half"), true), true),
      task("维护", "两条", OptimizeAction::toTrash({{"/tmp/a", {}}, {"/tmp/b", {}}}, OptimizeAction::Recheck::none)),
      task("维护", "手动一项", OptimizeAction(OptimizeAction::manual)),
      task("维护", "通用剪贴板", OptimizeAction::shell(QStringLiteral("/usr/bin/killall pboard"), false)),
  };
  TestFrame t;
  EXPECT_EQ(cli::optimizeReport(t.frame, tasks), 1);
  EXPECT_EQ(t.text(),
            "3 个维护任务 · 1 个需要管理员权限\n"
            "\n维护\n"
            "  [可直接执行] 重建索引 — 说明\n"
            "  [可直接执行] 两条 — 说明\n"
            "\n修复\n"
            "  [需授权] 坏脚本 — 说明\n"
            "      ✗ 语法错误：if true; then ;   echo half\n"
            "\n语法错误 1\n");

  // This system's catalogue: every line is a task the page offers.
  TestFrame real;
  EXPECT_EQ(cli::optimizeReport(real.frame, OptimizeCatalog::allTasks()), 0) << real.text();
  for (const char* mac : {"purge", "qlmanage", "periodic", "通知中心", "/opt/homebrew", "手动"}) {
    EXPECT_EQ(real.text().find(mac), std::string::npos) << mac << "\n" << real.text();
  }

  // Parsed, never run: a command with a side effect leaves no trace.
  QTemporaryDir dir;
  const std::string marker = dir.filePath("ran").toStdString();
  EXPECT_TRUE(cli::shellSyntaxOK("touch '" + marker + "'"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
  FakeProcessRunner noShell;  // bash cannot be started
  EXPECT_FALSE(cli::shellSyntaxOK("true", &noShell));
}

TEST(FanReport, ProbeMissingFailingOrReading) {
  TestFrame missing;
  EXPECT_EQ(cli::fanReport(missing.frame, std::nullopt), 1);
  EXPECT_EQ(missing.text(), "smcprobe：缺失（重新执行 build-app.sh）\n");

  FakeProcessRunner refused([](const vesk::platform::ProcessRequest&) {
    return FakeProcessRunner::exited(1, R"({"error":"permission denied","ok":false})" "\n");
  });
  TestFrame failed;
  failed.frame.runner = &refused;
  EXPECT_EQ(cli::fanReport(failed.frame, QStringLiteral("/opt/vesk/smcprobe")), 0);
  EXPECT_EQ(failed.text(),
            "smcprobe：/opt/vesk/smcprobe\n免提权读取：失败\n"
            "界面路径：状态页「散热 · 图形」→「读取风扇（需授权）」\n");

  // No fan at all: said as the status page says it, with no Mac service
  // and no authorisation to ask for.
  FakeProcessRunner none([](const vesk::platform::ProcessRequest&) {
    return FakeProcessRunner::exited(1, R"({"error":"无风扇传感器","fans":0,"ok":false})" "\n");
  });
  TestFrame noFans;
  noFans.frame.runner = &none;
  EXPECT_EQ(cli::fanReport(noFans.frame, QStringLiteral("/opt/vesk/smcprobe")), 0);
  EXPECT_EQ(noFans.text(), "smcprobe：/opt/vesk/smcprobe\n风扇：无风扇传感器\n");

  FakeProcessRunner reading([](const vesk::platform::ProcessRequest&) {
    return FakeProcessRunner::exited(0, R"({"fans":2,"rpm":1999.9,"ok":true})" "\n");
  });
  TestFrame read;
  read.frame.runner = &reading;
  EXPECT_EQ(cli::fanReport(read.frame, QStringLiteral("/opt/vesk/smcprobe")), 0);
  EXPECT_EQ(read.lines().back(), "免提权读取：2 个风扇 · 1999 RPM");
}

}  // namespace

// ---- The snapshot mode's inputs ----------------------------------------------

namespace {

TEST(UiSnapshot, TheOutputFolderIsCheckedBeforeAnyScene) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
  ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string folder;
    const char* reason;  // nothing: usable
  } cases[] = {
      {"", ""},  // the translated "输出目录不能为空"
      {base + "/file", "Not a directory"},
      {base + "/fifo", "Not a directory"},
      {base + "/file/below", "Not a directory"},
      {"/proc/self/vesk-shots", nullptr},  // filled in below: the system's reason
      {base + "/new/deeper", nullptr},
      {base + "/bad\xff", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = UISnapshot::prepareFolder(c.folder);
    if (c.folder.rfind("/proc/", 0) == 0) {
      EXPECT_TRUE(problem) << c.folder;  // no file can be made there, root or not
      continue;
    }
    if (c.reason == nullptr) {
      EXPECT_FALSE(problem) << c.folder << ": " << problem.value_or("");
      struct stat st {};
      EXPECT_EQ(::stat(c.folder.c_str(), &st), 0) << c.folder;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.folder;
      EXPECT_TRUE(QDir(QString::fromStdString(c.folder)).isEmpty()) << "the probe file is gone";
    } else {
      ASSERT_TRUE(problem) << c.folder;
      EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
      EXPECT_EQ(problem->rfind(c.folder, 0), 0u) << *problem;  // names the folder, bytes kept
    }
  }
  // The name's bytes, not a stand-in for the byte that is no UTF-8.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad\uFFFD"))));
}

TEST(UiSnapshot, AGroundWithOnlyTheNavigationBarIsBlank) {
  // The tab's gradient from top to bottom, a pill with a label at the top.
  QImage image(1100, 1000, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const QRgb row = qRgb(20 + y / 10, 40 + y / 20, 90 + y / 12);
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, row);
  }
  for (int y = 8; y < 44; ++y) {
    for (int x = 400; x < 700; ++x) image.setPixel(x, y, (x / 7 + y) % 3 == 0 ? qRgb(255, 255, 255) : qRgb(60, 60, 70));
  }
  EXPECT_TRUE(UISnapshot::blank(image, 52));
  EXPECT_FALSE(UISnapshot::blank(image, 0));  // the bar itself is drawn
  // A page: a card and lines of text below the bar.
  QImage page = image;
  for (int y = 200; y < 700; ++y) {
    for (int x = 100; x < 1000; ++x) {
      if (x < 104 || x > 995 || (y % 24 < 12 && x % 9 < 5)) page.setPixel(x, y, qRgb(230, 230, 240));
    }
  }
  EXPECT_FALSE(UISnapshot::blank(page, 52));
  QImage flat(200, 100, QImage::Format_ARGB32);
  flat.fill(qRgb(10, 10, 10));
  EXPECT_TRUE(UISnapshot::blank(flat));
}

TEST(UiSnapshot, SceneFilterAndSettleTime) {
  EXPECT_FALSE(UISnapshot::filter(nullptr));
  EXPECT_EQ(UISnapshot::filter("03-category-expanded,08-status"), (QStringList{"03-category-expanded", "08-status"}));
  EXPECT_EQ(UISnapshot::filter(",03-a,,"), QStringList{"03-a"});
  // Nothing is trimmed: a blank after the comma makes a name that matches no scene.
  EXPECT_EQ(UISnapshot::filter("03-a, 08-b"), (QStringList{"03-a", " 08-b"}));
  EXPECT_EQ(UISnapshot::filter(""), QStringList{});

  EXPECT_EQ(UISnapshot::settleSeconds(nullptr), 2.5);
  EXPECT_EQ(UISnapshot::settleSeconds("0"), 0.0);
  EXPECT_EQ(UISnapshot::settleSeconds("0.75"), 0.75);
  for (const char* bad : {"abc", "", "1s", "-1", "nan"}) EXPECT_EQ(UISnapshot::settleSeconds(bad), 2.5) << bad;

  QStringList names;
  for (const UISnapshot::Scene& s : UISnapshot::scenes()) names << s.name;
  EXPECT_EQ(names, (QStringList{"01-clean-home", "02-clean-categories", "03-category-expanded", "04-clean-done",
                                "05-clean-report", "06-settings", "07-optimize", "08-status"}));
}

TEST(UiSnapshot, MockStateSelectsAsTheCleanPageWould) {
  AppState state;
  UISnapshot::fillMockState(state, CleanState::ScanPhase::Results, QStringLiteral("/home/me"));
  CleanState* clean = state.clean();
  EXPECT_EQ(clean->phase(), CleanState::ScanPhase::Results);
  EXPECT_EQ(clean->scannedItemCount(), 12);
  EXPECT_EQ(clean->scanBytes(), clean->selection()->totalBytes());
  EXPECT_FALSE(clean->systemScanElevated());
  bool sawApp = false, sawTrash = false;
  for (const CleanState::CleanCategory& c : clean->categories()) {
    for (const ScanItem& i : c.items) EXPECT_EQ(i.path.rfind("/home/me/", 0), 0u) << i.path;
    if (c.id == "app" || c.id == "trash") {
      EXPECT_EQ(c.selectedPaths.size(), c.items.size()) << c.id.toStdString();
      sawApp = sawApp || c.id == "app";
      sawTrash = sawTrash || c.id == "trash";
    } else if (c.id == "design") {
      EXPECT_TRUE(c.selectedPaths.isEmpty());
    } else if (c.id == "developer" && !c.items.isEmpty()) {
      EXPECT_EQ(c.selectedPaths, QSet<QByteArray>{QByteArray::fromStdString(c.items.first().path)});
    }
  }
  EXPECT_TRUE(sawApp);
  EXPECT_TRUE(sawTrash);
  ASSERT_TRUE(clean->run()->trashSummary());
  EXPECT_EQ(clean->run()->trashSummary()->succeeded(), 4);
  EXPECT_EQ(clean->run()->trashSummary()->failed(), 1);

  // The idle page before a scan: results there (so it does not scan by
  // itself), none of them chosen, so its footer speaks of no selection.
  AppState idle;
  UISnapshot::fillMockState(idle, CleanState::ScanPhase::Idle, QStringLiteral("/home/me"));
  EXPECT_FALSE(idle.clean()->categories().isEmpty());
  for (const CleanState::CleanCategory& c : idle.clean()->categories()) {
    EXPECT_TRUE(c.selectedPaths.isEmpty()) << c.id.toStdString();
  }
}

}  // namespace
