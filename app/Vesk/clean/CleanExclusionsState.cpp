/*
 * Holds the current never-clean rules and takes the items they cover out of CleanState's
 * categories. apply() filters every category against the whole rule set and replaces the excluded
 * count, while the neverClean methods add one rule, store it, announce it and then trim the
 * categories, adding to the count. Whenever items go, their paths also leave the category's
 * selection, so that no selected path is left without an item.
 */
#include "clean/CleanExclusionsState.h"

#include <QSettings>
#include <utility>

#include "clean/CleanState.h"

using Category = CleanState::CleanCategory;

// The state is also the QObject parent, so it owns this object and the reference to it stays
// valid.
CleanExclusionsState::CleanExclusionsState(CleanState& state)
    : QObject(&state), m_state(state), m_rules(CleanExclusions::load(QSettings())) {}

void CleanExclusionsState::setRules(const CleanExclusions& rules) {
  // Equal rules end here without a signal. New ones are only held and announced; writing them to
  // the settings is left to store().
  if (rules == m_rules) return;
  m_rules = rules;
  emit changed();
}

void CleanExclusionsState::setExcludedItemCount(qint64 count) {
  if (count == m_excludedItemCount) return;
  m_excludedItemCount = count;
  emit changed();
}

void CleanExclusionsState::store() {
  QSettings settings;
  m_rules.save(settings);
}

void CleanExclusionsState::apply() {
  qint64 total = 0;
  // The filter works on a copy that is handed back only if a category lost items, so a pass
  // without matches does not set the categories.
  QList<Category> list = m_state.categories();
  bool edited = false;
  for (Category& c : list) {
    QList<ScanItem> kept;
    qint64 excluded = 0;
    for (const ScanItem& item : c.items) {
      if (m_rules.excludes(QString::fromStdString(item.path))) {
        ++excluded;
      } else {
        kept.push_back(item);
      }
    }
    // A category without matches keeps its items and selection as they are.
    if (excluded == 0) continue;
    total += excluded;
    QSet<QByteArray> keptPaths;
    for (const ScanItem& item : kept) keptPaths.insert(QByteArray::fromStdString(item.path));
    c.items = std::move(kept);
    c.selectedPaths.intersect(keptPaths);
    edited = true;
  }
  if (edited) m_state.setCategories(list);
  setExcludedItemCount(total);
}

void CleanExclusionsState::neverClean(const QString& path) {
  m_rules.add({CleanExclusions::Rule::Kind::path, path});
  store();
  emit changed();
  const std::string p = path.toStdString();
  m_state.modifyCategories([&](QList<Category>& list) {
    for (Category& c : list) {
      c.items.removeIf([&](const ScanItem& item) { return item.path == p; });
      c.selectedPaths.remove(QByteArray::fromStdString(p));
    }
  });
  setExcludedItemCount(m_excludedItemCount + 1);
}

void CleanExclusionsState::neverCleanNamed(const QString& name) {
  m_rules.add({CleanExclusions::Rule::Kind::name, name});
  store();
  emit changed();
  qint64 removed = 0;
  m_state.modifyCategories([&](QList<Category>& list) {
    for (Category& c : list) {
      // Items are tested against all rules, not just the new name, and removeIf returns how many
      // went, which feeds the count.
      removed += c.items.removeIf([&](const ScanItem& item) { return m_rules.excludes(QString::fromStdString(item.path)); });
      QSet<QByteArray> keptPaths;
      for (const ScanItem& item : c.items) keptPaths.insert(QByteArray::fromStdString(item.path));
      c.selectedPaths.intersect(keptPaths);
    }
  });
  setExcludedItemCount(m_excludedItemCount + removed);
}

// Changes only the rules and their stored form; the categories and the excluded count stay as they
// are.
void CleanExclusionsState::undo(const CleanExclusions::Rule& rule) {
  m_rules.remove(rule);
  store();
  emit changed();
}
