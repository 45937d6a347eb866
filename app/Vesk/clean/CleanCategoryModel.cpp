/*
 * Serves the clean categories as list rows, reading each cell from CleanState when a view asks and
 * keeping no copy of the figures. CleanState's signals decide how much the views re-read: a change
 * of selection or expansion announces a few roles over existing rows, while other changes go
 * through refresh(). The narrow route is valid only while the model's rows still match the state's
 * categories, so the handlers check that first.
 */
#include "clean/CleanCategoryModel.h"

#include "clean/CleanState.h"

CleanCategoryModel::CleanCategoryModel(const CleanState& state, QObject* parent)
    : StateListModel(parent), m_state(state) {
  connect(&state, &CleanState::cacheHoldersChanged, this, &CleanCategoryModel::refresh);
  // A change of selections alone moves three figures of the rows it touches;
  // the views re-read those and nothing else.
  connect(&state, &CleanState::categoriesChanged, this, [this] {
    // No value means more than selections changed, a value of 0 or above names the one row
    // touched, and a negative one stands for all rows. With five rows, 2 announces row 2 alone and
    // -1 announces rows 0 to 4.
    const std::optional<qsizetype> only = m_state.selection()->selectionOnlyChange();
    if (!only || count() != m_state.categories().size()) return refresh();
    // Without rows the last index would be -1, which names no row.
    if (count() == 0) return;
    const int first = *only >= 0 ? static_cast<int>(*only) : 0;
    const int last = *only >= 0 ? static_cast<int>(*only) : count() - 1;
    if (first >= count()) return refresh();
    emit dataChanged(index(first), index(last), {SelectedBytesRole, SelectedCountRole, SelectionStateRole});
  });
  // Opening a category changes no row but the two it opens and closes: the
  // rows keep their other figures rather than reading them all again.
  connect(&state, &CleanState::expandedCategoryChanged, this, [this] {
    // The signal brings no previous category here, so the row that closes is unknown and the role
    // is announced for the whole range.
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {ExpandedRole});
  });
  // The signals report only later changes; the categories already present are taken in here.
  refresh();
}

QStringList CleanCategoryModel::currentKeys() const {
  QStringList keys;
  for (const CleanState::CleanCategory& c : m_state.categories()) keys.push_back(c.id);
  return keys;
}

QVariant CleanCategoryModel::data(const QModelIndex& index, int role) const {
  // Cells are read from the live state, which may already hold fewer categories than the model has
  // rows, so the row is checked against both before at().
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
    case BytesRole: return QVariant::fromValue(m_state.selection()->figures(index.row()).bytes);
    case SelectedBytesRole: return QVariant::fromValue(m_state.selection()->figures(index.row()).selectedBytes);
    case SelectedCountRole: return static_cast<qint64>(c.selectedPaths.size());
    case ExpandedRole: return m_state.expandedCategory() == c.id;
    case SelectionStateRole: return static_cast<int>(m_state.selection()->figures(index.row()).box());
    default: return {};
  }
}

// This replaces Qt's default names, so QML reaches the title as "title" and not as "display".
QHash<int, QByteArray> CleanCategoryModel::roleNames() const {
  return {{IdRole, "categoryId"},         {TitleRole, "title"},
          {SubtitleRole, "subtitle"},     {SymbolRole, "symbol"},
          {TintRole, "tint"},             {NoteRole, "note"},
          {DisplayOnlyRole, "displayOnly"}, {ItemCountRole, "itemCount"},
          {BytesRole, "bytes"},           {SelectedBytesRole, "selectedBytes"},
          {SelectedCountRole, "selectedCount"}, {ExpandedRole, "expanded"},
          {SelectionStateRole, "selectionState"}};
}
