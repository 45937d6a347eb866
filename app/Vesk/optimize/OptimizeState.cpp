#include "optimize/OptimizeState.h"

OptimizeState::OptimizeState(LifetimeCounters& lifetime, QObject* parent) : QObject(parent), m_lifetime(lifetime) {
  m_taskModel = new OptimizeTaskModel(*this, this);
}

OptimizeState::~OptimizeState() = default;

QList<OptimizeTask> OptimizeState::runnableOptimizeTasks() const {
  QList<OptimizeTask> out;
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (t.action != OptimizeAction::manual) out.push_back(t);
  }
  return out;
}
