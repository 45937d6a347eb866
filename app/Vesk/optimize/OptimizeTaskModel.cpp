#include "optimize/OptimizeTaskModel.h"

#include "L10n.h"
#include "optimize/OptimizeState.h"

OptimizeTaskModel::OptimizeTaskModel(const OptimizeState& state, QObject* parent)
    : StateListModel(parent), m_state(state) {
  connect(&state, &OptimizeState::optimizeTasksChanged, this, &OptimizeTaskModel::refresh);
  connect(&state, &OptimizeState::optimizeSelectedChanged, this, &OptimizeTaskModel::refresh);
  connect(&state, &OptimizeState::optimizeStatesChanged, this, &OptimizeTaskModel::refresh);
  connect(&state, &OptimizeState::optimizeRunningTitleChanged, this, &OptimizeTaskModel::refresh);
  refresh();
}

QStringList OptimizeTaskModel::currentKeys() const {
  QStringList keys;
  for (const OptimizeTask& t : m_state.listedTasks()) keys.push_back(t.title);
  return keys;
}

QVariant OptimizeTaskModel::data(const QModelIndex& index, int role) const {
  const QList<OptimizeTask> listed = m_state.listedTasks();
  if (!isRow(index) || index.row() >= listed.size()) return {};
  const OptimizeTask& t = listed.at(index.row());
  const OptimizeRunState run = m_state.optimizeStates().value(t.title);
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return t.title;
    case ActionRole: return static_cast<int>(t.action.kind);
    case SelectedRole: return m_state.optimizeSelected().contains(t.title);
    case RunStateRole: return static_cast<int>(run.kind);
    case MessageRole: return L10n::tMessage(run.message);
    case RunningRole: return m_state.optimizeRunningTitle() == t.title;
    case DetailRole: return t.detail;
    case SymbolRole: return t.symbol;
    case TintRole: return t.tint;
    case GroupRole: return t.group;
    case NeedsRootRole: return t.needsRoot;
    case RunnableRole: return m_state.isRunnable(t);
    default: return {};
  }
}

QHash<int, QByteArray> OptimizeTaskModel::roleNames() const {
  return {{TitleRole, "title"},       {ActionRole, "action"},   {SelectedRole, "selected"},
          {RunStateRole, "runState"}, {MessageRole, "message"}, {RunningRole, "running"},
          {DetailRole, "detail"},     {SymbolRole, "symbol"},   {TintRole, "tint"},
          {GroupRole, "group"},       {NeedsRootRole, "needsRoot"}, {RunnableRole, "runnable"}};
}
