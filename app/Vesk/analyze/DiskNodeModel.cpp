/*
 * Presents the children of the analyzer's current node as list rows. Each change of that node
 * triggers a refresh, which the constructor also runs once for the starting state. Keys and row
 * data both come straight from the state's child list, with no copy kept here, so row n is child
 * n.
 */
#include "analyze/DiskNodeModel.h"

#include <algorithm>

#include "analyze/AnalyzeState.h"

DiskNodeModel::DiskNodeModel(const AnalyzeState& state, QObject* parent) : StateListModel(parent), m_state(state) {
  connect(&state, &AnalyzeState::diskCurrentChanged, this, &DiskNodeModel::refresh);
  refresh();
}

QStringList DiskNodeModel::currentKeys() const {
  QStringList keys;
  if (const auto& current = m_state.diskCurrent()) {
    for (const DiskNode& child : current->children) keys.push_back(child.key());
  }
  return keys;
}

QVariant DiskNodeModel::data(const QModelIndex& index, int role) const {
  const auto& current = m_state.diskCurrent();
  // The last test covers a row the model still counts when the state's child list has already
  // become shorter.
  if (!isRow(index) || !current || static_cast<size_t>(index.row()) >= current->children.size()) return {};
  const DiskNode& node = current->children[static_cast<size_t>(index.row())];
  switch (role) {
    case PathRole: return node.key();
    case Qt::DisplayRole:
    case NameRole: return node.name;
    case IsDirRole: return node.isDir;
    case SizeRole: return QVariant::fromValue(node.size);
    case MeasuredRole: return node.measured;
    case PartialRole: return node.partial;
    case ShareRole:
      // A child still being measured may briefly be larger than the parent's
      // last total.
      return current->size == 0 ? 0.0 : std::min(1.0, static_cast<double>(node.size) / static_cast<double>(current->size));
    default: return {};
  }
}

QHash<int, QByteArray> DiskNodeModel::roleNames() const {
  return {{PathRole, "path"},         {NameRole, "name"},       {IsDirRole, "isDir"}, {SizeRole, "size"},
          {MeasuredRole, "measured"}, {PartialRole, "partial"}, {ShareRole, "share"}};
}
