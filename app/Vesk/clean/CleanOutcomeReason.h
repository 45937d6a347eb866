// CleanOutcomeReason: why a path of a clean run ended as it did, read from
// the outcome's kind (reasonOf); its message plays no part.
// The order of the cases is the order of the report's groups.
#ifndef VESK_APP_CLEAN_CLEANOUTCOMEREASON_H_
#define VESK_APP_CLEAN_CLEANOUTCOMEREASON_H_

#include <QString>
#include <array>
#include <optional>

#include "services/Outcome.h"

enum class CleanOutcomeReason { trashed, deletedPermanently, missing, permission, m_protected, running, failed, unknown };

namespace CleanOutcome {

inline constexpr std::array<CleanOutcomeReason, 8> allReasons{
    CleanOutcomeReason::trashed, CleanOutcomeReason::deletedPermanently, CleanOutcomeReason::missing,
    CleanOutcomeReason::permission, CleanOutcomeReason::m_protected, CleanOutcomeReason::running,
    CleanOutcomeReason::failed, CleanOutcomeReason::unknown};

// "trashed", "deletedPermanently", "missing", "permission", "protected", ...
QString rawValue(CleanOutcomeReason reason);
std::optional<CleanOutcomeReason> fromRawValue(const QString& raw);
bool isSuccess(CleanOutcomeReason reason);

// The reason of an outcome record, read from its kind (and, for an other
// failure, its error number): what the report groups by. The message plays
// no part.
CleanOutcomeReason reasonOf(OutcomeKind kind, int error);

}  // namespace CleanOutcome

#endif  // VESK_APP_CLEAN_CLEANOUTCOMEREASON_H_
