/*
 * Keeps the optimize task list, the selection and each task's run state, and works through a run
 * one task at a time. The selection and the states are keyed by task title, while lists and counts
 * are worked out again from the task list on every call. buildTasks() has to bring in the
 * catalogue before toggle, quickPick or runTask can find anything. A run goes from runOptimize()
 * through runFrom(), which calls itself again from each task's result callback, to finishRun(),
 * which books the successes and ends the run.
 */
#include "optimize/OptimizeState.h"

#include <QCoreApplication>
#include <QPointer>

#include "services/LifetimeCounters.h"
#include "optimize/OptimizeCatalog.h"
#include "services/Lanes.h"

OptimizeState::OptimizeState(LifetimeCounters& lifetime, QObject* parent)
    : QObject(parent),
      m_lifetime(lifetime),
      m_runner([](const OptimizeTask& t) { return OptimizeRunner::run(t); }),
      m_offered(&OptimizeRunner::offered),
      m_listed(&OptimizeRunner::offered) {
  m_taskModel = new OptimizeTaskModel(*this, this);
  // The derived counts and groups are not stored, so any of these four changes announces them
  // together through figuresChanged.
  for (auto signal : {&OptimizeState::optimizeTasksChanged, &OptimizeState::optimizeSelectedChanged,
                      &OptimizeState::optimizeStatesChanged, &OptimizeState::optimizeRunningTitleChanged}) {
    connect(this, signal, this, &OptimizeState::figuresChanged);
  }
}

OptimizeState::~OptimizeState() = default;

// A manual task is refused before either predicate is asked. Both predicates must then agree, so a
// task can be listed without being runnable.
bool OptimizeState::isRunnable(const OptimizeTask& task) const {
  return task.action.kind != OptimizeAction::manual && m_listed(task) && m_offered(task);
}

void OptimizeState::setOffered(Offered offered) {
  m_offered = std::move(offered);
  setOptimizeTasks(m_optimizeTasks);  // every derived figure and row again
}

void OptimizeState::setListed(Offered listed) {
  m_listed = std::move(listed);
  setOptimizeTasks(m_optimizeTasks);
}

QList<OptimizeTask> OptimizeState::listedTasks() const {
  QList<OptimizeTask> out;
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (m_listed(t)) out.push_back(t);
  }
  return out;
}

QList<OptimizeTask> OptimizeState::runnableOptimizeTasks() const {
  QList<OptimizeTask> out;
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (isRunnable(t)) out.push_back(t);
  }
  return out;
}

// Follows the task list's order, not the set's. A selected title that is no longer runnable stays
// in the set but is left out here.
QList<OptimizeTask> OptimizeState::selectedTasks() const {
  QList<OptimizeTask> out;
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (m_optimizeSelected.contains(t.title) && isRunnable(t)) out.push_back(t);
  }
  return out;
}

int OptimizeState::runnableCount() const { return static_cast<int>(runnableOptimizeTasks().size()); }

int OptimizeState::rootCount() const {
  int n = 0;
  for (const OptimizeTask& t : runnableOptimizeTasks()) n += t.needsRoot ? 1 : 0;
  return n;
}

// Counts over the listed tasks, so a success still counts when its task is no longer runnable.
int OptimizeState::successCount() const {
  int n = 0;
  for (const OptimizeTask& t : listedTasks())
    n += m_optimizeStates.value(t.title).kind == OptimizeRunState::Kind::success ? 1 : 0;
  return n;
}

QStringList OptimizeState::groups() const {
  QStringList out;
  for (const OptimizeTask& t : listedTasks()) {
    if (!out.contains(t.group)) out.push_back(t.group);
  }
  return out;
}

int OptimizeState::tasksInGroup(const QString& group) const {
  int n = 0;
  for (const OptimizeTask& t : listedTasks()) n += t.group == group ? 1 : 0;
  return n;
}

