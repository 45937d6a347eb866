/*
 * Lets a source model's first rows through a filter a few at a time. A new source or a reset puts
 * m_built back to kFirstBatch, and the timer then calls grow() until wanted() rows are let
 * through.
 */
#include "clean/CleanShownItems.h"

#include <algorithm>

#include "clean/CleanItemModel.h"

CleanShownItems::CleanShownItems(QObject* parent) : QSortFilterProxyModel(parent) {
  m_timer.setInterval(kFrameMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { grow(m_built + kBatch); });
}

void CleanShownItems::setSourceModel(QAbstractItemModel* source) {
  for (const QMetaObject::Connection& c : m_sourceConnections) disconnect(c);
  m_sourceConnections.clear();
  m_timer.stop();
  // Before the base class connects: the row limit and the category must be
  // set before it filters the new rows, and the category announced only
  // after it has.
  if (source != nullptr) {
    m_sourceConnections.append(connect(source, &QAbstractItemModel::modelReset, this, [this] {
      const auto* items = qobject_cast<const CleanItemModel*>(sourceModel());
      m_nextCategoryId = items ? items->categoryId() : QString();
      m_built = kFirstBatch;
    }));
  }
  m_built = kFirstBatch;
  QSortFilterProxyModel::setSourceModel(source);
  if (source != nullptr) {
    // Qt calls slots in the order they were connected, so by now the base class has taken in the
    // new rows.
    m_sourceConnections.append(connect(source, &QAbstractItemModel::modelReset, this, [this] {
      if (m_nextCategoryId != m_categoryId) {
        m_categoryId = m_nextCategoryId;
        emit categoryIdChanged();
      }
      if (wanted() > m_built) m_timer.start();
    }));
  }
  const auto* items = qobject_cast<const CleanItemModel*>(source);
  const QString id = items ? items->categoryId() : QString();
  if (id != m_categoryId) {
    m_categoryId = id;
    emit categoryIdChanged();
  }
  if (wanted() > m_built) m_timer.start();
}

int CleanShownItems::wanted() const {
  // A source of 120 rows wants 50, one of 3 wants 3 and never starts the timer.
  return sourceModel() ? std::min(sourceModel()->rowCount(), kLimit) : 0;
}

void CleanShownItems::finish() { grow(kLimit); }

void CleanShownItems::grow(int to) {
  const int target = std::min(to, kLimit);
  // m_built only rises here: 4, 10, 16 and so on to 46, then 50, as 52 is capped. The filter reads
  // it, so the proxy must be told to filter again.
  if (target > m_built) {
    m_built = target;
    invalidateRowsFilter();
  }
  if (m_built >= wanted()) m_timer.stop();
}
