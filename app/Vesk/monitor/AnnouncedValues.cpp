/*
 * Collects the current values of the properties that a signal notifies, inherited ones included,
 * and compares them with the list stored at the last announcement; a signal without a stored list
 * counts as changed.
 */
#include "monitor/AnnouncedValues.h"

#include <QMetaProperty>

bool AnnouncedValues::changed(const QObject* owner, int signalIndex) {
  const QMetaObject* meta = owner->metaObject();
  QVariantList values;
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.notifySignalIndex() == signalIndex) values.append(property.read(owner));
  }
  // A signal that no property names yields an empty list, so it passes once and then waits for
  // forget().
  const auto last = m_last.constFind(signalIndex);
  if (last != m_last.cend() && *last == values) return false;
  m_last.insert(signalIndex, values);
  return true;
}
