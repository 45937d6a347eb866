/*
 * Builds the clean page's state with its parts, folds single signals into the grouped ones, and
 * starts the clean run. Changes of the results reach the selection object through the forget
 * methods, so its kept figures go before listeners read them. The phase follows the run: Cleaning
 * at the start, then Done or Results when it finishes.
 */
#include "clean/CleanState.h"


#include <QSettings>
#include <algorithm>
#include <utility>
#include <vector>

quint64 CleanState::CleanCategory::selectedBytes() const {
  quint64 sum = 0;
  for (const ScanItem& item : items) {
    if (selectedPaths.contains(QByteArray::fromStdString(item.path))) sum += item.bytes;
  }
  return sum;
}

void CleanState::CleanCategory::selectAll(bool on) {
  QSet<QByteArray> next;
  if (on) {
    next.reserve(items.size());
    for (const ScanItem& item : items) {
      // Dangerous items are left out even when everything is selected; they can only be ticked one
      // by one.
      if (item.risk != RiskLevel::dangerous) next.insert(QByteArray::fromStdString(item.path));
    }
  }
  selectedPaths = std::move(next);
}

void CleanState::CleanCategory::selectSafe() {
  QSet<QByteArray> next;
  for (const ScanItem& item : items) {
    if (item.risk == RiskLevel::safe) next.insert(QByteArray::fromStdString(item.path));
  }
  selectedPaths = std::move(next);
}

CleanState::CleanState(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
  // Comes first because the forget methods use m_selection without a null check, so it must exist
  // before any categories are set.
  m_selection = new CleanSelectionState(*this);
  m_exclusions = new CleanExclusionsState(*this);
  m_categoryModel = new CleanCategoryModel(*this, this);
  m_itemModel = new CleanItemModel(*this, this);
  CleanRun::Services run = m_services.run;
  // The run counts into the same lifetime counters as the state, whatever its own services held.
  run.lifetime = m_services.lifetime;
  m_run = new CleanRun(std::move(run), this);
  connect(m_run, &CleanRun::finished, this, [this] {
    // The phase is set before the signal, so its listeners already see the final one.
    setPhase(m_run->handledAny() ? ScanPhase::Done : ScanPhase::Results);
    emit cleanRunFinished();
  });
  for (auto signal : {&CleanState::phaseChanged, &CleanState::scanBytesChanged, &CleanState::scannedItemCountChanged,
                      &CleanState::livePathChanged, &CleanState::livePathHistoryChanged}) {
    connect(this, signal, this, &CleanState::scanChanged);
  }
  for (auto signal : {&CleanState::systemScanChanged, &CleanState::systemScanElevatedChanged,
                      &CleanState::systemScanErrorChanged, &CleanState::snapshotNamesChanged,
                      &CleanState::trashIssueChanged, &CleanState::unreadableCountChanged}) {
    connect(this, signal, this, &CleanState::resultsChanged);
  }
  initFlows();
}

CleanState::~CleanState() = default;

void CleanState::runClean() {
  if (isCleaning()) return;
  // Set before the start, so a run that ended within start() would still have its final phase
  // stand.
  setPhase(ScanPhase::Cleaning);
  m_run->start(CleanSelection::split(categories(), systemRuleByPath()));
}

bool CleanState::isCleaning() const { return m_run->isCleaning(); }

void CleanState::forgetFigures() { m_selection->forgetFigures(); }
void CleanState::forgetItemFigures() { m_selection->forgetItemFigures(); }
void CleanState::forgetSelectionFigures() { m_selection->forgetSelectionFigures(); }

// The pointer leads into m_categories and is good only until that list changes. An expanded id
// that no category has any more gives null.
const CleanState::CleanCategory* CleanState::expanded() const {
  if (!m_expandedCategory) return nullptr;
  for (const CleanCategory& c : m_categories) {
    if (c.id == *m_expandedCategory) return &c;
  }
  return nullptr;
}
