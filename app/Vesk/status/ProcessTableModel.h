// ProcessTableModel: the rows of the status page's process card, by position.
// Each sample rewrites the rows in place and tells the view only which cells
// changed, so a row whose figures stand still is neither rebuilt nor drawn
// again; rows are added or removed at the end when the count changes.
// Main thread only.
#ifndef VESK_APP_STATUS_PROCESSTABLEMODEL_H_
#define VESK_APP_STATUS_PROCESSTABLEMODEL_H_

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct ProcessTableRow {
  int pid = 0;
  QString name;
  QString memText;
  QString cpuText;
  bool cpuHot = false;
  bool operator==(const ProcessTableRow&) const = default;
};

class ProcessTableModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { PidRole = Qt::UserRole + 1, NameRole, MemTextRole, CpuTextRole, CpuHotRole };

  using QAbstractListModel::QAbstractListModel;

  int count() const { return static_cast<int>(m_rows.size()); }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setRows(const QList<ProcessTableRow>& rows);

 signals:
  void countChanged();

 private:
  QList<ProcessTableRow> m_rows;
};

#endif  // VESK_APP_STATUS_PROCESSTABLEMODEL_H_
