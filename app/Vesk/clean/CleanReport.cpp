/*
 * Both outcome lists become one row list, Trash rows first, and every count, sum and group is
 * worked out from it on each call.
 */
#include "clean/CleanReport.h"

#include "L10n.h"

// The prefix is matched as plain text, so its closing slash matters: "/a/T/" does not match
// "/a/T2/x".
CleanReport::CleanReport(const std::optional<CleanOutcomes>& trash, const std::optional<CleanOutcomes>& privileged,
                         const QString& trashPrefix) {
  if (trash) {
    for (const Outcome& o : trash->outcomes) {
      // A Trash entry is removed for good, whatever became of it.
      const bool permanent = o.kind == OutcomeKind::deleted || o.path.startsWith(trashPrefix);
      m_rows.append({o, permanent, CleanOutcome::reasonOf(o.kind, o.error)});
    }
  }
  if (privileged) {
    for (const Outcome& o : privileged->outcomes) m_rows.append({o, true, CleanOutcome::reasonOf(o.kind, o.error)});
  }
}

// Counts every row that succeeded, permanent and administrator rows included.
int CleanReport::trashedCount() const {
  int n = 0;
  for (const Row& r : m_rows) n += r.outcome.succeeded() ? 1 : 0;
  return n;
}

quint64 CleanReport::freedBytes() const {
  quint64 sum = 0;
  for (const Row& r : m_rows) sum += r.outcome.succeeded() ? r.outcome.bytes : 0;
  return sum;
}

QList<CleanReport::Group> CleanReport::groups() const {
  QList<Group> out;
  // One pass per reason; rows whose reason is not in allReasons would appear in no group.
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
    // Both Chinese scripts write this word alike.
    case L10n::Language::zhHans:
    case L10n::Language::zhHant:
      return QStringLiteral("永久");
    default:
      return QStringLiteral("Permanent");
  }
}