void OptimizeState::buildTasks() {
  if (!m_optimizeTasks.isEmpty()) {
    emit tasksBuilt();
    return;
  }
  // A call during a build starts nothing; the tasksBuilt of the pending build answers it too.
  if (m_building) return;
  m_building = true;
  Lane::of(lanes::optimizeCatalog).run(this, [] { return OptimizeCatalog::allTasks(); },
                                       [this](const QList<OptimizeTask>& tasks) {
                                         m_building = false;
                                         // A list set while the build was under way is kept, and
                                         // the built one dropped.
                                         if (m_optimizeTasks.isEmpty()) setOptimizeTasks(tasks);
                                         emit tasksBuilt();
                                       });
}

void OptimizeState::toggle(const QString& title) {
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (t.title != title) continue;
    if (!isRunnable(t)) return;
    QSet<QString> s = m_optimizeSelected;
    // remove() returns false when the title was absent, which is the case where it must be added.
    if (!s.remove(title)) s.insert(title);
    setOptimizeSelected(s);
    return;
  }
}

// Replaces the whole selection; any word other than "all" or "noAuth" clears it.
void OptimizeState::quickPick(const QString& which) {
  QSet<QString> s;
  if (which == QLatin1String("all") || which == QLatin1String("noAuth")) {
    for (const OptimizeTask& t : runnableOptimizeTasks()) {
      if (which == QLatin1String("all") || !t.needsRoot) s.insert(t.title);
    }
  }
  setOptimizeSelected(s);
}

void OptimizeState::runTask(const QString& title) {
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (t.title == title) {
      if (isRunnable(t)) runOptimize({t});
      return;
    }
  }
}

void OptimizeState::runOptimize(const QList<OptimizeTask>& tasks) {
  // A request during a run is dropped, not queued. The tasks are not filtered here, so callers
  // pass runnable ones.
  if (m_isOptimizing || tasks.isEmpty()) return;
  setIsOptimizing(true);
  setOptimizeDoneCount(0);
  setOptimizeTotalCount(tasks.size());
  runFrom(0, tasks);
}

void OptimizeState::runFrom(qsizetype index, QList<OptimizeTask> tasks) {
  if (index >= tasks.size()) {
    finishRun(tasks);
    return;
  }
  // A copy, because the list is moved into the result callback while the job still needs its task.
  const OptimizeTask task = tasks.at(index);
  setOptimizeRunningTitle(task.title);
  modifyOptimizeStates([&](StateByTitle& s) { s[task.title] = {OptimizeRunState::Kind::running, {}}; });

  // One task at a time, in order; an application going lets the task under
  // way finish and starts no other.
  Lane::of(lanes::optimizeRun).run(
      this, [runner = m_runner, task] { return runner(task); },
      [this, index, tasks = std::move(tasks)](const OptimizeRunner::Result& r) mutable {
        const QString& title = tasks.at(index).title;
        modifyOptimizeStates([&](StateByTitle& s) {
          s[title] = r.ok ? OptimizeRunState::success(r.message) : OptimizeRunState::failure(r.message);
        });
        // Failures count as done too: three tasks with one failure reach 3 here, while finishRun()
        // adds 2 to the lifetime count.
        setOptimizeDoneCount(optimizeDoneCount() + 1);
        runFrom(Lane::stopping() ? tasks.size() : index + 1, std::move(tasks));
      });
}

void OptimizeState::finishRun(const QList<OptimizeTask>& tasks) {
  qint64 succeeded = 0;
  for (const OptimizeTask& t : tasks) {
    succeeded += m_optimizeStates.value(t.title).kind == OptimizeRunState::Kind::success ? 1 : 0;
  }
  if (succeeded > 0) m_lifetime.addOptimized(succeeded);
  // Cleared before optimizeRunFinished, so a listener to that signal can start the next run
  // without being turned away by runOptimize().
  setIsOptimizing(false);
  setOptimizeRunningTitle(std::nullopt);
  emit optimizeRunFinished();
}
