/*
 * Changes the ticked paths inside the state's categories and derives the page's sizes, counts and
 * box states from them. The sizes are read through figures(), which builds on itemFigures() and
 * keeps both results per category in m_figures. Changes go through the state's modifyCategories()
 * with m_scope set beforehand, and forgetFigures() reads m_scope to decide what to drop.
 * toggleRaw() goes one step further and patches the kept figures by the moved path's share. Item
 * paths are keyed by raw bytes, while holders and system rules are matched by text.
 */
#include "clean/CleanSelectionState.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

// The application an item belongs to: the folder that holds it, or the item
// itself when that folder is a generic container (Caches/Foo is Foo's, as is
// Caches/Foo/data.db; ~/.cache/Foo is Foo's too).
std::string_view appNameOf(std::string_view path) {
  static constexpr std::string_view kContainers[] = {"Caches", "Logs", "Application Support", "Preferences",
                                                     ".cache"};
  const size_t slash = path.rfind('/');
  // Without a slash, or with only the leading one, there is no folder to name: "/Foo" gives an
  // empty view, which topAppNames() skips.
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view parent = path.substr(0, slash);
  // When the parent has no slash, npos + 1 wraps to 0 and the whole parent is the name.
  const std::string_view name = parent.substr(parent.rfind('/') + 1);
  for (std::string_view c : kContainers) {
    if (name == c) return path.substr(slash + 1);
  }
  return name;
}

// The lower-cased text a holder is matched against: one name per line.
bool holderMatches(const CleanState::CacheHolder& h, const QString& lowerPath) {
  // An empty bundle id would be contained in every path and so match them all.
  if (h.bundleId && !h.bundleId->isEmpty() && lowerPath.contains(h.bundleId->toLower())) return true;
  const QString n = h.name.toLower();
  // A one-letter name would occur in nearly any path.
  if (n.size() < 2) return false;
  if (lowerPath.contains(n)) return true;
  QString m = n;
  // Covers a name split over two folders: "google chrome" also matches "google/chrome".
  m.replace(QLatin1Char(' '), QLatin1Char('/'));
  return m != n && lowerPath.contains(m);
}

}  // namespace

CleanSelectionState::CleanSelectionState(CleanState& state) : QObject(&state), m_state(state) {
  for (auto signal : {&CleanState::categoriesChanged, &CleanState::cacheHoldersChanged,
                      &CleanState::systemRuleByPathChanged}) {
    connect(&state, signal, this, &CleanSelectionState::changed);
  }
}

CleanState::SelectionBox CleanSelectionState::CategoryFigures::box() const {
  using Box = CleanState::SelectionBox;
  // With every item in use, picked and unlocked are both 0; the first test keeps that from reading
  // as All. With 3 unlocked, 3 picked give All and 1 gives Partial.
  if (unlocked > 0 && picked == unlocked) return Box::All;
  return picked > 0 ? Box::Partial : Box::None;
}

void CleanSelectionState::forgetFigures() {
  const qsizetype scope = m_scope;
  if (scope == kKeepFigures) return;
  if (scope == kNoScope) {
    m_figures.clear();
    // The names do not depend on the selection, so the narrower scopes below leave them kept.
    m_topAppNames.reset();
    return;
  }
  if (scope >= 0) {
    // An index past the end means the cache has not been sized yet, so there is nothing to drop.
    if (static_cast<size_t>(scope) < m_figures.size()) m_figures[static_cast<size_t>(scope)].figures.reset();
    return;
  }
  for (FigureCache& f : m_figures) f.figures.reset();
}

// Sizes the cache on first use. The reference holds until m_figures is cleared or sized again, and
// `index` must be that of an existing category.
CleanSelectionState::FigureCache& CleanSelectionState::cacheAt(qsizetype index) const {
  if (m_figures.size() != static_cast<size_t>(m_state.categories().size())) {
    m_figures.assign(static_cast<size_t>(m_state.categories().size()), FigureCache{});
  }
  return m_figures[static_cast<size_t>(index)];
}

