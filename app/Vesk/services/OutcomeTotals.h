// Totals over a run's outcome records (any record with `success` and
// `bytes`): how many succeeded and how many bytes those freed.
#ifndef VESK_APP_OUTCOMETOTALS_H_
#define VESK_APP_OUTCOMETOTALS_H_

#include <QtGlobal>

template <typename Outcomes>
int succeededCount(const Outcomes& outcomes) {
  int n = 0;
  for (const auto& o : outcomes) n += o.success ? 1 : 0;
  return n;
}

template <typename Outcomes>
quint64 succeededBytes(const Outcomes& outcomes) {
  quint64 sum = 0;
  for (const auto& o : outcomes) sum += o.success ? o.bytes : 0;
  return sum;
}

#endif  // VESK_APP_OUTCOMETOTALS_H_
