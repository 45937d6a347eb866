// OptimizeTaskModel (AppState.optimize.taskModel): one row per listed task
// of the catalogue, in its order, with its selection, its run state and whether it
// is the one running now, and the task's texts, icon and tint. Follows OptimizeState's tasks, selection, states
// and running title.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZETASKMODEL_H_
#define VESK_APP_OPTIMIZE_OPTIMIZETASKMODEL_H_

#include <QtQml/qqmlregistration.h>

#include "optimize/OptimizeTask.h"
#include "services/StateListModel.h"

class OptimizeState;

class OptimizeTaskModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.optimize.taskModel")

 public:
  enum Role {
    TitleRole = Qt::UserRole + 1,
    ActionRole,  // Action, as its number
    SelectedRole,
    RunStateRole,  // RunState, as its number
    MessageRole,   // of a success or failure
    RunningRole,
    DetailRole,
    SymbolRole,
    TintRole,
    GroupRole,
    NeedsRootRole,
    RunnableRole,  // selectable and runnable on this system
  };
  Q_ENUM(Role)

  // The task's action and run state as the views compare them
  // (OptimizeTaskModel.Manual, OptimizeTaskModel.Running); the numbers are
  // those of OptimizeAction::Kind and OptimizeRunState::Kind.
  enum class Action {
    Command = OptimizeAction::command,
    Trash = OptimizeAction::trash,
    Manual = OptimizeAction::manual,
  };
  Q_ENUM(Action)
  enum class RunState {
    Idle = static_cast<int>(OptimizeRunState::Kind::idle),
    Running = static_cast<int>(OptimizeRunState::Kind::running),
    Success = static_cast<int>(OptimizeRunState::Kind::success),
    Failure = static_cast<int>(OptimizeRunState::Kind::failure),
  };
  Q_ENUM(RunState)

  OptimizeTaskModel(const OptimizeState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  const OptimizeState& m_state;
};

#endif  // VESK_APP_OPTIMIZE_OPTIMIZETASKMODEL_H_
