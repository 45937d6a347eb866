// CleanSelectionState (AppState.clean.selection): which items of the clean
// results are ticked, and the figures the page reads from the results and
// their selection (sizes, counts, the heaviest applications, each category's
// figures and selection box).
//
// The selection itself lives in the categories (each one's selectedPaths);
// this object changes it and derives the figures from it. Those that walk
// the items are computed once per change of the categories, of the
// applications that hold caches or of the system rules, on the first read
// after it, and kept until the next: the page reads them many times a frame,
// and a category can hold thousands of items. Its properties announce as one
// group, `changed`. Main thread only.
#ifndef VESK_APP_CLEAN_CLEANSELECTIONSTATE_H_
#define VESK_APP_CLEAN_CLEANSELECTIONSTATE_H_

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>
#include <vector>

#include "clean/CleanState.h"

class CleanSelectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean.selection")
  Q_PROPERTY(quint64 selectedBytes READ selectedBytes NOTIFY changed)
  Q_PROPERTY(qint64 selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(quint64 totalBytes READ totalBytes NOTIFY changed)
  Q_PROPERTY(int activeCategoryCount READ activeCategoryCount NOTIFY changed)
  Q_PROPERTY(int selectedCategoryCount READ selectedCategoryCount NOTIFY changed)
  Q_PROPERTY(QStringList topAppNames READ topAppNames NOTIFY changed)

 public:
  using Category = CleanState::CleanCategory;

  // Follows `state`'s categories, cache holders and system rules.
  explicit CleanSelectionState(CleanState& state);

  int selectedSystemCount() const;
  quint64 selectedBytes() const;
  qint64 selectedCount() const;
  quint64 totalBytes() const;
  int activeCategoryCount() const;
  int selectedCategoryCount() const;
  // The applications (or the Trash, named kTrashPlace) whose items weigh
  // most, at most four, heaviest first.
  QStringList topAppNames() const;
  static constexpr const char* kTrashPlace = "废纸篓";

  // The figures of the category at `index` (in the state's categories).
  struct CategoryFigures {
    quint64 bytes = 0;          // all items
    quint64 selectedBytes = 0;  // as CleanCategory::selectedBytes
    qint64 unlocked = 0;        // items not held by a running application
    qint64 picked = 0;          // of those, the selected ones
    int selectedSystem = 0;     // selected paths that a system rule found
    // The selection box over the unlocked items.
    CleanState::SelectionBox box() const;
  };
  const CategoryFigures& figures(qsizetype index) const;
  // The paths of the category at `index`, in item order (shared, not copied).
  QStringList itemPaths(qsizetype index) const { return itemFigures(index).paths; }

  static constexpr qsizetype kEverySelection = -1;
  // Changes only the categories' selections (only that of the category at
  // `only`, when given), never their items or their order: the figures of
  // the items are kept, and the change announces once.
  template <class F>
  void modifySelections(F&& change, qsizetype only = kEverySelection) {
    m_scope = only;
    m_only = only;
    m_state.modifyCategories(std::forward<F>(change));
    m_scope = kNoScope;
    m_only.reset();
  }
  // While the categories announce a change of selections alone: the index
  // of the one category whose selection changed, or kEverySelection. Empty
  // while they announce any other change (items may differ), and between
  // announcements.
  std::optional<qsizetype> selectionOnlyChange() const { return m_only; }

  // Whether a running application holds the item at `path`.
  bool cacheItemInUse(const QString& path) const;
  // Drops the selected paths that running applications hold, in `list`.
  void releaseInUse(QList<Category>& list) const;
  void releaseInUseSelections();

  void toggleRaw(const QString& categoryID, const QByteArray& rawPath);
  // The same by the path as text: only a path whose bytes are that text's
  // UTF-8 matches (a name that is not UTF-8 is reached by its row).
  Q_INVOKABLE void toggleItem(const QString& categoryID, const QString& path);
  // The item at `row` of the category's items (the item model's row),
  // when its path still reads as `shownPath` (the row the person saw).
  Q_INVOKABLE void toggleRow(const QString& categoryID, int row, const QString& shownPath);
  Q_INVOKABLE void setAllSelected(bool selected);

  // Drop the kept figures; the state calls them before it announces a
  // change of what they derive from.
  void forgetFigures();
  void forgetItemFigures() { m_figures.clear(); }  // which items are in use
  void forgetSelectionFigures() {
    for (FigureCache& f : m_figures) f.figures.reset();
  }

 signals:
  void changed();

 private:
  // Which figures a change of the categories leaves valid: none, those of
  // the items, those of the items and of every selection but the one at a
  // given index, or all of them (the change has patched them itself).
  static constexpr qsizetype kNoScope = -2;
  static constexpr qsizetype kKeepFigures = -3;
  struct PathFigures {
    quint64 bytes = 0;  // an item listed twice, twice
    qint64 count = 0;
    bool inUse = false;
  };
  struct ItemFigures {
    QHash<QByteArray, PathFigures> byPath;
    QStringList paths;  // in item order
    quint64 bytes = 0;
    qint64 unlocked = 0;
  };
  struct FigureCache {
    std::optional<ItemFigures> items;
    std::optional<CategoryFigures> figures;
  };
  const ItemFigures& itemFigures(qsizetype index) const;
  FigureCache& cacheAt(qsizetype index) const;
  CategoryFigures selectionFigures(const Category& c, const ItemFigures& items) const;

  CleanState& m_state;
  qsizetype m_scope = kNoScope;
  std::optional<qsizetype> m_only;
  mutable std::vector<FigureCache> m_figures;
  mutable std::optional<QStringList> m_topAppNames;
};

#endif  // VESK_APP_CLEAN_CLEANSELECTIONSTATE_H_
