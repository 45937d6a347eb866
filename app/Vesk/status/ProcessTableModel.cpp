/*
 * Serves a flat list of process rows to a view and updates it by comparing old and new rows at the
 * same position. setRows() first rewrites the shared positions, then adds or cuts the tail, so at
 * most one insert or remove is announced per call.
 */
#include "status/ProcessTableModel.h"

#include <algorithm>

int ProcessTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant ProcessTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ProcessTableRow& row = m_rows[index.row()];
  switch (role) {
    case PidRole: return row.pid;
    case NameRole: return row.name;
    case MemTextRole: return row.memText;
    case CpuTextRole: return row.cpuText;
    case CpuHotRole: return row.cpuHot;
    default: return {};
  }
}

QHash<int, QByteArray> ProcessTableModel::roleNames() const {
  return {{PidRole, "pid"}, {NameRole, "name"}, {MemTextRole, "memText"}, {CpuTextRole, "cpuText"}, {CpuHotRole, "cpuHot"}};
}

void ProcessTableModel::setRows(const QList<ProcessTableRow>& rows) {
  const int kept = static_cast<int>(std::min(m_rows.size(), rows.size()));
  for (int i = 0; i < kept; ++i) {
    const ProcessTableRow& was = m_rows[i];
    const ProcessTableRow& now = rows[i];
    QList<int> roles;
    if (was.pid != now.pid) roles << PidRole;
    if (was.name != now.name) roles << NameRole;
    if (was.memText != now.memText) roles << MemTextRole;
    if (was.cpuText != now.cpuText) roles << CpuTextRole;
    if (was.cpuHot != now.cpuHot) roles << CpuHotRole;
    if (roles.isEmpty()) continue;
    // Stored before dataChanged, because the view may read data() during the signal.
    m_rows[i] = now;
    emit dataChanged(index(i), index(i), roles);
  }
  if (rows.size() > m_rows.size()) {
    beginInsertRows({}, count(), static_cast<int>(rows.size()) - 1);
    // count() is still the old length here: going from 5 rows to 8 announces and appends rows 5 to
    // 7.
    m_rows.append(rows.mid(count()));
    endInsertRows();
    emit countChanged();
  } else if (rows.size() < m_rows.size()) {
    // The reverse case: going from 8 rows to 5 removes rows 5 to 7.
    beginRemoveRows({}, static_cast<int>(rows.size()), count() - 1);
    m_rows.resize(rows.size());
    endRemoveRows();
    emit countChanged();
  }
}
