#include "clean/CleanState.h"

#include "clean/CleanStateRunHost.h"

#include <QSettings>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString parentName(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return {};
  const QString parent = path.left(slash);
  return parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1);
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

quint64 CleanState::CleanCategory::selectedBytes() const {
  quint64 sum = 0;
  for (const ScanItem& item : items) {
    if (selectedPaths.contains(QString::fromStdString(item.path))) sum += item.bytes;
  }
  return sum;
}

void CleanState::CleanCategory::selectAll(bool on) {
  QSet<QString> next;
  if (on) {
    for (const ScanItem& item : items) {
      if (item.risk != RiskLevel::dangerous) next.insert(QString::fromStdString(item.path));
    }
  }
  selectedPaths = std::move(next);
}

void CleanState::CleanCategory::selectSafe() {
  QSet<QString> next;
  for (const ScanItem& item : items) {
    if (item.risk == RiskLevel::safe) next.insert(QString::fromStdString(item.path));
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

int CleanState::selectedSystemCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) {
    for (const QString& p : c.selectedPaths) n += m_systemRuleByPath.contains(p) ? 1 : 0;
  }
  return n;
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

quint64 CleanState::reportFreedBytes() const {
  return (m_trashSummary ? m_trashSummary->freedBytes() : 0) +
         (m_privilegedSummary ? m_privilegedSummary->freedBytes() : 0);
}

quint64 CleanState::selectedBytes() const {
  quint64 sum = 0;
  for (const CleanCategory& c : m_categories) sum += c.selectedBytes();
  return sum;
}

qint64 CleanState::selectedCount() const {
  qint64 n = 0;
  for (const CleanCategory& c : m_categories) n += c.selectedPaths.size();
  return n;
}

quint64 CleanState::totalBytes() const {
  quint64 sum = 0;
  for (const CleanCategory& c : m_categories) {
    if (c.displayOnly) continue;
    for (const ScanItem& i : c.items) sum += i.bytes;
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
  // Caches/Foo/data.db is Foo's; Caches/Foo itself is Foo too.
  static const QSet<QString> kContainers{QStringLiteral("Caches"), QStringLiteral("Logs"),
                                         QStringLiteral("Application Support"),
                                         QStringLiteral("Preferences")};
  QHash<QString, quint64> totals;
  for (const CleanCategory& c : m_categories) {
    if (c.displayOnly) continue;
    for (const ScanItem& item : c.items) {
      const QString path = QString::fromStdString(item.path);
      QString name = parentName(path);
      if (kContainers.contains(name)) name = lastComponent(path);
      if (name.isEmpty()) continue;
      totals[name] += item.bytes;
    }
  }
  std::vector<std::pair<QString, quint64>> pairs(totals.constKeyValueBegin(), totals.constKeyValueEnd());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList out;
  for (size_t i = 0; i < pairs.size() && i < 4; ++i) out.push_back(pairs[i].first);
  return out;
}
