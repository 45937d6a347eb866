// CleanReport: the rows of one clean run, merged from the Trash outcomes and
// the administrator outcomes, each with its reason; grouped for the report
// sheet and the clean self-test.
#ifndef VESK_APP_CLEAN_CLEANREPORT_H_
#define VESK_APP_CLEAN_CLEANREPORT_H_

#include <QList>
#include <QString>
#include <optional>

#include "services/PrivilegedExecutor.h"
#include "clean/CleanOutcomeReason.h"
#include "services/TrashService.h"

class CleanReport {
 public:
  struct Row {
    QString path;
    quint64 bytes = 0;
    bool success = false;
    QString message;
    bool permanent = false;  // deleted (or meant to be deleted) for good, not moved to the Trash
    CleanOutcomeReason reason = CleanOutcomeReason::unknown;
    std::optional<QString> trashedTo;  // Trash outcomes only
    QString id() const { return path + QLatin1Char('|') + message; }
    bool operator==(const Row&) const = default;
  };
  struct Group {
    CleanOutcomeReason reason;
    QList<Row> rows;
    QString id() const { return CleanOutcome::rawValue(reason); }
  };

  // An absent summary adds nothing. A Trash row is permanent when its path
  // lies in the user's Trash folder, or its message says "永久" or "管理员";
  // every administrator row is permanent.
  CleanReport(const std::optional<TrashService::Summary>& trash,
              const std::optional<PrivilegedExecutor::Summary>& privileged);
  // The same with the Trash folder given (a path ending in "/").
  CleanReport(const std::optional<TrashService::Summary>& trash,
              const std::optional<PrivilegedExecutor::Summary>& privileged, const QString& trashPrefix);

  const QList<Row>& rows() const { return m_rows; }
  // One group per reason that has rows, in the reasons' order; rows keep
  // their order.
  QList<Group> groups() const;
  int trashedCount() const { return succeededCount(m_rows); }
  quint64 freedBytes() const { return succeededBytes(m_rows); }

  // The badge beside a permanent row. The shared text "永久" reads "Lifetime"
  // in English (the lifetime counters); this one means "deleted for good".
  static QString permanentBadge();

 private:
  QList<Row> m_rows;
};

#endif  // VESK_APP_CLEAN_CLEANREPORT_H_
