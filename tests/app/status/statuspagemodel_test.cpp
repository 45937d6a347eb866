// The page's view-model over a monitor with scripted readings: what the cards
// read, the sort switch, and the fan read through a stand-in tool.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "AppState.h"
#include "L10n.h"
#include "status/StatusPageModel.h"
#include "fake_monitor.h"
#include "model_check.h"

using status_test::FakeMonitor;
namespace pm = vesk::platform::monitor;

using status_test::fanToolRuns;
using status_test::writeFanTool;

TEST(StatusPageModel, HeaderReadsTheMonitor) {
  FakeMonitor fake({"", "", "", 16, {}});
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  EXPECT_EQ(vm.machineTitle(), "Mac");
  EXPECT_EQ(vm.modelFact(), "Mac");
  EXPECT_EQ(vm.memoryFact(), "16 GB " + L10n::t("内存"));
  EXPECT_TRUE(vm.ssidFact().isEmpty());

  FakeMonitor named({"", "Ryzen 7", "Debian 12", 15.6, {}});
  vm.setMonitor(named.monitor.get());
  QSignalSpy facts(&vm, &StatusPageModel::factsChanged);
  named.publish(status_test::healthyMachine());
  EXPECT_GT(facts.count(), 0);
  EXPECT_EQ(vm.machineTitle(), "Ryzen 7");
  EXPECT_EQ(vm.modelFact(), "Mac");
  EXPECT_EQ(vm.memoryFact(), "16 GB " + L10n::t("内存"));
  EXPECT_EQ(vm.ssidFact(), "Home 5G");
  EXPECT_EQ(named.monitor->healthScore(), 100);
  EXPECT_TRUE(vm.summaryLine().isEmpty()) << "no summary line at 100";
  EXPECT_EQ(vm.healthBadge(), L10n::t("很好"));
  EXPECT_EQ(vm.cpuUsageText(), "12%");
  EXPECT_EQ(vm.loadText(), L10n::t("负载") + " 0.82");
  // Disk input and output are rates, as the network's are.
  EXPECT_EQ(vm.diskReadText(), "1.3 MB/s");
  EXPECT_EQ(vm.diskWriteText(), "86 KB/s");

  named.publish(status_test::strainedMachine());
  const int score = named.monitor->healthScore();
  ASSERT_EQ(score, 46);
  EXPECT_EQ(vm.healthColor(), status::healthColor(46));
  EXPECT_EQ(vm.healthBadge(), L10n::t("需要留意"));
  EXPECT_EQ(vm.batteryFacts(), (QStringList{vm.batteryFacts()[0], L10n::t("循环") + " 1204", "-7.3 W"}));
  EXPECT_EQ(vm.summaryLine(), QString::number(score) + " " + L10n::t("分") + " · " + named.monitor->healthSummary());
  EXPECT_TRUE(vm.temperatureHot());
  EXPECT_EQ(vm.connectionText(), L10n::t("未连接网络"));
  EXPECT_EQ(vm.activityText(), L10n::t("空闲"));
  EXPECT_EQ(vm.visibleProcesses().size(), 12);
}

// A sample announces only the groups whose texts or figures read differently,
// so the page's bindings on unchanged cards are not evaluated again.
TEST(StatusPageModel, ASampleAnnouncesOnlyTheGroupsThatChanged) {
  FakeMonitor fake;
  pm::SampleResult reading = status_test::healthyMachine();
  fake.publish(reading);
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  const std::vector<std::pair<const char*, void (StatusPageModel::*)()>> groups{
      {"header", &StatusPageModel::headerChanged},   {"facts", &StatusPageModel::factsChanged},
      {"gauges", &StatusPageModel::gaugesChanged},   {"cpu", &StatusPageModel::cpuChanged},
      {"memory", &StatusPageModel::memoryChanged},   {"disk", &StatusPageModel::diskChanged},
      {"network", &StatusPageModel::networkChanged}, {"battery", &StatusPageModel::batteryChanged},
      {"thermal", &StatusPageModel::thermalChanged}};
  // Each step changes the monitor's readings; the groups named are those
  // whose shown values change with it.
  struct Step {
    const char* what;
    std::function<void(pm::SampleResult&)> change;
    QStringList announced;
  };
  const std::vector<Step> steps{
      // The load's third decimal is not shown.
      {"hidden digits", [](pm::SampleResult& r) { r.cpu.loadAvg1 = 0.821; }, {}},
      {"cpu use", [](pm::SampleResult& r) { r.cpu.usage = 30.2; }, {"gauges", "cpu"}},
      {"network name", [](pm::SampleResult& r) { r.net->ssid = std::string("Office"); }, {"facts", "network"}},
      {"memory pressure", [](pm::SampleResult& r) { r.mem.pressureLevel = 4; }, {"header", "memory"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& group : groups) spies.push_back(std::make_unique<QSignalSpy>(&vm, group.second));
    step.change(reading);
    fake.publish(reading);
    QStringList announced;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (spies[i]->count() > 0) announced << groups[i].first;
      EXPECT_LE(spies[i]->count(), 1) << groups[i].first;
    }
    EXPECT_EQ(announced, step.announced);
  }
  // Another monitor, even with the same readings, announces every group once.
  FakeMonitor same;
  same.publish(reading);
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const auto& group : groups) spies.push_back(std::make_unique<QSignalSpy>(&vm, group.second));
  vm.setMonitor(same.monitor.get());
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(spies[i]->count(), 1) << groups[i].first;
}