const CleanSelectionState::ItemFigures& CleanSelectionState::itemFigures(qsizetype index) const {
  FigureCache& cache = cacheAt(index);
  if (!cache.items) {
    ItemFigures f;
    const Category& c = m_state.categories().at(index);
    f.byPath.reserve(c.items.size());
    f.paths.reserve(c.items.size());
    for (const ScanItem& item : c.items) {
      const QString path = QString::fromStdString(item.path);
      f.paths.push_back(path);
      PathFigures& p = f.byPath[QByteArray::fromStdString(item.path)];
      // The holder check runs once per distinct path. A free item of 100 bytes listed twice ends
      // with bytes 200 and count 2, and adds 2 to unlocked.
      if (p.count == 0) p.inUse = cacheItemInUse(path);
      p.bytes += item.bytes;
      ++p.count;
      f.bytes += item.bytes;
      if (!p.inUse) ++f.unlocked;
    }
    cache.items = std::move(f);
  }
  return *cache.items;
}

// Walks the selected paths and looks each one up, so the cost follows the selection, not the
// items. A selected path that is not among the items adds no bytes but can still count as a system
// one.
CleanSelectionState::CategoryFigures CleanSelectionState::selectionFigures(const Category& c, const ItemFigures& items) const {
  CategoryFigures f;
  f.bytes = items.bytes;
  f.unlocked = items.unlocked;
  for (const QByteArray& path : c.selectedPaths) {
    const auto hit = items.byPath.constFind(path);
    if (hit != items.byPath.constEnd()) {
      f.selectedBytes += hit->bytes;
      // Adds the count, not 1, because unlocked counts listings too: a free path listed twice
      // gives 2 of 2, and box() can reach All.
      if (!hit->inUse) f.picked += hit->count;
    }
    if (m_state.systemRuleByPath().contains(QString::fromUtf8(path))) ++f.selectedSystem;
  }
  return f;
}

const CleanSelectionState::CategoryFigures& CleanSelectionState::figures(qsizetype index) const {
  // The items come first: this sizes the cache, so cacheAt() below finds the size right and leaves
  // `items` valid.
  const ItemFigures& items = itemFigures(index);
  FigureCache& cache = cacheAt(index);
  if (!cache.figures) cache.figures = selectionFigures(m_state.categories().at(index), items);
  return *cache.figures;
}

int CleanSelectionState::selectedSystemCount() const {
  int n = 0;
  for (qsizetype i = 0; i < m_state.categories().size(); ++i) n += figures(i).selectedSystem;
  return n;
}

quint64 CleanSelectionState::selectedBytes() const {
  quint64 sum = 0;
  for (qsizetype i = 0; i < m_state.categories().size(); ++i) sum += figures(i).selectedBytes;
  return sum;
}

// Counts distinct paths, so an item listed twice counts once here, but twice in picked when it is
// free.
qint64 CleanSelectionState::selectedCount() const {
  qint64 n = 0;
  for (const Category& c : m_state.categories()) n += c.selectedPaths.size();
  return n;
}

quint64 CleanSelectionState::totalBytes() const {
  quint64 sum = 0;
  for (qsizetype i = 0; i < m_state.categories().size(); ++i) {
    // Reads the item figures alone, so a changed selection causes no recount.
    if (!m_state.categories()[i].displayOnly) sum += itemFigures(i).bytes;
  }
  return sum;
}

int CleanSelectionState::activeCategoryCount() const {
  int n = 0;
  for (const Category& c : m_state.categories()) n += (!c.displayOnly && !c.items.isEmpty()) ? 1 : 0;
  return n;
}

int CleanSelectionState::selectedCategoryCount() const {
  int n = 0;
  for (const Category& c : m_state.categories()) n += c.selectedPaths.isEmpty() ? 0 : 1;
  return n;
}

QStringList CleanSelectionState::topAppNames() const {
  if (m_topAppNames) return *m_topAppNames;
  // Keyed by views into the items, so only the four winners become QStrings.
  std::unordered_map<std::string_view, quint64> totals;
  for (const Category& c : m_state.categories()) {
    if (c.displayOnly) continue;
    // What lies in the Trash is the Trash's, whatever folder inside it holds
    // it ("files" is nobody's name).
    const bool trash = c.id == u"trash";
    for (const ScanItem& item : c.items) {
      const std::string_view name = trash ? std::string_view(kTrashPlace) : appNameOf(item.path);
      // The views point into the items' own strings, which must stay unchanged until the winners
      // are copied below.
      if (!name.empty()) totals[name] += item.bytes;
    }
  }
  std::vector<std::pair<std::string_view, quint64>> pairs(totals.begin(), totals.end());
  // Equal sizes go by name, so the line does not change from one run to the next.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  QStringList out;
  for (size_t i = 0; i < pairs.size() && i < 4; ++i) {
    out.push_back(QString::fromUtf8(pairs[i].first.data(), static_cast<qsizetype>(pairs[i].first.size())));
  }
  // An empty list is kept too: the optional tells it from one not computed yet.
  m_topAppNames = out;
  return out;
}

