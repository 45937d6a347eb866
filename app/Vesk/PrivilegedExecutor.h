// PrivilegedExecutor: the records of administrator deletions. The executor
// itself comes with the clean flow.
#ifndef VESK_APP_PRIVILEGEDEXECUTOR_H_
#define VESK_APP_PRIVILEGEDEXECUTOR_H_

#include <QList>
#include <QString>

#include "clean/OutcomeTotals.h"

namespace PrivilegedExecutor {

struct Outcome {
  QString path;
  quint64 bytes = 0;
  bool success = false;
  QString message;
};

// No equality: every assignment of a summary is news.
struct Summary {
  QList<Outcome> outcomes;
  bool cancelled = false;
  int deleted() const { return succeededCount(outcomes); }
  quint64 freedBytes() const { return succeededBytes(outcomes); }
};

}  // namespace PrivilegedExecutor

#endif  // VESK_APP_PRIVILEGEDEXECUTOR_H_
