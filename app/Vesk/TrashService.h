// TrashService: the records of moving paths to the Trash. The moves
// themselves come with the clean flow.
#ifndef VESK_APP_TRASHSERVICE_H_
#define VESK_APP_TRASHSERVICE_H_

#include <QList>
#include <QString>

#include "OutcomeTotals.h"

namespace TrashService {

struct Outcome {
  QString path;
  quint64 bytes = 0;
  bool success = false;
  QString message;
  QString trashedTo;
};

// No equality: every assignment of a summary is news.
struct Summary {
  QList<Outcome> outcomes;
  int trashed() const { return succeededCount(outcomes); }
  quint64 freedBytes() const { return succeededBytes(outcomes); }
};

}  // namespace TrashService

#endif  // VESK_APP_TRASHSERVICE_H_