bool CleanSelectionState::cacheItemInUse(const QString& path) const {
  if (m_state.cacheHolders().isEmpty()) return false;
  const QString p = path.toLower();
  if (p.contains(u"/documents/xwechat_files/")) return false;
  // Only paths below these folders can count as held; one that lies just under /Library/Caches/
  // does not, whatever is running. The literals are lower case because p is.
  if (!p.contains(u"/application support/") && !p.contains(u"/containers/") && !p.contains(u"/group containers/")) {
    return false;
  }
  for (const CleanState::CacheHolder& h : m_state.cacheHolders()) {
    if (holderMatches(h, p)) return true;
  }
  return false;
}

void CleanSelectionState::releaseInUse(QList<Category>& list) const {
  if (m_state.cacheHolders().isEmpty()) return;
  for (Category& c : list) {
    // The text form serves the holder match only; the set goes on holding raw bytes.
    c.selectedPaths.removeIf([&](const QByteArray& p) { return cacheItemInUse(QString::fromUtf8(p)); });
  }
}

void CleanSelectionState::releaseInUseSelections() {
  modifySelections([&](QList<Category>& list) { releaseInUse(list); });
}

void CleanSelectionState::toggleItem(const QString& categoryID, const QString& path) {
  toggleRaw(categoryID, path.toUtf8());
}

void CleanSelectionState::toggleRow(const QString& categoryID, int row, const QString& shownPath) {
  for (const Category& c : m_state.categories()) {
    if (c.id != categoryID) continue;
    if (row < 0 || row >= c.items.size()) return;
    const std::string& raw = c.items.at(row).path;
    // Compares as text but toggles by the raw bytes, which the text cannot give back when the name
    // is not UTF-8.
    if (QString::fromStdString(raw) == shownPath) toggleRaw(categoryID, QByteArray::fromStdString(raw));
    return;
  }
}

void CleanSelectionState::toggleRaw(const QString& categoryID, const QByteArray& path) {
  // A held item can be neither ticked nor unticked.
  if (cacheItemInUse(QString::fromUtf8(path))) return;
  const auto& list = m_state.categories();
  const auto it = std::find_if(list.begin(), list.end(), [&](const Category& c) { return c.id == categoryID; });
  if (it == list.end()) return;
  const qsizetype index = it - list.begin();
  // One item moves: its category's figures move by its own, rather than
  // being counted again over every item.
  FigureCache& cache = cacheAt(index);
  // Must be set before modifyCategories(), since forgetFigures() reads it during that call.
  // Existing figures are patched below and kept; if there are none, the selection figures are
  // dropped and counted again on the next read.
  m_scope = cache.figures ? kKeepFigures : kEverySelection;
  m_only = index;
  m_state.modifyCategories([&](QList<Category>& l) {
    QSet<QByteArray>& sel = l[index].selectedPaths;
    // remove() reports whether the path was there, so a failed removal means it has to be ticked.
    const bool added = !sel.remove(path);
    if (added) sel.insert(path);
    if (!cache.figures) return;
    CategoryFigures& f = *cache.figures;
    const int sign = added ? 1 : -1;
    // Kept figures imply kept items, because figures() fills the items first and nothing drops the
    // items alone. Ticking a free path listed twice at 100 bytes adds 200 to selectedBytes and 2
    // to picked.
    const auto hit = cache.items->byPath.constFind(path);
    if (hit != cache.items->byPath.constEnd()) {
      f.selectedBytes = added ? f.selectedBytes + hit->bytes : f.selectedBytes - hit->bytes;
      if (!hit->inUse) f.picked += sign * hit->count;
    }
    if (m_state.systemRuleByPath().contains(QString::fromUtf8(path))) f.selectedSystem += sign;
  });
  // Back to the default after the announcement, or the next change of the items would leave stale
  // figures in place.
  m_scope = kNoScope;
  m_only.reset();
}

void CleanSelectionState::setAllSelected(bool selected) {
  modifySelections([&](QList<Category>& list) {
    for (Category& c : list) c.selectAll(selected);
    // Done within the same change, so listeners get one announcement, with the held items already
    // dropped.
    releaseInUse(list);
  });
}
