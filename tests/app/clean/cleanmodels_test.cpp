// The clean page's list models: the category rows and the expanded
// category's items follow the state, keep their rows across an in-place
// change and satisfy Qt's model contracts.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "clean/CleanState.h"
#include "model_check.h"
#include "recorded_counters.h"
#include "scan_item.h"

namespace {

CleanState::CleanCategory category(const QString& id, QList<ScanItem> items) {
  CleanState::CleanCategory c;
  c.id = id;
  c.title = id.toUpper();
  c.items = std::move(items);
  return c;
}

TEST(CleanCategoryModel, RowsFollowTheCategories) {
  RecordedCounters counters;
  CleanState s(counters);
  CleanCategoryModel& m = *s.categoryModel();
  ModelCheck check(&m);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy count(&m, &StateListModel::countChanged);

  auto caches = category("caches", {item("/a", 10), item("/b", 5, RiskLevel::dangerous)});
  caches.note = QStringLiteral("why");
  s.setCategories({caches, category("logs", {})});
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(count.count(), 1);
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::IdRole).toString(), "caches");
  EXPECT_EQ(cell(m, 0, Qt::DisplayRole).toString(), "CACHES");
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::BytesRole).toULongLong(), 15u);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::ItemCountRole).toInt(), 2);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::NoteRole).toString(), "why");
  EXPECT_TRUE(cell(m, 1, CleanCategoryModel::NoteRole).isNull());  // no note is no text, not an empty one
  EXPECT_EQ(m.roleNames().value(CleanCategoryModel::SelectedBytesRole), "selectedBytes");

  // Selecting in place keeps the rows (a view keeps its place) and tells
  // the views what changed.
  s.modifyCategories([](auto& list) { list[0].selectAll(true); });
  EXPECT_EQ(resets.count(), 1);
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::SelectedBytesRole).toULongLong(), 10u);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::SelectedCountRole).toInt(), 1);

  s.setExpandedCategory(QStringLiteral("logs"));
  EXPECT_FALSE(cell(m, 0, CleanCategoryModel::ExpandedRole).toBool());
  EXPECT_TRUE(cell(m, 1, CleanCategoryModel::ExpandedRole).toBool());

  // Other categories: new rows.
  s.setCategories({category("logs", {}), category("caches", {})});
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(cell(m, 0, CleanCategoryModel::IdRole).toString(), "logs");
  s.setCategories({});
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(count.count(), 2);
  EXPECT_FALSE(cell(m, 0, CleanCategoryModel::IdRole).isValid());
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

TEST(CleanItemModel, ShowsTheExpandedCategorysItems) {
  RecordedCounters counters;
  CleanState s(counters);
  CleanItemModel& m = *s.itemModel();
  ModelCheck check(&m);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

  s.setCategories({category("caches", {item("/u/Caches/Foo", 10), item("/u/Caches/Bar", 5, RiskLevel::caution)}),
                   category("logs", {item("/var/log/x.log", 3)})});
  EXPECT_EQ(m.rowCount(), 0);  // nothing expanded
  s.setExpandedCategory(QStringLiteral("caches"));
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(cell(m, 0, CleanItemModel::PathRole).toString(), "/u/Caches/Foo");
  EXPECT_EQ(cell(m, 0, CleanItemModel::NameRole).toString(), "Foo");
  EXPECT_EQ(cell(m, 1, CleanItemModel::RiskRole).toString(), "caution");
  EXPECT_FALSE(cell(m, 0, CleanItemModel::SelectedRole).toBool());

  const int resetsBefore = resets.count();
  s.modifyCategories([](auto& list) { list[0].selectedPaths.insert(QStringLiteral("/u/Caches/Bar")); });
  s.setSystemRuleByPath({{"/u/Caches/Bar", "rule.x"}});
  EXPECT_EQ(resets.count(), resetsBefore);  // same items: rows stay
  EXPECT_TRUE(cell(m, 1, CleanItemModel::SelectedRole).toBool());
  EXPECT_EQ(cell(m, 1, CleanItemModel::SystemRuleRole).toString(), "rule.x");
  EXPECT_EQ(cell(m, 0, CleanItemModel::SystemRuleRole).toString(), "");

  s.setExpandedCategory(QStringLiteral("logs"));
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(cell(m, 0, CleanItemModel::BytesRole).toULongLong(), 3u);
  s.setExpandedCategory(QStringLiteral("gone"));  // an id that names no category
  EXPECT_EQ(m.rowCount(), 0);
  s.setExpandedCategory(QStringLiteral("logs"));
  s.setCategories({});  // the expanded category went away with the results
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

}  // namespace
