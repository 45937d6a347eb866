/*
 * Serves short lists to views through a function of row and role, so the model keeps a count and
 * that function rather than the rows themselves. The filter on top passes the top-level rows its
 * predicate accepts, or all of them while no predicate is set.
 */
#include "software/SoftwareRows.h"

SoftwareRows::SoftwareRows(QHash<int, QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

void SoftwareRows::show(int count, Cell cell) {
  if (count == m_count) {
    m_cell = std::move(cell);
    // An empty list that stays empty has no last row to name, so it announces nothing.
    if (count > 0) emit dataChanged(index(0), index(count - 1));
    return;
  }
  beginResetModel();
  m_count = count;
  m_cell = std::move(cell);
  endResetModel();
  emit countChanged();
}

int SoftwareRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

QVariant SoftwareRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_count || !m_cell || !m_roles.contains(role)) return {};
  return m_cell(index.row(), role);
}

SoftwareRowFilter::SoftwareRowFilter(SoftwareRows& source, QObject* parent) : QSortFilterProxyModel(parent) {
  setSourceModel(&source);
  setDynamicSortFilter(true);
  // Filtering shows up as inserted or removed rows and a source reset as a reset, so the count
  // follows all three.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(this, signal, this, &SoftwareRowFilter::countChanged);
  }
  connect(this, &QAbstractItemModel::modelReset, this, &SoftwareRowFilter::countChanged);
}

void SoftwareRowFilter::setAccept(Accept accept) {
  m_accept = std::move(accept);
  refilter();
}

void SoftwareRowFilter::refilter() {
  invalidateFilter();
  emit countChanged();
}

bool SoftwareRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  return !sourceParent.isValid() && (!m_accept || m_accept(sourceRow));
}
