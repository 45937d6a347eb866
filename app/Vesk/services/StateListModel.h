// StateListModel: the base of the list models that show one list of a state
// object. The rows are read from the state object itself; the model only
// remembers each row's key, to tell views what changed.
//
// refresh() is called whenever the list (or a value the rows show) may have
// changed: when the keys are the same as before, in the same order, the rows
// keep their place and every row announces its data changed (a view keeps its
// scroll position and current item); otherwise the model resets.
// Main thread only.
#ifndef VESK_APP_STATELISTMODEL_H_
#define VESK_APP_STATELISTMODEL_H_

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class StateListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return static_cast<int>(m_keys.size()); }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;

 signals:
  void countChanged();

 protected:
  // The keys of the rows as the state holds them now.
  virtual QStringList currentKeys() const = 0;
  void refresh();
  // The row is one the model announced (a view may ask for a stale index
  // while a reset is under way).
  bool isRow(const QModelIndex& index) const;

 private:
  QStringList m_keys;
};

#endif  // VESK_APP_STATELISTMODEL_H_
