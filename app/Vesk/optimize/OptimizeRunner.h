// OptimizeRunner: carries out one optimize task and reduces what happened
// to a pass/fail flag and one short line.
//
// The catalogue keeps each row's macOS command as written; here each command
// row runs its Linux form, tools named without a folder (PATH decides).
// A row without a Linux form is not offered: it is not selectable and fails
// with kNotOffered if run anyway. Before anything starts, a form's needs are
// checked (a tool on PATH, a running daemon, an active unit, a folder): a
// missing one fails with "未检测到 " + its name, no process started, no
// password asked. The exit status decides every result.
//
// Plain commands run through the one process runner in their own process
// group ("/bin/sh" "-c", standard error joined to standard output); a task
// ends when its shell exits, and the time-out kills the whole group.
// Administrator forms go through the privileged executor. Trash tasks re-test
// each listed path, ask the engine, and move through the Trash service.
//
// run() blocks (child processes, the password prompt, the engine, the file
// system): call it off the GUI thread. No state of its own.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZERUNNER_H_
#define VESK_APP_OPTIMIZE_OPTIMIZERUNNER_H_

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "optimize/OptimizeTask.h"

namespace vesk::platform {
class ProcessRunner;
}

namespace OptimizeRunner {

inline constexpr const char* kNotOffered = "本系统不提供此项维护";
inline constexpr const char* kTimedOut = "超时，已停止";

struct Result {
  bool ok = false;
  QString message;
  bool operator==(const Result&) const = default;
};

struct Services {
  // Plain commands and the needs probes that ask a tool (systemctl).
  vesk::platform::ProcessRunner* runner = nullptr;  // null: the system runner
  // The administrator shell: (ok, output) as the privileged executor gives.
  std::function<Result(const QString& script)> elevate;  // empty: the executor
  // Whether a process of that name runs; empty: a look through /proc.
  std::function<bool(const std::string& name)> processRunning;
  // Per plain command; the group is killed when it passes.
  std::chrono::milliseconds timeout{600000};
};

// A command row's Linux form.
struct LinuxForm {
  QString script;
  bool root = false;
  // Not a command: the thumbnail cache's folders, listed when the task
  // runs, go to the Trash through the Trash service.
  bool trashFolders = false;
};

// Whether the task can be run here: a Trash task when one of the folders
// its list comes from exists, a command row when it has a Linux form and
// the software that form acts on is installed (IBus or Fcitx, Tracker,
// run-parts with a cron folder), a manual task never. The page lists only
// these.
bool offered(const OptimizeTask& task);

// The Linux form of a command row, its needs checked; a failed check gives
// the failure message instead.
std::variant<LinuxForm, Result> prepare(const OptimizeTask& task, const Services& services);

Result run(const OptimizeTask& task, const Services& services = {});

Result runUnprivileged(const QString& script, const Services& services = {});
Result trash(const OptimizeAction& action);
QString shortSummary(const QString& output);

}  // namespace OptimizeRunner

#endif  // VESK_APP_OPTIMIZE_OPTIMIZERUNNER_H_
