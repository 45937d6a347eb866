// InstalledAppProxy: the installed applications as one sub-tab of the
// software page lists them: a QSortFilterProxyModel over
// AppState.software.appModel, kept to the applications its controller
// accepts, in the order its controller gives, with the roles only that
// sub-tab knows (the running badge, a feed check's answer) added.
//
// The order is computed once per list and sort choice (a stable sort of the
// whole inventory) and each row keeps its rank, so typing in a search only
// filters: rows that stay keep their place and views, the others come and go
// as removals and insertions. Main thread only.
#ifndef VESK_APP_SOFTWARE_INSTALLEDAPPPROXY_H_
#define VESK_APP_SOFTWARE_INSTALLEDAPPPROXY_H_

#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

#include "software/InstalledApp.h"

class InstalledAppModel;

class InstalledAppProxy : public QSortFilterProxyModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // Whether an application (at `row` of the inventory) is listed.
  using Accept = std::function<bool(const InstalledApp&, qsizetype row)>;
  // The positions of the inventory's applications in the order shown.
  using Order = std::function<std::vector<qsizetype>(const QList<InstalledApp>&)>;
  // A role of this list's own for an application.
  using Extra = std::function<QVariant(const InstalledApp&, int role)>;

  InstalledAppProxy(InstalledAppModel& source, const QList<InstalledApp>& apps, QObject* parent);

  void setAccept(Accept accept);
  void setOrder(Order order);
  void setExtraRoles(QHash<int, QByteArray> names, Extra extra);

  // What decides the listing changed: filter again.
  void refilter();
  // What decides the order changed: rank and sort again.
  void reorder();
  // Rows announce `role` changed (every row, or those `which` picks).
  void touch(int role, const std::function<bool(const InstalledApp&)>& which = {});

  int count() const { return rowCount(); }
  // The applications listed, in order.
  QList<InstalledApp> apps() const;
  const InstalledApp* appAt(int row) const;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void rank() const;
  // The state's list, which the source shows; read only while the source
  // (the state's model) lives.
  const QList<InstalledApp>& m_apps;
  Accept m_accept;
  Order m_order;
  Extra m_extra;
  QHash<int, QByteArray> m_extraNames;
  mutable std::vector<qsizetype> m_rank;  // by source row
  mutable bool m_ranked = false;
  // While refilter() applies a new filter: each source row's answer, asked
  // once rather than again by the base class.
  const std::vector<char>* m_answers = nullptr;
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPPPROXY_H_
