// The analyze page's list models, filled by the page (AnalyzePage) from the
// tree: the directory rows (the listed children, then the folded ones while
// they are shown), the largest files, and the cleanable items by category.
// Sizes, kinds and shares come formatted; views only place them.
// Main thread only.
#ifndef VESK_APP_ANALYZE_ANALYZEMODELS_H_
#define VESK_APP_ANALYZE_ANALYZEMODELS_H_

#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "services/DiskNode.h"
#include "services/StateListModel.h"
#include "services/CleanableItems.h"

class DirectoryRowsModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AnalyzePage.rows")

 public:
  enum Role {
    PathRole = Qt::UserRole + 1,
    NameRole,
    IsDirRole,
    KindSymbolRole,
    KindBadgeRole,  // "" for a folder
    SizeTextRole,
    SizeStyleRole,  // SizeStyle
    BarRole,        // the share, at most 1
    IsCurrentRole,
  };
  Q_ENUM(Role)
  // How a row's size is shown, as the views compare it
  // (DirectoryRowsModel.Computing); the numbers are SizeText::Style's.
  enum class SizeStyle { Strong, Computing, Dim };
  Q_ENUM(SizeStyle)

  using StateListModel::StateListModel;
  void setRows(std::vector<DiskNode> rows, const std::optional<DiskNode>& current);
  const std::vector<DiskNode>& rows() const { return m_rows; }

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  std::vector<DiskNode> m_rows;
  std::optional<DiskNode> m_current;  // only path and size are read
};

class LargestFilesModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AnalyzePage.largest")

 public:
  enum Role { PathRole = Qt::UserRole + 1, NameRole, KindSymbolRole, KindBadgeRole, FolderRole, SizeTextRole };
  Q_ENUM(Role)

  using StateListModel::StateListModel;
  void setRows(std::vector<DiskNode> rows);
  const std::vector<DiskNode>& rows() const { return m_rows; }

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  std::vector<DiskNode> m_rows;
};

// One row per shown item, the category's title as the section; a category
// shows its first 40 items.
class CleanableItemsModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AnalyzePage.cleanable")

 public:
  enum Role { CategoryRole = Qt::UserRole + 1, NameRole, PathRole, SizeTextRole, RiskRole /* Risk::Level */ };
  Q_ENUM(Role)

  static constexpr int kShownPerCategory = 40;

  using StateListModel::StateListModel;
  void setGroups(const QList<CleanableGroup>& groups);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  struct Row {
    QString category;
    ScanItem item;
  };
  QStringList currentKeys() const override;
  std::vector<Row> m_rows;
};

#endif  // VESK_APP_ANALYZE_ANALYZEMODELS_H_
