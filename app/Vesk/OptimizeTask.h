// OptimizeTask: one maintenance task and its run state. The catalogue and
// the runner come with the optimize feature.
#ifndef VESK_APP_OPTIMIZETASK_H_
#define VESK_APP_OPTIMIZETASK_H_

#include <QString>

enum class OptimizeAction { command, trash, manual };

// No equality: every assignment of the task list is news.
struct OptimizeTask {
  QString title;  // key of the selection and of the run states
  OptimizeAction action = OptimizeAction::command;
};

struct OptimizeRunState {
  enum class Kind { idle, running, success, failure };
  Kind kind = Kind::idle;
  QString message;  // only for success and failure

  static OptimizeRunState success(QString m) { return {Kind::success, std::move(m)}; }
  static OptimizeRunState failure(QString m) { return {Kind::failure, std::move(m)}; }
  // Same case, and for success and failure the same message.
  bool operator==(const OptimizeRunState& o) const {
    if (kind != o.kind) return false;
    return (kind != Kind::success && kind != Kind::failure) || message == o.message;
  }
};

#endif  // VESK_APP_OPTIMIZETASK_H_
