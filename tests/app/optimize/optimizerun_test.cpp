// AppState.optimize's run: tasks in turn on a worker, results published in
// order on the GUI thread, overlapping requests dropped, successes counted;
// and the page's selection rules and figures.
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AppState.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeRunner.h"
#include "optimize/OptimizeState.h"
#include "recorded_counters.h"

namespace {

using Result = OptimizeRunner::Result;

OptimizeTask task(const char* title, OptimizeAction::Kind kind = OptimizeAction::command, bool root = false) {
  OptimizeTask t;
  t.title = title;
  t.action = kind;
  t.needsRoot = root;
  t.group = "g";
  return t;
}

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

TEST(OptimizeRun, TasksInTurnWithProgressAndLifetime) {
  RecordedCounters counters;
  OptimizeState s(counters);
  QSemaphore gate;
  std::atomic<int> started{0};
  s.setRunner([&](const OptimizeTask& t) {
    ++started;
    gate.acquire();
    return t.title == "b" ? Result{false, "broke"} : Result{true, "done " + t.title};
  });
  QSignalSpy finished(&s, &OptimizeState::optimizeRunFinished);
  const QList<OptimizeTask> three{task("a"), task("b"), task("c")};

  s.runOptimize(three);
  EXPECT_TRUE(s.isOptimizing());
  EXPECT_EQ(s.optimizeTotalCount(), 3);
  EXPECT_EQ(s.optimizeRunningTitle(), "a");
  EXPECT_EQ(s.optimizeStates().value("a").kind, OptimizeRunState::Kind::running);

  s.runOptimize({task("z")});  // dropped, not queued
  EXPECT_EQ(s.optimizeTotalCount(), 3);

  gate.release();
  ASSERT_TRUE(waitFor([&] { return s.optimizeDoneCount() == 1 && started == 2; }));
  EXPECT_EQ(s.optimizeStates().value("a"), OptimizeRunState::success("done a"));
  EXPECT_EQ(s.optimizeRunningTitle(), "b");
  EXPECT_EQ(s.optimizeStates().value("b").kind, OptimizeRunState::Kind::running);
  gate.release(2);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(s.optimizeStates().value("b"), OptimizeRunState::failure("broke"));
  EXPECT_FALSE(s.optimizeStates().contains("z"));
  EXPECT_EQ(s.optimizeDoneCount(), s.optimizeTotalCount());
  EXPECT_EQ(s.optimizeRunningTitle(), std::nullopt);
  EXPECT_FALSE(s.isOptimizing());
  EXPECT_EQ(counters.optimized, 2);
  EXPECT_EQ(started, 3);

  // Every task failing leaves the counter alone; an empty list changes nothing.
  s.setRunner([](const OptimizeTask&) { return Result{false, "no"}; });
  s.runOptimize({task("a")});
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(counters.optimized, 2);
  EXPECT_EQ(s.optimizeStates().value("a"), OptimizeRunState::failure("no"));
  QSignalSpy any(&s, &OptimizeState::figuresChanged);
  s.runOptimize({});
  EXPECT_EQ(any.count(), 0);
  EXPECT_EQ(s.optimizeTotalCount(), 1);
}

TEST(OptimizeRun, StoresTheLifetimeTotal) {
  QSettings().setValue("vesk.lifetimeOptimized", 5);
  AppState app;
  OptimizeState& s = *app.optimize();
  s.setRunner([](const OptimizeTask& t) { return Result{t.title != "b", "m"}; });
  QSignalSpy finished(&s, &OptimizeState::optimizeRunFinished);
  s.runOptimize({task("a"), task("b"), task("c")});
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(app.lifetimeOptimized(), 7);
  EXPECT_EQ(QSettings().value("vesk.lifetimeOptimized").toLongLong(), 7);
}

TEST(OptimizePage, SelectionAndFiguresOverTheCatalogue) {
  RecordedCounters counters;
  OptimizeState s(counters);
  QSignalSpy built(&s, &OptimizeState::tasksBuilt);
  s.buildTasks();
  EXPECT_EQ(s.taskCount(), 0);  // the catalogue is read on a worker
  ASSERT_TRUE(built.wait(5000));
  ASSERT_EQ(s.optimizeTasks().size(), 22);
  const QList<OptimizeTask> first = s.optimizeTasks();
  s.buildTasks();  // kept
  EXPECT_EQ(built.count(), 2);
  EXPECT_EQ(s.optimizeTasks().first().id, first.first().id);

  // On this system the page lists exactly the rows that can run here: the
  // command rows with a Linux form whose program is installed (IBus or
  // Fcitx, Tracker, run-parts) and the Trash tasks whose folders exist; no
  // manual row, no macOS-only one.
  QStringList listed, runnable;
  for (const OptimizeTask& t : s.listedTasks()) listed << t.title;
  for (const OptimizeTask& t : s.runnableOptimizeTasks()) runnable << t.title;
  EXPECT_EQ(listed, runnable);
  EXPECT_EQ(s.taskCount(), s.runnableCount());
  EXPECT_TRUE(listed.contains(QStringLiteral("刷新文件缩略图")));
  for (const OptimizeTask& t : s.optimizeTasks()) {
    for (const char* title : {"执行系统例行维护", "释放闲置物理内存", "输入法切换", "聚焦搜索"}) {
      if (t.title == QString::fromUtf8(title)) {
        EXPECT_EQ(listed.contains(t.title), OptimizeRunner::offered(t)) << title;
      }
    }
  }
  for (const char* title : {"压缩邮件和信息数据", "清理失效后台服务", "清空下载隔离记录", "重建快速预览缓存", "通知中心",
                            "通用剪贴板", "清理已卸载 App 遗留的 Spotlight 规则"}) {
    EXPECT_FALSE(listed.contains(QString::fromUtf8(title))) << title;
  }
  for (const OptimizeTask& t : s.optimizeTasks()) {
    if (t.action.kind != OptimizeAction::trash) continue;
    bool anyFolder = false;
    for (const QString& f : t.action.sources) anyFolder = anyFolder || QFileInfo(f).isDir();
    EXPECT_EQ(listed.contains(t.title), anyFolder) << t.title.toStdString();
  }
  EXPECT_EQ(s.rootCount(), 2);
  s.quickPick("all");
  EXPECT_EQ(s.selectedCount(), s.taskCount());
  for (const QString& g : s.groups()) EXPECT_GT(s.tasksInGroup(g), 0) << g.toStdString();

  // A platform that offers every form and shows every row gives the
  // catalogue's own figures: 22, 15, 3 and 0.
  s.setListed([](const OptimizeTask&) { return true; });
  s.setOffered([](const OptimizeTask& t) { return t.action.kind != OptimizeAction::manual; });
  EXPECT_EQ(s.taskCount(), 22);
  EXPECT_EQ(s.runnableCount(), 15);
  EXPECT_EQ(s.rootCount(), 3);
  EXPECT_EQ(s.successCount(), 0);
  s.quickPick("all");
  EXPECT_EQ(s.selectedCount(), 15);
  s.quickPick("noAuth");
  EXPECT_EQ(s.selectedCount(), 12);
  s.toggle("压缩邮件和信息数据");  // manual: nothing
  s.toggle("清理已卸载 App 遗留的 Spotlight 规则");
  EXPECT_EQ(s.selectedCount(), 12);
  s.toggle("执行系统例行维护");
  EXPECT_EQ(s.selectedCount(), 13);
  s.toggle("执行系统例行维护");
  EXPECT_EQ(s.selectedCount(), 12);
  s.quickPick("clear");
  EXPECT_EQ(s.selectedCount(), 0);
  EXPECT_EQ(s.groups(), (QStringList{"系统数据库", "启动加速", "系统维护", "网络与搜索", "修复小毛病"}));

  // A manual task's run request starts nothing.
  s.setRunner([](const OptimizeTask&) { return Result{true, "ok"}; });
  s.runTask("清理已卸载 App 遗留的 Spotlight 规则");
  EXPECT_FALSE(s.isOptimizing());
  QSignalSpy finished(&s, &OptimizeState::optimizeRunFinished);
  s.runTask("输入法切换");
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(s.successCount(), 1);
  s.setRunner([](const OptimizeTask&) { return Result{false, "again"}; });
  s.runTask("输入法切换");
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(s.successCount(), 0);  // the re-run's failure replaces it

  // The summary counts what is listed: a success of a row this system does
  // not list is not among them.
  s.setOptimizeStates({{"通用剪贴板", OptimizeRunState::success("ok")}, {"刷新文件缩略图", OptimizeRunState::success("ok")}});
  EXPECT_EQ(s.successCount(), 2);
  s.setListed(&OptimizeRunner::offered);
  EXPECT_EQ(s.successCount(), 1);
}

}  // namespace
