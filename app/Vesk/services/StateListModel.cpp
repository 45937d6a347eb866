/*
 * Row counts come from the remembered keys, not the live state, so they change only inside a
 * reset.
 */
#include "services/StateListModel.h"

int StateListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

bool StateListModel::isRow(const QModelIndex& index) const {
  return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
         index.row() < count();
}

void StateListModel::refresh() {
  QStringList keys = currentKeys();
  if (keys == m_keys) {
    // With no rows, index(0) would be invalid, so nothing is announced.
    if (!m_keys.isEmpty()) emit dataChanged(index(0), index(count() - 1));
    return;
  }
  // Taken before the keys are replaced, since count() reads m_keys.
  const int before = count();
  beginResetModel();
  m_keys = std::move(keys);
  endResetModel();
  if (count() != before) emit countChanged();
}
