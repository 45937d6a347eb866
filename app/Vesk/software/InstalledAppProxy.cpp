#include "software/InstalledAppProxy.h"

#include <utility>

#include "software/InstalledAppModel.h"

namespace {
// The proxy sorts by rank, never by a role the source announces: a change
// of selection or size text moves no row.
constexpr int kRankRole = Qt::UserRole + 999;
}  // namespace

InstalledAppProxy::InstalledAppProxy(InstalledAppModel& source, const QList<InstalledApp>& apps, QObject* parent)
    : QSortFilterProxyModel(parent), m_apps(apps) {
  setSourceModel(&source);
  setSortRole(kRankRole);
  setDynamicSortFilter(true);
  // A new list is ranked before the proxy takes it in.
  connect(&source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_ranked = false; });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(this, signal, this, &InstalledAppProxy::countChanged);
  }
  connect(this, &QAbstractItemModel::modelReset, this, &InstalledAppProxy::countChanged);
  sort(0, Qt::AscendingOrder);
}

void InstalledAppProxy::setAccept(Accept accept) {
  m_accept = std::move(accept);
  refilter();
}

void InstalledAppProxy::setOrder(Order order) {
  m_order = std::move(order);
  reorder();
}

void InstalledAppProxy::setExtraRoles(QHash<int, QByteArray> names, Extra extra) {
  m_extraNames = std::move(names);
  m_extra = std::move(extra);
}

void InstalledAppProxy::refilter() {
  if (sourceModel() == nullptr) return;  // the state (and its list) is gone
  const int before = rowCount();
  // Rows that come or go are announced run by run, which lets a view keep
  // the rows it shows and reuse the others: even a few hundred runs (a
  // one-letter search widened back to everything) cost a view less than a
  // new layout, which it takes as a reset that throws its rows away. Only
  // past that is one new layout cheaper.
  if (!m_ranked || m_rank.size() != size_t(m_apps.size())) rank();
  std::vector<char> answers(m_rank.size());
  for (size_t row = 0; row < answers.size(); ++row) answers[row] = filterAcceptsRow(int(row), {}) ? 1 : 0;
  std::vector<int> inOrder(m_rank.size());
  for (size_t row = 0; row < m_rank.size(); ++row) inOrder[size_t(m_rank[row])] = int(row);
  int runs = 0;
  bool inRun = false;
  for (int row : inOrder) {
    const bool shown = mapFromSource(sourceModel()->index(row, 0)).isValid();
    const bool changes = shown != bool(answers[size_t(row)]);
    if (changes && !inRun) ++runs;
    inRun = changes;
  }
  constexpr int kMaxRuns = 512;
  const std::vector<char>* outer = std::exchange(m_answers, &answers);
  if (runs > kMaxRuns) {
    invalidate();
  } else if (runs > 0) {
    invalidateFilter();
  }
  m_answers = outer;
  if (rowCount() != before) emit countChanged();
}

void InstalledAppProxy::reorder() {
  if (sourceModel() == nullptr) return;
  m_ranked = false;
  invalidate();
  emit countChanged();
}

void InstalledAppProxy::touch(int role, const std::function<bool(const InstalledApp&)>& which) {
  const int n = rowCount();
  if (n == 0) return;
  if (!which) {
    emit dataChanged(index(0, 0), index(n - 1, 0), {role});
    return;
  }
  for (int row = 0; row < n; ++row) {
    const InstalledApp* app = appAt(row);
    if (app != nullptr && which(*app)) emit dataChanged(index(row, 0), index(row, 0), {role});
  }
}

QList<InstalledApp> InstalledAppProxy::apps() const {
  QList<InstalledApp> out;
  out.reserve(rowCount());
  for (int row = 0; row < rowCount(); ++row) {
    if (const InstalledApp* app = appAt(row)) out.push_back(*app);
  }
  return out;
}

const InstalledApp* InstalledAppProxy::appAt(int row) const {
  const QModelIndex source = mapToSource(index(row, 0));
  if (!source.isValid() || source.row() >= m_apps.size()) return nullptr;
  return &m_apps.at(source.row());
}

void InstalledAppProxy::rank() const {
  m_rank.assign(size_t(m_apps.size()), 0);
  if (m_order) {
    const std::vector<qsizetype> order = m_order(m_apps);
    for (size_t at = 0; at < order.size(); ++at) {
      if (order[at] >= 0 && size_t(order[at]) < m_rank.size()) m_rank[size_t(order[at])] = qsizetype(at);
    }
  } else {
    for (size_t i = 0; i < m_rank.size(); ++i) m_rank[i] = qsizetype(i);
  }
  m_ranked = true;
}

bool InstalledAppProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!m_ranked || m_rank.size() != size_t(m_apps.size())) rank();
  const auto at = [this](const QModelIndex& i) {
    return i.row() >= 0 && size_t(i.row()) < m_rank.size() ? m_rank[size_t(i.row())] : qsizetype(i.row());
  };
  return at(left) < at(right);
}

bool InstalledAppProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (sourceModel() == nullptr || sourceParent.isValid() || sourceRow < 0 || sourceRow >= m_apps.size()) return false;
  if (m_answers != nullptr && size_t(sourceRow) < m_answers->size()) return (*m_answers)[size_t(sourceRow)] != 0;
  return !m_accept || m_accept(m_apps.at(sourceRow), sourceRow);
}

QVariant InstalledAppProxy::data(const QModelIndex& index, int role) const {
  if (m_extra && m_extraNames.contains(role)) {
    const InstalledApp* app = appAt(index.row());
    return app != nullptr && index.isValid() ? m_extra(*app, role) : QVariant();
  }
  return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> InstalledAppProxy::roleNames() const {
  QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
  names.insert(m_extraNames);
  return names;
}
