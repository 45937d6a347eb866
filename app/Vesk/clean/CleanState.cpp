#include "clean/CleanState.h"

#include "clean/CleanStateRunHost.h"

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

CleanState::CleanState(LifetimeCounters& lifetime, QObject* parent) : QObject(parent), m_lifetime(lifetime) {
  m_exclusions = CleanExclusions::load(QSettings());
  m_categoryModel = new CleanCategoryModel(*this, this);
  m_itemModel = new CleanItemModel(*this, this);
  initFlows();
}

// The run goes before its host: it refers to it.
CleanState::~CleanState() { delete m_run; }

void CleanState::runClean() {
  if (m_run == nullptr) setRunServices(CleanRun::standardServices());
  m_run->start(m_runHost->selection());
}

void CleanState::setRunServices(CleanRun::Services services) {
  if (m_run != nullptr && isCleaning()) return;
  delete m_run;
  if (!m_runHost) m_runHost = std::make_unique<CleanStateRunHost>(*this);
  m_run = new CleanRun(*m_runHost, std::move(services), this);
  connect(m_run, &CleanRun::finished, this, &CleanState::cleanRunFinished);
}

const CleanState::CleanCategory* CleanState::expanded() const {
  if (!m_expandedCategory) return nullptr;
  for (const CleanCategory& c : m_categories) {
    if (c.id == *m_expandedCategory) return &c;
  }
  return nullptr;
}

int CleanState::reportTrashed() const {
  return (m_trashSummary ? m_trashSummary->trashed() : 0) + (m_privilegedSummary ? m_privilegedSummary->deleted() : 0);
}

int CleanState::reportFailed() const {
  int n = 0;
  if (m_trashSummary) n += static_cast<int>(m_trashSummary->outcomes.size()) - m_trashSummary->trashed();
  if (m_privilegedSummary) {
    n += static_cast<int>(m_privilegedSummary->outcomes.size()) - m_privilegedSummary->deleted();
  }
  return n;
}

namespace {
template <class Outcomes>
quint64 bytesOf(const Outcomes& outcomes, OutcomeKind kind) {
  quint64 sum = 0;
  for (const auto& o : outcomes) sum += o.success && o.kind == kind ? o.bytes : 0;
  return sum;
}
}  // namespace

quint64 CleanState::reportMovedBytes() const {
  return (m_trashSummary ? bytesOf(m_trashSummary->outcomes, OutcomeKind::moved) : 0) +
         (m_privilegedSummary ? bytesOf(m_privilegedSummary->outcomes, OutcomeKind::moved) : 0);
}

quint64 CleanState::reportDeletedBytes() const {
  return (m_trashSummary ? bytesOf(m_trashSummary->outcomes, OutcomeKind::deleted) : 0) +
         (m_privilegedSummary ? bytesOf(m_privilegedSummary->outcomes, OutcomeKind::deleted) : 0);
}

quint64 CleanState::reportFreedBytes() const {
  return (m_trashSummary ? m_trashSummary->freedBytes() : 0) +
         (m_privilegedSummary ? m_privilegedSummary->freedBytes() : 0);
}
