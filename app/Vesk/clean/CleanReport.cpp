#include "clean/CleanReport.h"

#include "L10n.h"
#include "platform/places.h"

CleanReport::CleanReport(const std::optional<TrashService::Summary>& trash,
                         const std::optional<PrivilegedExecutor::Summary>& privileged)
    : CleanReport(trash, privileged,
                  QString::fromStdString(vesk::platform::Places::system().trashFiles()) + QLatin1Char('/')) {}

CleanReport::CleanReport(const std::optional<TrashService::Summary>& trash,
                         const std::optional<PrivilegedExecutor::Summary>& privileged, const QString& trashPrefix) {
  if (trash) {
    for (const TrashService::Outcome& o : trash->outcomes) {
      // A Trash entry is removed for good, whatever became of it.
      const bool permanent = o.kind == OutcomeKind::deleted || o.path.startsWith(trashPrefix);
      std::optional<QString> to;
      if (!o.trashedTo.isEmpty()) to = o.trashedTo;
      m_rows.append({o.path, o.bytes, o.success, o.message, permanent, CleanOutcome::reasonOf(o.kind, o.error), to});
    }
  }
  if (privileged) {
    for (const PrivilegedExecutor::Outcome& o : privileged->outcomes) {
      m_rows.append({o.path, o.bytes, o.success, o.message, true, CleanOutcome::reasonOf(o.kind, 0), std::nullopt});
    }
  }
}

QList<CleanReport::Group> CleanReport::groups() const {
  QList<Group> out;
  for (CleanOutcomeReason reason : CleanOutcome::allReasons) {
    Group g{reason, {}};
    for (const Row& r : m_rows) {
      if (r.reason == reason) g.rows.append(r);
    }
    if (!g.rows.isEmpty()) out.append(std::move(g));
  }
  return out;
}

QString CleanReport::permanentBadge() {
  switch (L10n::effectiveLanguage()) {
    case L10n::Language::zhHans:
    case L10n::Language::zhHant:
      return QStringLiteral("永久");
    default:
      return QStringLiteral("Permanent");
  }
}
