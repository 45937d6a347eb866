// OptimizeState (AppState.optimize): the optimize page's task catalogue,
// selection and run. The runner that changes it comes with the optimize
// feature.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_
#define VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "OptimizeTask.h"
#include "StateProperty.h"
#include "optimize/OptimizeTaskModel.h"

class LifetimeCounters;

class OptimizeState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.optimize")

 public:
  using StateByTitle = QHash<QString, OptimizeRunState>;

  // The counters are the root's; the runner adds its successes to them.
  explicit OptimizeState(LifetimeCounters& lifetime, QObject* parent = nullptr);
  ~OptimizeState() override;

  LifetimeCounters& lifetime() const { return m_lifetime; }

  VESK_ALWAYS(QList<OptimizeTask>, optimizeTasks, OptimizeTasks)
  VESK_ON_CHANGE(QSet<QString>, optimizeSelected, OptimizeSelected)
  VESK_ON_CHANGE(StateByTitle, optimizeStates, OptimizeStates)
  VESK_ON_CHANGE_PROPERTY(bool, isOptimizing, IsOptimizing)
  VESK_ON_CHANGE(std::optional<QString>, optimizeRunningTitle, OptimizeRunningTitle)
  VESK_ON_CHANGE_PROPERTY(qint64, optimizeDoneCount, OptimizeDoneCount)
  VESK_ON_CHANGE_PROPERTY(qint64, optimizeTotalCount, OptimizeTotalCount)

  Q_PROPERTY(OptimizeTaskModel* taskModel READ taskModel CONSTANT)

 public:
  // The tasks that are not manual, in their order; computed on every read.
  QList<OptimizeTask> runnableOptimizeTasks() const;

  // The task catalogue in its order.
  OptimizeTaskModel* taskModel() const { return m_taskModel; }

 private:
  LifetimeCounters& m_lifetime;
  OptimizeTaskModel* m_taskModel = nullptr;  // owned (child)
};

#endif  // VESK_APP_OPTIMIZE_OPTIMIZESTATE_H_
