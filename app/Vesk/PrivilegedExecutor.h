// PrivilegedExecutor: the records of administrator deletions. The executor
// itself comes with the clean flow.
#ifndef VESK_APP_PRIVILEGEDEXECUTOR_H_
#define VESK_APP_PRIVILEGEDEXECUTOR_H_

#include <QList>
#include <QString>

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
  int deleted() const {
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

}  // namespace PrivilegedExecutor

#endif  // VESK_APP_PRIVILEGEDEXECUTOR_H_
