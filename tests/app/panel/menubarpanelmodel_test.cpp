// The panel's view-model over a monitor with scripted readings: the header,
// the cards that depend on several readings, the keep-awake toggle's state
// and the clean-now action.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "AppState.h"
#include "panel/AwakeController.h"
#include "panel/MenuBarPanelModel.h"
#include "platform/keep_awake.h"
#include "status/fake_monitor.h"

namespace pm = vesk::platform::monitor;

namespace {

// The fixture's parts refer to one another, so their order matters: the controller keeps its holds
// in keepAwake, the model is handed the fake's monitor as a bare pointer, and it reaches the
// controller through the shared instance. C++ destroys members in reverse order, so the model
// would go first even without TearDown.
class PanelModel : public ::testing::Test {
 protected:
  // The expected texts are Chinese, so the language is stored before the model is built. The
  // shared controller is also set first, so that the model finds it from the start. Own pid 1
  // makes any scripted process with that pid count as this program.
  void SetUp() override {
    QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
    AwakeController::setShared(&controller);
    model = std::make_unique<MenuBarPanelModel>();
    model->setMonitor(fake.monitor.get());
    model->setOwnPid(1);
  }
  // The controller dies with the fixture, so the shared pointer to it has to be cleared before the
  // next test. The model goes first, while the controller it uses is still registered.
  void TearDown() override {
    model.reset();
    AwakeController::setShared(nullptr);
  }

  vesk::platform::FakeKeepAwake keepAwake;
  AwakeController controller{keepAwake};
  status_test::FakeMonitor fake;
  std::unique_ptr<MenuBarPanelModel> model;
};

QStringList rowNames(const QList<PanelProcessRow>& rows) {
  QStringList names;
  for (const PanelProcessRow& row : rows) names << row.name;
  return names;
}

}  // namespace

// Two samples pin both ends of the grading: a score of 100 reads 很好 with no summary, and a score
// below 60 reads 需要留意 with the monitor's own summary. The scores are asserted rather than
// expected, because the titles would prove nothing if the scripted machines scored differently.
TEST_F(PanelModel, HeaderGradesTheScoreAndShowsTheSummaryBelow100) {
  fake.publish(status_test::healthyMachine());
  ASSERT_EQ(fake.monitor->healthScore(), 100);
  EXPECT_EQ(model->title(), QString::fromUtf8("系统状态 · 很好"));
  EXPECT_TRUE(model->summary().isEmpty());
  // Facts of the fake monitor: chip name, 32 GB; three hours up.
  EXPECT_EQ(model->chips().size(), 3);
  EXPECT_EQ(model->chips().value(0), "Ryzen 7 7840U");
  EXPECT_EQ(model->chips().value(1), "32 GB");

  // The spy is created after the first sample, so it counts the second one alone. More than one
  // header announcement for that sample is accepted.
  QSignalSpy header(model.get(), &MenuBarPanelModel::headerChanged);
  fake.publish(status_test::strainedMachine());
  EXPECT_GT(header.count(), 0);
  ASSERT_LT(fake.monitor->healthScore(), 60);
  EXPECT_EQ(model->title(), QString::fromUtf8("系统状态 · 需要留意"));
  EXPECT_EQ(model->summary(), fake.monitor->healthSummary());
  EXPECT_FALSE(model->summary().isEmpty());
}

// With an empty chip name the first chip shows the machine model instead, and 15.99 GB is rounded
// to 16 GB.
TEST_F(PanelModel, HeaderFallsBackToTheModelAndDropsAnEmptyUptime) {
  status_test::FakeMonitor bare(SystemMonitor::Facts{"Mac14,2", "", "Debian 12", 15.99, {}});
  pm::SampleResult r = status_test::healthyMachine();
  r.uptime = 0;
  bare.publish(r);
  model->setMonitor(bare.monitor.get());
  const QStringList chips = model->chips();
  ASSERT_GE(chips.size(), 2);
  EXPECT_EQ(chips[0], "Mac14,2");
  EXPECT_EQ(chips[1], "16 GB");
  // The uptime chip depends on whether the monitor has a text for an uptime of 0. The expected
  // count is taken from the monitor, so the header has to follow it in either case.
  EXPECT_EQ(chips.size(), bare.monitor->uptimeText().isEmpty() ? 2 : 3);
}

