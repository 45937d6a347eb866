#include "clean/CleanOutcomeReason.h"

#include <cerrno>
#include <initializer_list>

namespace CleanOutcome {
namespace {

struct Line {
  std::initializer_list<const char*> keywords;
  CleanOutcomeReason reason;
};

// First line with a hit wins: a message naming both a missing file and a
// permission is about the missing file.
const Line kLines[] = {
    {{"不存在", "no such file"}, CleanOutcomeReason::missing},
    {{"权限", "permission", "operation not permitted"}, CleanOutcomeReason::permission},
    {{"保护", "白名单", "blocked", "protected", "拒绝"}, CleanOutcomeReason::m_protected},
    {{"运行中", "in use", "busy"}, CleanOutcomeReason::running},
    {{"失败", "error"}, CleanOutcomeReason::failed},
};

}  // namespace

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

std::optional<CleanOutcomeReason> fromRawValue(const QString& raw) {
  for (CleanOutcomeReason r : allReasons) {
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

bool isSuccess(CleanOutcomeReason reason) {
  return reason == CleanOutcomeReason::trashed || reason == CleanOutcomeReason::deletedPermanently;
}

CleanOutcomeReason classify(bool success, bool permanent, const QString& message) {
  if (success) return permanent ? CleanOutcomeReason::deletedPermanently : CleanOutcomeReason::trashed;
  const QString lower = message.toLower();
  for (const Line& line : kLines) {
    for (const char* k : line.keywords) {
      if (lower.contains(QString::fromUtf8(k))) return line.reason;
    }
  }
  return CleanOutcomeReason::unknown;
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
  if (error == EBUSY || error == ETXTBSY) return CleanOutcomeReason::running;
  return error != 0 ? CleanOutcomeReason::failed : CleanOutcomeReason::unknown;
}

}  // namespace CleanOutcome
