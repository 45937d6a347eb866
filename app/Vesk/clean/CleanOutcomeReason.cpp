/*
 * Sorts the outcome of a file action under the reason a report shows it by, and turns reasons into
 * text and back. In reasonOf() the kind decides wherever it can, and the error number is read just
 * for what remains. fromRawValue() searches by means of rawValue(), so both directions share one
 * table.
 */
#include "clean/CleanOutcomeReason.h"

#include <cerrno>

namespace CleanOutcome {

QString rawValue(CleanOutcomeReason reason) {
  switch (reason) {
    case CleanOutcomeReason::trashed: return QStringLiteral("trashed");
    case CleanOutcomeReason::deletedPermanently: return QStringLiteral("deletedPermanently");
    case CleanOutcomeReason::missing: return QStringLiteral("missing");
    case CleanOutcomeReason::permission: return QStringLiteral("permission");
    case CleanOutcomeReason::m_protected: return QStringLiteral("protected");
    case CleanOutcomeReason::running: return QStringLiteral("running");
    case CleanOutcomeReason::failed: return QStringLiteral("failed");
    case CleanOutcomeReason::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

// Text that matches no reason exactly gives nullopt, whereas "unknown" gives the reason of that
// name.
std::optional<CleanOutcomeReason> fromRawValue(const QString& raw) {
  for (CleanOutcomeReason r : allReasons) {
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

bool isSuccess(CleanOutcomeReason reason) {
  return reason == CleanOutcomeReason::trashed || reason == CleanOutcomeReason::deletedPermanently;
}

CleanOutcomeReason reasonOf(OutcomeKind kind, int error) {
  switch (kind) {
    case OutcomeKind::moved: return CleanOutcomeReason::trashed;
    case OutcomeKind::deleted: return CleanOutcomeReason::deletedPermanently;
    case OutcomeKind::vanished: return CleanOutcomeReason::missing;
    case OutcomeKind::permission: return CleanOutcomeReason::permission;
    case OutcomeKind::refused: return CleanOutcomeReason::m_protected;
    // Not what was listed: neither missing nor refused by a rule.
    case OutcomeKind::replaced: return CleanOutcomeReason::unknown;
    case OutcomeKind::failed:
    case OutcomeKind::done: break;  // a file action never reports done
  }
  // A busy file or a program being executed counts as running. For the kind `failed`, EBUSY thus
  // gives running, EIO gives failed, and 0, which names no error, gives unknown.
  if (error == EBUSY || error == ETXTBSY) return CleanOutcomeReason::running;
  return error != 0 ? CleanOutcomeReason::failed : CleanOutcomeReason::unknown;
}

}  // namespace CleanOutcome
