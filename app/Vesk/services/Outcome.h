// Outcome: what one file action did to one path.
//
// The one record of what an action did, for every feature. Decisions (an
// administrator retry, an uninstall's result, an optimize task's result, a
// report's groups, a scan's count of unreadable items) read `kind`, `error`
// and `reason`; `message` is for people only and is never parsed. Success is
// derived from the kind, never stored beside it.
#ifndef VESK_APP_SERVICES_OUTCOME_H_
#define VESK_APP_SERVICES_OUTCOME_H_

#include <QString>
#include <QtGlobal>
#include <cerrno>

enum class OutcomeKind {
  moved,       // moved to the Trash
  deleted,     // removed for good
  refused,     // a safety re-check refused it; nothing was touched
  vanished,    // it was gone when its turn came
  replaced,    // the path names another file than the one listed
  permission,  // the system refused access (EACCES, EPERM)
  failed,      // any other failure; `error` holds the system's number when there is one
  done,        // carried out, with nothing moved or deleted (a switch set, a package upgraded)
};

struct Outcome {
  QString path;
  quint64 bytes = 0;
  OutcomeKind kind = OutcomeKind::failed;
  int error = 0;        // errno of a failure, 0 when none applies
  QString reason;       // a stable code for machines (the engine's reason code, ...); never shown
  QString message;      // for people, in the interface language
  QString destination;  // where it went (the Trash's entry), empty when nowhere

  bool succeeded() const {
    return kind == OutcomeKind::moved || kind == OutcomeKind::deleted || kind == OutcomeKind::done;
  }
};

// The kind of a failure with system error number `error`.
inline OutcomeKind kindOfError(int error) {
  switch (error) {
    case ENOENT: return OutcomeKind::vanished;
    case EACCES:
    case EPERM: return OutcomeKind::permission;
    default: return OutcomeKind::failed;
  }
}

#endif  // VESK_APP_SERVICES_OUTCOME_H_
