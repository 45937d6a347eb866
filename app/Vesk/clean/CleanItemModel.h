// CleanItemModel (AppState.clean.itemModel): the items of the expanded
// clean category, in the category's order, each with whether it is selected
// and whether a system rule found it. Empty when no category is expanded or
// the expanded id names none.
#ifndef VESK_APP_CLEAN_CLEANITEMMODEL_H_
#define VESK_APP_CLEAN_CLEANITEMMODEL_H_

#include <QtQml/qqmlregistration.h>

#include "services/StateListModel.h"

class CleanState;

class CleanItemModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean.itemModel")

 public:
  enum Role {
    PathRole = Qt::UserRole + 1,
    NameRole,  // last path component
    BytesRole,
    KindRole,
    RiskRole,  // Risk::Level, as its number (QML compares Risk.Caution)
    NoteRole,
    SelectedRole,
    SystemRuleRole,  // the system rule's id, empty for a user item
    LockedRole,      // held by a running application: cannot be selected now
  };
  Q_ENUM(Role)

  CleanItemModel(const CleanState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The category the rows belong to, empty when none is expanded; already
  // the new one while the model announces its reset.
  QString categoryId() const { return m_categoryId; }

 private:
  QStringList currentKeys() const override;
  void update();
  const CleanState& m_state;
  QString m_categoryId;
};

#endif  // VESK_APP_CLEAN_CLEANITEMMODEL_H_
