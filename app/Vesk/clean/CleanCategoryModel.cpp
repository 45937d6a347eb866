#include "clean/CleanCategoryModel.h"

#include "clean/CleanState.h"

CleanCategoryModel::CleanCategoryModel(const CleanState& state, QObject* parent)
    : StateListModel(parent), m_state(state) {
  // The cache goes first, so the refresh below reads fresh states.
  const auto forget = [this] { m_boxes.clear(); };
  connect(&state, &CleanState::categoriesChanged, this, forget);
  connect(&state, &CleanState::cacheHoldersChanged, this, forget);
  connect(&state, &CleanState::cacheHoldersChanged, this, &CleanCategoryModel::refresh);
  connect(&state, &CleanState::categoriesChanged, this, &CleanCategoryModel::refresh);
  connect(&state, &CleanState::expandedCategoryChanged, this, &CleanCategoryModel::refresh);
  refresh();
}

QStringList CleanCategoryModel::currentKeys() const {
  QStringList keys;
  for (const CleanState::CleanCategory& c : m_state.categories()) keys.push_back(c.id);
  return keys;
}

QVariant CleanCategoryModel::data(const QModelIndex& index, int role) const {
  if (!isRow(index) || index.row() >= m_state.categories().size()) return {};
  const CleanState::CleanCategory& c = m_state.categories().at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return c.title;
    case IdRole: return c.id;
    case SubtitleRole: return c.subtitle;
    case SymbolRole: return c.symbol;
    case TintRole: return c.tint;
    case NoteRole: return c.note ? QVariant(*c.note) : QVariant();
    case DisplayOnlyRole: return c.displayOnly;
    case ItemCountRole: return static_cast<qint64>(c.items.size());
    case BytesRole: {
      quint64 sum = 0;
      for (const ScanItem& item : c.items) sum += item.bytes;
      return QVariant::fromValue(sum);
    }
    case SelectedBytesRole: return QVariant::fromValue(c.selectedBytes());
    case SelectedCountRole: return static_cast<qint64>(c.selectedPaths.size());
    case ExpandedRole: return m_state.expandedCategory() == c.id;
    case SelectionStateRole: return selectionState(c.id, c.items, c.selectedPaths);
    default: return {};
  }
}

QHash<int, QByteArray> CleanCategoryModel::roleNames() const {
  return {{IdRole, "categoryId"},         {TitleRole, "title"},
          {SubtitleRole, "subtitle"},     {SymbolRole, "symbol"},
          {TintRole, "tint"},             {NoteRole, "note"},
          {DisplayOnlyRole, "displayOnly"}, {ItemCountRole, "itemCount"},
          {BytesRole, "bytes"},           {SelectedBytesRole, "selectedBytes"},
          {SelectedCountRole, "selectedCount"}, {ExpandedRole, "expanded"},
          {SelectionStateRole, "selectionState"}};
}

QString CleanCategoryModel::selectionState(const QString& id, const QList<ScanItem>& items,
                                           const QSet<QString>& selected) const {
  const auto hit = m_boxes.constFind(id);
  if (hit != m_boxes.constEnd()) return *hit;
  qsizetype unlocked = 0;
  qsizetype picked = 0;
  for (const ScanItem& item : items) {
    const QString path = QString::fromStdString(item.path);
    if (m_state.cacheItemInUse(path)) continue;
    ++unlocked;
    if (selected.contains(path)) ++picked;
  }
  QString box = QStringLiteral("none");
  if (unlocked > 0 && picked == unlocked) {
    box = QStringLiteral("all");
  } else if (picked > 0) {
    box = QStringLiteral("partial");
  }
  m_boxes.insert(id, box);
  return box;
}