// The rows cover unreadable fans, a machine with no fans and a readable fan, the last both
// automatic and manual. The shares are speed over maximum: 1234.5 / 4900 gives 25%. The manual fan
// reads 0, so its minimum stands in for the speed: 1200 / 6000 gives 20%.
TEST_F(PanelModel, FanCardNamesItsThreeCases) {
  struct Case {
    std::optional<pm::FanReading> reading;
    const char* figure;
    bool dim;
    const char* note;
    const char* share;
    bool automatic;
  };
  const Case cases[] = {
      {std::nullopt, "不可读", true, "需特权辅助进程（M6）", "", true},
      {pm::FanReading{0, 0, 0, 0, true}, "无风扇", true, "MacBook Air 等被动散热机型", "", true},
      {pm::FanReading{1, 1234.5, 0, 4900, true}, "1,235 RPM", false, "由系统自动调节", "转速 25%", true},
      {pm::FanReading{2, 0, 1200, 6000, false}, "1,200 RPM", false, "手动", "转速 20%", false},
  };
  for (const Case& c : cases) {
    pm::SampleResult r = status_test::healthyMachine();
    // The two optionals mean different things. The outer one is filled in each row, even the
    // first, where the inner one is empty: the sample does have a fan entry, and that entry says
    // the fans could not be read.
    r.fan = std::optional<std::optional<pm::FanReading>>(c.reading);
    fake.publish(r);
    EXPECT_EQ(model->fanFigure(), QString::fromUtf8(c.figure));
    EXPECT_EQ(model->fanFigureDim(), c.dim) << c.figure;
    EXPECT_EQ(model->fanNote(), QString::fromUtf8(c.note));
    EXPECT_EQ(model->fanShareText(), QString::fromUtf8(c.share));
    EXPECT_EQ(model->fanAutomatic(), c.automatic) << c.figure;
  }
}

// A battery can report more health than its nominal 100%. The text shows the 104% as read, while
// the ring stops at 1.
TEST_F(PanelModel, BatteryCardRingsAndTexts) {
  pm::SampleResult r = status_test::healthyMachine();
  r.battery->percent = 100;
  r.battery->health = 104;
  fake.publish(r);
  EXPECT_EQ(model->batteryPercentText(), "100%");
  EXPECT_DOUBLE_EQ(model->chargeFraction(), 1);
  EXPECT_EQ(model->batteryHealthText(), QString::fromUtf8("健康 104%"));
  EXPECT_DOUBLE_EQ(model->healthFraction(), 1);
  EXPECT_EQ(model->batteryStatusText(), QString::fromUtf8("充电中"));
  EXPECT_EQ(model->powerSymbol(), "powerplug.fill");
  EXPECT_DOUBLE_EQ(model->powerFraction(), 1);
  EXPECT_EQ(model->batteryDetail(), QString::fromUtf8("循环 212 · 61 W"));
  EXPECT_EQ(model->topConsumerText(), QString::fromUtf8("耗电最多 firefox"));

  // The second sample runs on battery and reports no health, so the health text is empty and its
  // ring falls to 0. The power ring keeps a stub of 0.2 instead of vanishing, and the wattage
  // keeps its minus sign.
  r = status_test::strainedMachine();
  r.battery->health.reset();
  r.processes = std::vector<pm::ProcEntry>{};  // nobody to name as the top consumer
  fake.publish(r);
  EXPECT_TRUE(model->batteryHealthText().isEmpty());
  EXPECT_DOUBLE_EQ(model->healthFraction(), 0);
  EXPECT_EQ(model->batteryStatusText(), QString::fromUtf8("使用电池"));
  EXPECT_EQ(model->powerSymbol(), "powerplug");
  EXPECT_DOUBLE_EQ(model->powerFraction(), 0.2);
  EXPECT_EQ(model->batteryDetail(), QString::fromUtf8("循环 1204 · -7.3 W"));
  EXPECT_TRUE(model->topConsumerText().isEmpty());
}