TEST(StatusPageModel, SortSwitchReordersAndAnnounces) {
  FakeMonitor fake;
  fake.publish(status_test::healthyMachine());
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  EXPECT_EQ(vm.procSort(), StatusPageModel::Sort::Cpu);
  EXPECT_EQ(vm.visibleProcesses().first().name, "firefox");
  EXPECT_EQ(vm.visibleProcesses()[1].name, "code");
  QSignalSpy rows(&vm, &StatusPageModel::processesChanged);
  vm.setProcSort(StatusPageModel::Sort::Memory);
  EXPECT_EQ(rows.count(), 1);
  const ProcessTableRow first = vm.visibleProcesses().first();
  EXPECT_EQ(first.name, "firefox");
  EXPECT_EQ(first.memText, "1537 MB");
  EXPECT_EQ(first.cpuText, "12.3%");
  EXPECT_EQ(vm.visibleProcesses()[1].name, "code");
  EXPECT_EQ(vm.visibleProcesses()[2].name, "Xorg");
  vm.setProcSort(static_cast<StatusPageModel::Sort>(7));  // a number from QML that names no order
  EXPECT_EQ(vm.procSort(), StatusPageModel::Sort::Memory);
  EXPECT_EQ(rows.count(), 1);
}

// The table's model holds the same rows as visibleProcesses and, between two
// samples, announces only the cells that changed: rows by position, added or
// removed at the end.
TEST(StatusPageModel, ProcessRowsChangeCellByCell) {
  FakeMonitor fake;
  auto machine = status_test::healthyMachine();
  fake.publish(machine);
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  ProcessTableModel* rows = vm.processRows();
  ModelCheck check(rows);
  const auto cell = [rows](int row, ProcessTableModel::Role role) { return rows->data(rows->index(row), role); };
  const auto sameAsVisible = [&] {
    const QList<ProcessTableRow> visible = vm.visibleProcesses();
    if (rows->rowCount() != visible.size()) return false;
    for (int i = 0; i < visible.size(); ++i) {
      const ProcessTableRow& r = visible[i];
      if (cell(i, ProcessTableModel::PidRole) != r.pid || cell(i, ProcessTableModel::NameRole) != r.name ||
          cell(i, ProcessTableModel::MemTextRole) != r.memText ||
          cell(i, ProcessTableModel::CpuTextRole) != r.cpuText ||
          cell(i, ProcessTableModel::CpuHotRole) != r.cpuHot)
        return false;
    }
    return true;
  };
  ASSERT_EQ(rows->rowCount(), 5);
  EXPECT_TRUE(sameAsVisible());

  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

  // Only code's CPU figure moves, and not past firefox: one cell.
  (*machine.processes)[2].cpuPercent = 8.1;
  fake.publish(machine);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{ProcessTableModel::CpuTextRole});
  EXPECT_TRUE(sameAsVisible());

  // code overtakes firefox past 50 %: the two rows trade every cell but the
  // ones they share.
  changed.clear();
  (*machine.processes)[2].cpuPercent = 64;
  fake.publish(machine);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][2].value<QList<int>>(),
            (QList<int>{ProcessTableModel::PidRole, ProcessTableModel::NameRole, ProcessTableModel::MemTextRole,
                        ProcessTableModel::CpuTextRole, ProcessTableModel::CpuHotRole}));
  EXPECT_TRUE(sameAsVisible());

  // The sort switch and fewer, then more processes.
  vm.setProcSort(StatusPageModel::Sort::Memory);
  EXPECT_TRUE(sameAsVisible());
  machine.processes->resize(2);
  fake.publish(machine);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 2);
  EXPECT_EQ(removed[0][2].toInt(), 4);
  EXPECT_TRUE(sameAsVisible());
  fake.publish(status_test::strainedMachine());
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(rows->rowCount(), 12);
  EXPECT_TRUE(sameAsVisible());
  EXPECT_EQ(reset.count(), 0);
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

