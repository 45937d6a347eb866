// OptimizeTask: one maintenance task of the catalogue, the action it carries
// and its run state. UI-free: the catalogue, the runner and a report mode
// use these records without a window.
#ifndef VESK_APP_OPTIMIZE_OPTIMIZETASK_H_
#define VESK_APP_OPTIMIZE_OPTIMIZETASK_H_

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <string>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"

// A path a Trash task listed: its raw bytes and its identity at listing time
// (only that very file is ever moved).
struct ListedPath {
  std::string path;
  Identity identity;
  bool operator==(const ListedPath&) const = default;
};

// What running a task does. A Trash list is frozen when the catalogue is
// built; `recheck` says how each listed path is tested again just before it
// is moved (a file repaired since then stays where it is).
struct OptimizeAction {
  enum Kind { command, trash, manual };
  enum class Recheck { none, stillUnparsable, stillStale, stillDangling };

  Kind kind = manual;
  QString script;      // command: the shell text
  bool root = false;   // command: needs administrator rights
  // command: the script is already this system's own and runs as written
  // (the catalogue's rows are not: each runs its Linux form).
  bool native = false;
  std::vector<ListedPath> listed;  // trash: what was listed, as it was listed
  QStringList paths;               // trash: the same paths as text, to show
  // trash: the folders the list was read from; a task none of whose
  // folders exists here is not offered (its list could never hold anything).
  QStringList sources;
  Recheck recheck = Recheck::none;
  qint64 staleBefore = 0;  // stillStale: the cut-off, seconds since 1970

  OptimizeAction() = default;
  // Lets a kind stand for an action with no payload.
  OptimizeAction(Kind k) : kind(k) {}  // NOLINT(google-explicit-constructor)

  static OptimizeAction shell(QString text, bool asRoot) {
    OptimizeAction a(command);
    a.script = std::move(text);
    a.root = asRoot;
    return a;
  }
  static OptimizeAction nativeShell(QString text, bool asRoot) {
    OptimizeAction a = shell(std::move(text), asRoot);
    a.native = true;
    return a;
  }
  static OptimizeAction toTrash(std::vector<ListedPath> list, Recheck how, qint64 cutoff = 0, QStringList from = {}) {
    OptimizeAction a(trash);
    for (const ListedPath& p : list) a.paths.push_back(QString::fromStdString(p.path));
    a.listed = std::move(list);
    a.sources = std::move(from);
    a.recheck = how;
    a.staleBefore = cutoff;
    return a;
  }
};

// No equality: every assignment of the task list is news.
struct OptimizeTask {
  QString title;  // unique; key of the selection and of the run states
  OptimizeAction action;
  QString detail;
  QString symbol;
  QColor tint;
  QString group;
  bool needsRoot = false;
  QUuid id;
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

#endif  // VESK_APP_OPTIMIZE_OPTIMIZETASK_H_
