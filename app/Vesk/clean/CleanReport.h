// CleanReport: the rows of one clean run, merged from the Trash outcomes and
// the administrator outcomes, each with its reason; grouped for the report
// sheet and the clean self-test.
#ifndef VESK_APP_CLEAN_CLEANREPORT_H_
#define VESK_APP_CLEAN_CLEANREPORT_H_

#include <QList>
#include <QString>
#include <optional>

#include "clean/CleanOutcomeReason.h"
#include "clean/CleanRun.h"
#include "services/Outcome.h"

class CleanReport {
 public:
  struct Row {
    Outcome outcome;
    bool permanent = false;  // deleted (or meant to be deleted) for good, not moved to the Trash
    CleanOutcomeReason reason = CleanOutcomeReason::unknown;
    QString id() const { return outcome.path + QLatin1Char('|') + outcome.message; }
  };
  struct Group {
    CleanOutcomeReason reason;
    QList<Row> rows;
    QString id() const { return CleanOutcome::rawValue(reason); }
  };

  // An absent summary adds nothing. A Trash row is permanent when it was
  // deleted for good (its kind) or its path lies in the user's Trash folder;
  // every administrator row is permanent.
  // `trashPrefix`: the user's Trash folder, a path ending in "/".
  CleanReport(const std::optional<CleanOutcomes>& trash, const std::optional<CleanOutcomes>& privileged,
              const QString& trashPrefix);

  const QList<Row>& rows() const { return m_rows; }
  // One group per reason that has rows, in the reasons' order; rows keep
  // their order.
  QList<Group> groups() const;
  int trashedCount() const;
  quint64 freedBytes() const;

  // The badge beside a permanent row. The shared text "永久" reads "Lifetime"
  // in English (the lifetime counters); this one means "deleted for good".
  static QString permanentBadge();

 private:
  QList<Row> m_rows;
};

#endif  // VESK_APP_CLEAN_CLEANREPORT_H_