TEST(StatusPageModel, LifetimeFollowsTheState) {
  AppState state;
  StatusPageModel vm;
  vm.setAppState(&state);
  QSignalSpy spy(&vm, &StatusPageModel::lifetimeChanged);
  state.setLifetimeUninstalled(3);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(vm.uninstalledText(), "3");
  state.setLifetimeCleanedBytes(std::numeric_limits<quint64>::max());
  EXPECT_EQ(vm.cleanedText(), status::lifetimeBytesText(quint64(std::numeric_limits<qint64>::max())));
}

TEST(StatusPageModel, FanReadRunsTheToolOnceAndWritesCountThenSpeed) {
  QTemporaryDir dir;
  FakeMonitor fake;
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  vm.setFanToolPath(writeFanTool(dir, R"({"fans":2,"rpm":2400,"ok":true})"));
  EXPECT_TRUE(vm.fanButtonEnabled());
  QList<FanInfo> writes;
  QObject::connect(fake.monitor.get(), &SystemMonitor::fanChanged, [&] { writes.append(fake.monitor->fan()); });
  QSignalSpy done(&vm, &StatusPageModel::fanReadFinished);
  vm.readFan();
  vm.readFan();  // a second press while reading starts nothing
  EXPECT_TRUE(vm.readingFan());
  EXPECT_FALSE(vm.fanButtonEnabled());
  EXPECT_EQ(vm.fanButtonText(), L10n::t("读取中…"));
  ASSERT_TRUE(done.wait(10000));
  EXPECT_FALSE(vm.readingFan());
  EXPECT_EQ(fanToolRuns(dir), 1);
  ASSERT_EQ(writes.size(), 2);
  EXPECT_EQ(writes[0].count, 2);
  EXPECT_EQ(writes[0].rpm, 0);
  EXPECT_EQ(writes[1].rpm, 2400);
  EXPECT_EQ(vm.fanSpeedText(), "2400");
}

TEST(StatusPageModel, FailedOrMissingFanToolLeavesTheTile) {
  QTemporaryDir dir;
  FakeMonitor fake;
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  const FanInfo before = fake.monitor->fan();
  vm.setFanToolPath(writeFanTool(dir, R"({"error":"no SMC","ok":false})", "0"));
  QSignalSpy done(&vm, &StatusPageModel::fanReadFinished);
  vm.readFan();
  ASSERT_TRUE(done.wait(10000));
  EXPECT_EQ(fake.monitor->fan(), before);
  EXPECT_EQ(vm.fanButtonText(), L10n::t("读取风扇（需授权）"));

  vm.setFanToolPath(QString());
  EXPECT_FALSE(vm.fanButtonEnabled());
  EXPECT_EQ(vm.fanTooltip(), L10n::t("打包内缺少 smcprobe，重新执行 build-app.sh"));
}

// A busy processor alone costs ten points: the score stays at 90, yet the
// header names the load, so the badge and its colour grade below the top and
// agree with it. Without a fault the same score keeps the top grade.
TEST(StatusPageModel, TheGradeAgreesWithTheFaultTheHeaderNames) {
  FakeMonitor fake;
  pm::SampleResult busy = status_test::healthyMachine();
  busy.cpu.usage = 100;
  fake.publish(busy);
  StatusPageModel vm;
  vm.setMonitor(fake.monitor.get());
  ASSERT_EQ(fake.monitor->healthScore(), 90);
  ASSERT_FALSE(fake.monitor->healthFactors().isEmpty());
  EXPECT_TRUE(vm.summaryLine().contains(L10n::t("CPU 负载偏高")));
  EXPECT_NE(vm.healthBadge(), L10n::t("很好"));
  EXPECT_NE(vm.healthColor(), status::healthColor(100));
  EXPECT_EQ(status::gradedScore(90, false), 90);
  EXPECT_EQ(status::gradedScore(95, true), 89);
  EXPECT_EQ(status::gradedScore(40, true), 40);
}
