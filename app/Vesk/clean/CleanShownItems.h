// CleanShownItems (CleanPage.shownItems): the rows of the expanded category
// that get a view of their own, its first kLimit items; the rest is one line
// of text, however many there are.
//
// A row costs far more to build than to draw, so after the items change
// (another category opens, or the open one's items change) the model holds
// kFirstBatch rows and adds kBatch more each frame until all are there:
// opening a category never costs one long frame. A change of the selection
// alone keeps the rows. Main thread only.
#ifndef VESK_APP_CLEAN_CLEANSHOWNITEMS_H_
#define VESK_APP_CLEAN_CLEANSHOWNITEMS_H_

#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class CleanShownItems : public QSortFilterProxyModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through CleanPage.shownItems")
  // The category the rows belong to (empty for none). It changes only once
  // the rows are the new category's, so a view that shows the rows while
  // this names its own category never builds rows of another one.
  Q_PROPERTY(QString categoryId READ categoryId NOTIFY categoryIdChanged)

 public:
  static constexpr int kLimit = 50;
  static constexpr int kFirstBatch = 4;
  static constexpr int kBatch = 6;
  static constexpr int kFrameMs = 16;

  explicit CleanShownItems(QObject* parent = nullptr);

  // A CleanItemModel, or null.
  void setSourceModel(QAbstractItemModel* source) override;
  QString categoryId() const { return m_categoryId; }
  // Rows still to come.
  bool building() const { return m_timer.isActive(); }
  // Adds every remaining row now.
  Q_INVOKABLE void finish();

 signals:
  void categoryIdChanged();

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    return !parent.isValid() && row < m_built;
  }

 private:
  int wanted() const;
  void grow(int to);
  int m_built = kFirstBatch;
  QString m_categoryId;
  QString m_nextCategoryId;
  QTimer m_timer;
  QList<QMetaObject::Connection> m_sourceConnections;
};

#endif  // VESK_APP_CLEAN_CLEANSHOWNITEMS_H_
