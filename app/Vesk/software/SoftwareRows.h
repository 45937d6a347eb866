// SoftwareRows: a list model whose roles its owner names once and whose rows
// it reads through a function, for the software page's short lists (Homebrew
// packages, startup items, uninstall results, leftover cards). A new list of
// the same length announces its data changed, so views keep their rows; any
// other length resets. SoftwareRowFilter narrows such a list by a predicate
// on the row. Main thread only.
#ifndef VESK_APP_SOFTWARE_SOFTWAREROWS_H_
#define VESK_APP_SOFTWARE_SOFTWAREROWS_H_

#include <QAbstractListModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SoftwareRows : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using Cell = std::function<QVariant(int row, int role)>;

  SoftwareRows(QHash<int, QByteArray> roles, QObject* parent);
  // The rows are now `count`, read through `cell`.
  void show(int count, Cell cell);

  int count() const { return m_count; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return m_roles; }

 signals:
  void countChanged();

 private:
  QHash<int, QByteArray> m_roles;
  int m_count = 0;
  Cell m_cell;
};

class SoftwareRowFilter : public QSortFilterProxyModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using Accept = std::function<bool(int sourceRow)>;
  SoftwareRowFilter(SoftwareRows& source, QObject* parent);
  void setAccept(Accept accept);
  // What the predicate reads changed: filter again.
  void refilter();
  int count() const { return rowCount(); }

 signals:
  void countChanged();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  Accept m_accept;
};

#endif  // VESK_APP_SOFTWARE_SOFTWAREROWS_H_
