// OptimizeState (AppState.optimize): the optimize page's task catalogue,
// selection and run, with the figures the page shows.
//
// runOptimize runs a list of tasks one after another: each OptimizeRunner
// run happens on a worker thread, and its result is published here, on the
// GUI thread, before the next task starts. A request while a run is going,
// or with an empty list, is dropped. Successes go to the lifetime counter.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_
#define VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "services/StateProperty.h"
#include "optimize/OptimizeRunner.h"
#include "optimize/OptimizeTask.h"
#include "optimize/OptimizeTaskModel.h"

class LifetimeCounters;

class OptimizeState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.optimize")

 public:
  using StateByTitle = QHash<QString, OptimizeRunState>;
  // Runs one task; called on a worker thread.
  using Runner = std::function<OptimizeRunner::Result(const OptimizeTask&)>;
  // Whether a task can be run on this system; also whether it is shown.
  using Offered = std::function<bool(const OptimizeTask&)>;

  // The counters are the root's; the runner adds its successes to them.
  explicit OptimizeState(LifetimeCounters& lifetime, QObject* parent = nullptr);
  ~OptimizeState() override;

  LifetimeCounters& lifetime() const { return m_lifetime; }

  VESK_ALWAYS(QList<OptimizeTask>, optimizeTasks, OptimizeTasks)
  VESK_ON_CHANGE(QSet<QString>, optimizeSelected, OptimizeSelected)
  VESK_ON_CHANGE(StateByTitle, optimizeStates, OptimizeStates)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isOptimizing, IsOptimizing)
  VESK_ON_CHANGE(std::optional<QString>, optimizeRunningTitle, OptimizeRunningTitle)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, optimizeDoneCount, OptimizeDoneCount)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, optimizeTotalCount, OptimizeTotalCount)

  Q_PROPERTY(OptimizeTaskModel* taskModel READ taskModel CONSTANT)
  // The figures of the page; `figuresChanged` follows the tasks, the
  // selection, the states and the running title.
  Q_PROPERTY(int taskCount READ taskCount NOTIFY figuresChanged)
  Q_PROPERTY(int runnableCount READ runnableCount NOTIFY figuresChanged)
  Q_PROPERTY(int rootCount READ rootCount NOTIFY figuresChanged)
  Q_PROPERTY(int successCount READ successCount NOTIFY figuresChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY figuresChanged)
  Q_PROPERTY(QStringList groups READ groups NOTIFY figuresChanged)
  Q_PROPERTY(QString runningTitle READ runningTitle NOTIFY figuresChanged)

 public:
  // The tasks the page shows, in their order: those the platform lists
  // (by default the ones it offers, so a row that cannot exist here is
  // left out). The figures, groups and quick picks count these.
  QList<OptimizeTask> listedTasks() const;
  bool isListed(const OptimizeTask& task) const { return m_listed(task); }
  // The tasks that can run here (listed, not manual, and offered on this
  // system), in their order; computed on every read.
  QList<OptimizeTask> runnableOptimizeTasks() const;
  // The runnable tasks whose title is selected, in their order.
  QList<OptimizeTask> selectedTasks() const;
  bool isRunnable(const OptimizeTask& task) const;

  OptimizeTaskModel* taskModel() const { return m_taskModel; }
  int taskCount() const { return static_cast<int>(listedTasks().size()); }
  int runnableCount() const;
  int rootCount() const;
  int successCount() const;
  int selectedCount() const { return static_cast<int>(selectedTasks().size()); }
  // Group names in their first-seen order.
  QStringList groups() const;
  Q_INVOKABLE int tasksInGroup(const QString& group) const;
  QString runningTitle() const { return m_optimizeRunningTitle.value_or(QString()); }

  // Fills the tasks from the catalogue when there are none yet. The
  // catalogue lists folders and reads files, so it is built on a worker;
  // `tasksBuilt` follows once the tasks are in place (at once when they
  // already were).
  Q_INVOKABLE void buildTasks();
  // Adds or removes a runnable task's title; nothing for any other.
  Q_INVOKABLE void toggle(const QString& title);
  // "all": every runnable task; "noAuth": those without administrator
  // rights; anything else: none.
  Q_INVOKABLE void quickPick(const QString& which);
  Q_INVOKABLE void runSelected() { runOptimize(selectedTasks()); }
  Q_INVOKABLE void runTask(const QString& title);
  void runOptimize(const QList<OptimizeTask>& tasks);

  // Tests and the screenshot script hand in their own; the defaults are
  // OptimizeRunner::run and OptimizeRunner::offered.
  void setRunner(Runner runner) { m_runner = std::move(runner); }
  void setOffered(Offered offered);
  // A platform that shows rows it cannot run (the design's own: every row,
  // manual ones too) hands in its own; the default is the offer.
  void setListed(Offered listed);

 signals:
  void figuresChanged();
  // A run has ended; its results are in place.
  void optimizeRunFinished();
  void tasksBuilt();

 private:
  void runFrom(qsizetype index, QList<OptimizeTask> tasks);
  void finishRun(const QList<OptimizeTask>& tasks);

  LifetimeCounters& m_lifetime;
  OptimizeTaskModel* m_taskModel = nullptr;  // owned (child)
  Runner m_runner;
  Offered m_offered;
  Offered m_listed;
  bool m_building = false;
};

#endif  // VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_
