// OptimizeState: the announcement rules of its members, the runnable tasks,
// and the task list model.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "model_check.h"
#include "optimize/OptimizeState.h"
#include "recorded_counters.h"

namespace {

// Checks that OptimizeState announces a change just when it should, and that its task model shows
// rows matching that state. Each test builds a state over RecordedCounters, feeds it through the
// setters and counts signals with QSignalSpy. The tasks() helper turns title and kind pairs into a
// task list, leaving the other fields at their defaults. The model belongs to the state, so the
// second test changes only the state and then reads the model's cells by role.
QList<OptimizeTask> tasks(std::initializer_list<std::pair<const char*, OptimizeAction::Kind>> rows) {
  QList<OptimizeTask> out;
  for (const auto& [title, kind] : rows) {
    OptimizeTask t;
    t.title = title;
    t.action = kind;
    out.push_back(t);
  }
  return out;
}

TEST(OptimizeState, AnnouncementsAndRunnableTasks) {
  RecordedCounters counters;
  OptimizeState s(counters);
  QSignalSpy states(&s, &OptimizeState::optimizeStatesChanged);
  // The first call is news, the second carries an equal value and stays silent, and the third
  // differs only in its message text, so the count is 2.
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("ok"))}});
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("ok"))}});
  s.setOptimizeStates({{QStringLiteral("t"), OptimizeRunState::success(QStringLiteral("other"))}});
  EXPECT_EQ(states.count(), 2);

  s.setOffered([](const OptimizeTask&) { return true; });  // manual tasks still never run
  s.setListed([](const OptimizeTask&) { return true; });
  QSignalSpy taskNews(&s, &OptimizeState::optimizeTasksChanged);
  s.setOptimizeTasks(tasks({{"a", OptimizeAction::command}, {"b", OptimizeAction::manual}, {"c", OptimizeAction::trash}}));
  s.setOptimizeTasks(s.optimizeTasks());  // no equality: always news
  EXPECT_EQ(taskNews.count(), 2);
  // All three rows are offered and listed, yet the manual "b" drops out. That leaves "a" and "c",
  // which puts "c" at index 1.
  ASSERT_EQ(s.runnableOptimizeTasks().size(), 2);
  EXPECT_EQ(s.runnableOptimizeTasks()[1].title, "c");
}

TEST(OptimizeTaskModel, RowsShowSelectionRunStateAndTheRunningTask) {
  RecordedCounters counters;
  OptimizeState s(counters);
  s.setListed([](const OptimizeTask&) { return true; });
  OptimizeTaskModel& m = *s.taskModel();
  ModelCheck check(&m);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

  s.setOptimizeTasks(tasks({{"dns", OptimizeAction::command}, {"thumbs", OptimizeAction::trash},
                            {"login", OptimizeAction::manual}}));
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(cell(m, 2, OptimizeTaskModel::ActionRole), static_cast<int>(OptimizeTaskModel::Action::Manual));
  EXPECT_EQ(cell(m, 0, OptimizeTaskModel::RunStateRole), static_cast<int>(OptimizeTaskModel::RunState::Idle));  // no state yet

  // Selection, run states and the running title must reach the rows without a model reset, since a
  // reset makes an attached view drop its current item and selection. The count is taken after the
  // task list was set, so only the three calls below are measured.
  const int resetsBefore = resets.count();
  s.setOptimizeSelected({"thumbs"});
  s.setOptimizeStates({{"dns", OptimizeRunState::failure("no resolver")}, {"thumbs", {OptimizeRunState::Kind::running, {}}}});
  s.setOptimizeRunningTitle(QStringLiteral("thumbs"));
  EXPECT_EQ(resets.count(), resetsBefore);
  EXPECT_TRUE(cell(m, 1, OptimizeTaskModel::SelectedRole).toBool());
  EXPECT_EQ(cell(m, 0, OptimizeTaskModel::RunStateRole), static_cast<int>(OptimizeTaskModel::RunState::Failure));
  EXPECT_EQ(cell(m, 1, OptimizeTaskModel::RunStateRole), static_cast<int>(OptimizeTaskModel::RunState::Running));
  EXPECT_EQ(cell(m, 0, OptimizeTaskModel::MessageRole).toString(), "no resolver");
  EXPECT_TRUE(cell(m, 1, OptimizeTaskModel::RunningRole).toBool());
  EXPECT_FALSE(cell(m, 0, OptimizeTaskModel::RunningRole).toBool());

  s.setOptimizeTasks({});
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

}  // namespace