TEST_F(PanelModel, ProcessCardListsFiveRowsAndVanishesWhenOnlyVeskIsLeft) {
  fake.publish(status_test::strainedMachine());  // thirty workers
  const QList<PanelProcessRow> rows = model->topProcesses();
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rowNames(rows).first(), "worker-29");
  EXPECT_EQ(rows.first().memText, "1.17 GB");
  EXPECT_EQ(rows.first().cpuText, "12.0%");

  // The two entries are dropped for different reasons: bash because its pid equals the own pid set
  // in SetUp, VeskHelper because of its name, as pid 77 is not ours. With both gone the list is
  // empty, not padded.
  pm::SampleResult r = status_test::healthyMachine();
  r.processes = std::vector<pm::ProcEntry>{{1, "bash", 300, 1}, {77, "VeskHelper", 20, 0}};
  fake.publish(r);
  EXPECT_TRUE(model->topProcesses().isEmpty());  // pid 1 is this program here
}

// Each of the three setters announces the change once, hence three signals. The bytes are counted
// in powers of 1000: 1,499,999,999 gives 1.50 GB, where steps of 1024 would give 1.40.
TEST_F(PanelModel, FooterCountsTheCleanedBytesAsTheStatusPageDoesAndFollowsTheCounters) {
  AppState state;
  model->setAppState(&state);
  QSignalSpy spy(model.get(), &MenuBarPanelModel::lifetimeChanged);
  state.setLifetimeCleanedBytes(1'499'999'999);
  state.setLifetimeUninstalled(17);
  state.setLifetimeOptimized(42);
  EXPECT_EQ(spy.count(), 3);
  // The status page's byte count, so the two never disagree (6.4 MB is not
  // "0 GB").
  EXPECT_EQ(model->cleanedText(), "1.50 GB");
  EXPECT_EQ(model->uninstalledText(), "17");
  EXPECT_EQ(model->optimizedText(), "42");
  state.setLifetimeCleanedBytes(6'400'000);
  EXPECT_EQ(model->cleanedText(), "6.4 MB");
}

// The hold belongs to the shared controller and not to the model, which is why it can survive a
// panel. The fake's held map shows the holds in force, and its releases count shows how many were
// given back.
TEST_F(PanelModel, KeepAwakeHoldOutlivesThePanelAndIsReleasedByTheNextPress) {
  EXPECT_FALSE(model->awake());
  EXPECT_EQ(model->awakeTitle(), QString::fromUtf8("常亮"));
  model->toggleAwake();
  EXPECT_TRUE(model->awake());
  EXPECT_EQ(model->awakeTitle(), QString::fromUtf8("常亮中"));
  EXPECT_EQ(model->awakeSymbol(), "sun.max.fill");
  ASSERT_EQ(keepAwake.held.size(), 1u);
  EXPECT_EQ(keepAwake.held.begin()->second, "Vesk 保持常亮");

  // Closing the panel leaves the hold; the next panel starts from it.
  model = std::make_unique<MenuBarPanelModel>();
  // The assignment builds the new model before it destroys the old one, so two models briefly
  // share the controller. Neither that destructor nor that constructor may touch the hold.
  EXPECT_EQ(keepAwake.held.size(), 1u);
  EXPECT_TRUE(model->awake());
  model->toggleAwake();
  EXPECT_FALSE(model->awake());
  EXPECT_TRUE(keepAwake.held.empty());
  EXPECT_EQ(keepAwake.releases, 1);

  // A refused hold (no screen-saver inhibit service) leaves the toggle off
  // and says so on it; a later granted hold clears the sign.
  keepAwake.refuse = true;
  EXPECT_FALSE(model->awakeRefused());
  // The help text is kept for comparison, so the test asks only that a refusal changes it and does
  // not fix its wording.
  const QString help = model->awakeHelp();
  QSignalSpy spy(model.get(), &MenuBarPanelModel::awakeChanged);
  model->toggleAwake();
  EXPECT_FALSE(model->awake());
  // The toggle is announced although it stays off, because its title and help now tell of the
  // refusal. Without the signal a bound view would keep the old texts.
  EXPECT_EQ(spy.count(), 1);
  EXPECT_FALSE(controller.holding());
  EXPECT_TRUE(model->awakeRefused());
  EXPECT_EQ(model->awakeTitle(), QString::fromUtf8("无法常亮"));
  EXPECT_NE(model->awakeHelp(), help);
  keepAwake.refuse = false;
  model->toggleAwake();
  EXPECT_TRUE(model->awake());
  EXPECT_FALSE(model->awakeRefused());
  EXPECT_EQ(model->awakeTitle(), QString::fromUtf8("常亮中"));
  model->toggleAwake();
}

// The inner scope ends the controller while the fake is still alive, so its counters can be read
// afterwards. This is the way out for a hold that nobody toggled off.
TEST(AwakeControllerLife, ReleasesAHoldWhenDestroyed) {
  vesk::platform::FakeKeepAwake keepAwake;
  {
    AwakeController controller(keepAwake);
    EXPECT_TRUE(controller.toggle());
  }
  EXPECT_TRUE(keepAwake.held.empty());
  EXPECT_EQ(keepAwake.releases, 1);
}

// The callbacks capture the counters and the state by reference and the scan runs later from the
// event loop. Both waits therefore serve twice: they check the count, and they let the queued scan
// run while those locals still exist.
TEST_F(PanelModel, CleanNowSelectsTheCleanTabOnlyWhenNeededAndStartsOneScan) {
  AppState state;
  model->setAppState(&state);
  int opened = 0, scans = 0;
  model->setActions({[&] { ++opened; }, [&](AppRoot& s) {
                       EXPECT_EQ(&s, &state);
                       ++scans;
                     }});
  state.setTab(RizovaRizer::Tab::status);
  // The move to the status tab comes before the spy, so the one announcement counted below is the
  // switch made by cleanNow.
  QSignalSpy tabs(&state, &AppState::tabChanged);
  model->cleanNow();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(state.tab(), RizovaRizer::Tab::clean);
  EXPECT_EQ(tabs.count(), 1);
  EXPECT_EQ(scans, 0);  // started from the event loop, after the press returned
  EXPECT_TRUE(QTest::qWaitFor([&] { return scans == 1; }));

  model->cleanNow();  // already on the clean tab: no tab announcement
  EXPECT_TRUE(QTest::qWaitFor([&] { return scans == 2; }));
  EXPECT_EQ(tabs.count(), 1);
  EXPECT_EQ(opened, 2);
}

namespace {

// A sample announces only the panel's groups whose texts or figures read
// differently; the same process rows again rebuild no rows.
TEST_F(PanelModel, ASampleAnnouncesOnlyTheGroupsThatChanged) {
  // The same reading is changed step after step and published again, so each step is compared with
  // the sample before it. This first publish gives the baseline.
  pm::SampleResult reading = status_test::healthyMachine();
  fake.publish(reading);
  const std::vector<std::pair<const char*, void (MenuBarPanelModel::*)()>> groups{
      {"header", &MenuBarPanelModel::headerChanged},   {"cpu", &MenuBarPanelModel::cpuChanged},
      {"gpu", &MenuBarPanelModel::gpuChanged},         {"memory", &MenuBarPanelModel::memoryChanged},
      {"disk", &MenuBarPanelModel::diskChanged},       {"network", &MenuBarPanelModel::networkChanged},
      {"fan", &MenuBarPanelModel::fanChanged},         {"battery", &MenuBarPanelModel::batteryChanged},
      {"processes", &MenuBarPanelModel::processesChanged}};
  struct Step {
    const char* what;
    std::function<void(pm::SampleResult&)> change;
    QStringList announced;
  };
  // A load of 0.83 reads 0.8, so nothing is announced. Raising the first process's share leaves
  // the battery group silent, since that card shows the top consumer's name and not its share.
  const std::vector<Step> steps{
      // The load's second decimal is not shown; the process list is the same.
      {"hidden digits", [](pm::SampleResult& r) { r.cpu.loadAvg1 = 0.83; }, {}},
      {"cpu use", [](pm::SampleResult& r) { r.cpu.usage = 30.2; }, {"cpu"}},
      {"a process's share", [](pm::SampleResult& r) { r.processes->front().cpuPercent += 7; }, {"processes"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // New spies for each step count that step's sample alone. They sit behind pointers because a
    // QSignalSpy can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& group : groups) spies.push_back(std::make_unique<QSignalSpy>(model.get(), group.second));
    step.change(reading);
    fake.publish(reading);
    // Names are gathered in the order of the groups table, so a step that expects several groups
    // has to list them in that order.
    QStringList announced;
    for (size_t i = 0; i < groups.size(); ++i)
      if (spies[i]->count() > 0) announced << groups[i].first;
    EXPECT_EQ(announced, step.announced);
  }
}

}  // namespace
