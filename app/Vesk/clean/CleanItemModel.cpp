/*
 * Serves the rows of the expanded category straight from the clean state: data() looks the
 * category up again at each call, and the model itself keeps just its id. Signals of the state
 * lead to update(), which stores the id before the base class refreshes from currentKeys(). A
 * change of selections alone takes a shorter way and announces SelectedRole.
 */
#include "clean/CleanItemModel.h"

#include "services/Risk.h"

#include "clean/CleanState.h"

CleanItemModel::CleanItemModel(const CleanState& state, QObject* parent) : StateListModel(parent), m_state(state) {
  // A change of selections alone keeps the rows: only the expanded
  // category's ticks move, if its selection is among those that changed.
  connect(&state, &CleanState::categoriesChanged, this, [this] {
    // No value means that more than selections changed. An index of zero or more names the one
    // category touched, so a change in category 2 is skipped while category 0 is open; a negative
    // value announces the rows whichever category is open.
    const std::optional<qsizetype> only = m_state.selection()->selectionOnlyChange();
    const CleanState::CleanCategory* open = m_state.expanded();
    if (!only || open == nullptr || open->id != m_categoryId) return update();
    if (*only >= 0 && m_state.categories().constData() + *only != open) return;
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {SelectedRole});
  });
  connect(&state, &CleanState::expandedCategoryChanged, this, &CleanItemModel::update);
  connect(&state, &CleanState::systemRuleByPathChanged, this, &CleanItemModel::update);
  connect(&state, &CleanState::cacheHoldersChanged, this, &CleanItemModel::update);
  update();
}

void CleanItemModel::update() {
  const CleanState::CleanCategory* c = m_state.expanded();
  m_categoryId = c != nullptr ? c->id : QString();
  refresh();
}

QStringList CleanItemModel::currentKeys() const {
  const CleanState::CleanCategory* c = m_state.expanded();
  if (c == nullptr) return {};
  // This relies on expanded() pointing into the very list categories() returns: the pointer
  // difference is then the category's index.
  return m_state.selection()->itemPaths(c - m_state.categories().constData());
}

QVariant CleanItemModel::data(const QModelIndex& index, int role) const {
  const CleanState::CleanCategory* c = m_state.expanded();
  // The items can change before the rows are refreshed, so the row is also checked against the
  // category's present size.
  if (!isRow(index) || c == nullptr || index.row() >= c->items.size()) return {};
  const ScanItem& item = c->items.at(index.row());
  const QString path = QString::fromStdString(item.path);
  switch (role) {
    case PathRole: return path;
    case Qt::DisplayRole:
    case NameRole: return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    case BytesRole: return QVariant::fromValue<quint64>(item.bytes);
    case KindRole: return QString::fromStdString(item.kind);
    case RiskRole: return static_cast<int>(Risk::of(item.risk));
    case NoteRole: return QString::fromStdString(item.note);
    // Selections are keyed by the path's bytes, hence not by the QString made above.
    case SelectedRole: return c->selectedPaths.contains(QByteArray::fromStdString(item.path));
    case SystemRuleRole: return m_state.systemRuleByPath().value(path);
    case LockedRole: return m_state.selection()->cacheItemInUse(path);
    default: return {};
  }
}

QHash<int, QByteArray> CleanItemModel::roleNames() const {
  return {{PathRole, "path"}, {NameRole, "name"},         {BytesRole, "bytes"},     {KindRole, "kind"},
          {RiskRole, "risk"}, {NoteRole, "note"}, {SelectedRole, "selected"}, {SystemRuleRole, "systemRule"},
          {LockedRole, "locked"}};
}
