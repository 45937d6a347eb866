// collatedOrder: the positions of a list of texts in the order people expect
// (locale-aware, letter case ignored), stable: equal texts keep their order.
// Sort keys are made once per text rather than collating on every comparison.
#ifndef VESK_APP_SOFTWARE_COLLATEDORDER_H_
#define VESK_APP_SOFTWARE_COLLATEDORDER_H_

#include <QCollator>
#include <QList>
#include <QString>
#include <algorithm>
#include <vector>

template <class T, class Text>
std::vector<qsizetype> collatedOrder(const QList<T>& list, Text text, bool ascending = true) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QCollatorSortKey> keys;
  keys.reserve(size_t(list.size()));
  // Some back ends (the C locale's) ignore the case setting in keys.
  for (const T& item : list) keys.push_back(collator.sortKey(text(item).toCaseFolded()));
  std::vector<qsizetype> order(size_t(list.size()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = qsizetype(i);
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
    const int c = keys[size_t(a)].compare(keys[size_t(b)]);
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

#endif  // VESK_APP_SOFTWARE_COLLATEDORDER_H_
