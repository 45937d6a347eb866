// CleanCategoryModel (AppState.clean.categoryModel): one row per clean
// category, in the state's order, with its totals and whether it is the
// expanded one. Follows CleanState's categories, expandedCategory and the
// applications that hold caches.
#ifndef VESK_APP_CLEAN_CLEANCATEGORYMODEL_H_
#define VESK_APP_CLEAN_CLEANCATEGORYMODEL_H_

#include <QHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include "services/EngineRecords.h"

#include "services/StateListModel.h"

class CleanState;

class CleanCategoryModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean.categoryModel")

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TitleRole,
    SubtitleRole,
    SymbolRole,
    TintRole,
    NoteRole,  // null when the category has none
    DisplayOnlyRole,
    ItemCountRole,
    BytesRole,  // all items
    SelectedBytesRole,
    SelectedCountRole,
    ExpandedRole,
    // CleanState::SelectionBox, as its number (QML compares CleanState.All).
    SelectionStateRole,
  };
  Q_ENUM(Role)

  CleanCategoryModel(const CleanState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  const CleanState& m_state;
};

#endif  // VESK_APP_CLEAN_CLEANCATEGORYMODEL_H_
