// DiskNodeModel (AppState.analyze.nodeModel): the children of the node on
// screen (diskCurrent), in their order, each with its share of the node's
// size. Empty while there is no current node.
#ifndef VESK_APP_ANALYZE_DISKNODEMODEL_H_
#define VESK_APP_ANALYZE_DISKNODEMODEL_H_

#include <QtQml/qqmlregistration.h>

#include "services/StateListModel.h"

class AnalyzeState;

class DiskNodeModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.analyze.nodeModel")

 public:
  enum Role {
    PathRole = Qt::UserRole + 1,
    NameRole,
    IsDirRole,
    SizeRole,
    MeasuredRole,
    PartialRole,
    ShareRole,  // size / the current node's size, 0 to 1; 0 when that is 0
  };
  Q_ENUM(Role)

  DiskNodeModel(const AnalyzeState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  const AnalyzeState& m_state;
};

#endif  // VESK_APP_ANALYZE_DISKNODEMODEL_H_
