// TrashService: the records of moving paths to the Trash. The moves
// themselves come with the clean flow.
#ifndef VESK_APP_TRASHSERVICE_H_
#define VESK_APP_TRASHSERVICE_H_

#include <QList>
#include <QString>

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
  int trashed() const {
    int n = 0;
    for (const auto& o : outcomes) n += o.success ? 1 : 0;
    return n;
  }
  quint64 freedBytes() const {
    quint64 sum = 0;
    for (const auto& o : outcomes) sum += o.success ? o.bytes : 0;
    return sum;
  }
};

}  // namespace TrashService

#endif  // VESK_APP_TRASHSERVICE_H_
