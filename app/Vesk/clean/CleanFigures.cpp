// The figures CleanState derives from its categories, kept between changes:
// the page reads them many times a frame, and a category can hold thousands
// of items.
#include <string_view>
#include <unordered_map>

#include "clean/CleanState.h"

namespace {

// The application an item belongs to: the folder that holds it, or the item
// itself when that folder is a generic container (Caches/Foo is Foo's, as is
// Caches/Foo/data.db; ~/.cache/Foo is Foo's too).
std::string_view appNameOf(std::string_view path) {
  static constexpr std::string_view kContainers[] = {"Caches", "Logs", "Application Support", "Preferences",
                                                     ".cache"};
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view parent = path.substr(0, slash);
  const std::string_view name = parent.substr(parent.rfind('/') + 1);
  for (std::string_view c : kContainers) {
    if (name == c) return path.substr(slash + 1);
  }
  return name;
}

}  // namespace

CleanState::SelectionBox CleanState::CategoryFigures::box() const {
  if (unlocked > 0 && picked == unlocked) return SelectionBox::All;
  return picked > 0 ? SelectionBox::Partial : SelectionBox::None;
}

void CleanState::forgetFigures() {
  const qsizetype scope = m_selectionScope;
  if (scope == kKeepFigures) return;
  if (scope == kNoScope) {
    m_figures.clear();
    m_topAppNames.reset();
    return;
  }
  if (scope >= 0) {
    if (static_cast<size_t>(scope) < m_figures.size()) m_figures[static_cast<size_t>(scope)].figures.reset();
    return;
  }
  for (FigureCache& f : m_figures) f.figures.reset();
}

CleanState::FigureCache& CleanState::cacheAt(qsizetype index) const {
  if (m_figures.size() != static_cast<size_t>(m_categories.size())) {
    m_figures.assign(static_cast<size_t>(m_categories.size()), FigureCache{});
  }
  return m_figures[static_cast<size_t>(index)];
}

const CleanState::ItemFigures& CleanState::itemFigures(qsizetype index) const {
  FigureCache& cache = cacheAt(index);
  if (!cache.items) {
    ItemFigures f;
    const CleanCategory& c = m_categories.at(index);
    f.byPath.reserve(c.items.size());
    f.paths.reserve(c.items.size());
    for (const ScanItem& item : c.items) {
      const QString path = QString::fromStdString(item.path);
      f.paths.push_back(path);
      PathFigures& p = f.byPath[QByteArray::fromStdString(item.path)];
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

CleanState::CategoryFigures CleanState::selectionFigures(const CleanCategory& c, const ItemFigures& items) const {
  CategoryFigures f;
  f.bytes = items.bytes;
  f.unlocked = items.unlocked;
  for (const QByteArray& path : c.selectedPaths) {
    const auto hit = items.byPath.constFind(path);
    if (hit != items.byPath.constEnd()) {
      f.selectedBytes += hit->bytes;
      if (!hit->inUse) f.picked += hit->count;
    }
    if (m_systemRuleByPath.contains(QString::fromUtf8(path))) ++f.selectedSystem;
  }
  return f;
}

const CleanState::CategoryFigures& CleanState::figures(qsizetype index) const {
  const ItemFigures& items = itemFigures(index);
  FigureCache& cache = cacheAt(index);
  if (!cache.figures) cache.figures = selectionFigures(m_categories.at(index), items);
  return *cache.figures;
}

int CleanState::selectedSystemCount() const {
  int n = 0;
  for (qsizetype i = 0; i < m_categories.size(); ++i) n += figures(i).selectedSystem;
  return n;
}

quint64 CleanState::selectedBytes() const {
  quint64 sum = 0;
  for (qsizetype i = 0; i < m_categories.size(); ++i) sum += figures(i).selectedBytes;
  return sum;
}

qint64 CleanState::selectedCount() const {
  qint64 n = 0;
  for (const CleanCategory& c : m_categories) n += c.selectedPaths.size();
  return n;
}

quint64 CleanState::totalBytes() const {
  quint64 sum = 0;
  for (qsizetype i = 0; i < m_categories.size(); ++i) {
    if (!m_categories[i].displayOnly) sum += itemFigures(i).bytes;
  }
  return sum;
}

int CleanState::activeCategoryCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) n += (!c.displayOnly && !c.items.isEmpty()) ? 1 : 0;
  return n;
}

int CleanState::selectedCategoryCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) n += c.selectedPaths.isEmpty() ? 0 : 1;
  return n;
}

QStringList CleanState::topAppNames() const {
  if (m_topAppNames) return *m_topAppNames;
  // Keyed by views into the items, so only the four winners become QStrings.
  std::unordered_map<std::string_view, quint64> totals;
  for (const CleanCategory& c : m_categories) {
    if (c.displayOnly) continue;
    // What lies in the Trash is the Trash's, whatever folder inside it holds
    // it ("files" is nobody's name).
    const bool trash = c.id == u"trash";
    for (const ScanItem& item : c.items) {
      const std::string_view name = trash ? std::string_view(kTrashPlace) : appNameOf(item.path);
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
  m_topAppNames = out;
  return out;
}
