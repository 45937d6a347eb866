// The clean page's list models: the category rows and the expanded
// category's items follow the state, keep their rows across an in-place
// change and satisfy Qt's model contracts; the rows the page builds for the
// open category arrive over several frames and are never another category's.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "services/Risk.h"
#include "clean/CleanShownItems.h"
#include "clean/CleanState.h"
#include "clean/fake_clean_services.h"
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

CleanState::CleanCategory numbered(const QString& id, int count) {
  QList<ScanItem> items;
  for (int i = 0; i < count; ++i) {
    items.append(item("/c/" + id.toStdString() + "/" + std::to_string(i), 10 + i,
                      i % 3 == 0 ? RiskLevel::caution : RiskLevel::safe));
  }
  return category(id, items);
}

// Every role of every row, as a view would read them.
QList<QVariantList> contents(const QAbstractItemModel& m) {
  QList<QVariantList> rows;
  for (int r = 0; r < m.rowCount(); ++r) {
    QVariantList row;
    for (int role : m.roleNames().keys()) row.append(m.data(m.index(r, 0), role));
    rows.append(row);
  }
  return rows;
}

TEST(CleanCategoryModel, RowsFollowTheCategories) {
  RecordedCounters counters;
  CleanState s(fakeCleanServices(counters));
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
  CleanState s(fakeCleanServices(counters));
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
  EXPECT_EQ(cell(m, 1, CleanItemModel::RiskRole), QVariant(static_cast<int>(Risk::Level::Caution)));
  EXPECT_FALSE(cell(m, 0, CleanItemModel::SelectedRole).toBool());

  const int resetsBefore = resets.count();
  s.modifyCategories([](auto& list) { list[0].selectedPaths.insert("/u/Caches/Bar"); });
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

TEST(CleanShownItems, BuildsTheOpenCategorysRowsOverFramesAndNeverShowsAnotherCategorysRows) {
  RecordedCounters counters;
  CleanState s(fakeCleanServices(counters));
  CleanShownItems shown;
  shown.setSourceModel(s.itemModel());
  ModelCheck check(&shown);
  s.setCategories({numbered("big", 120), numbered("small", 3)});
  EXPECT_EQ(shown.rowCount(), 0);
  EXPECT_EQ(shown.categoryId(), "");

  // Whenever the category is announced, the rows already are its own: a
  // view that waits for its id never builds rows of the category before.
  QStringList wrongRows;
  QObject::connect(&shown, &CleanShownItems::categoryIdChanged, [&] {
    for (int r = 0; r < shown.rowCount(); ++r) {
      const QString path = shown.index(r, 0).data(CleanItemModel::PathRole).toString();
      if (!path.startsWith("/c/" + shown.categoryId() + "/")) wrongRows << shown.categoryId() + ": " + path;
    }
  });

  s.setExpandedCategory(QStringLiteral("big"));
  EXPECT_EQ(shown.categoryId(), "big");
  EXPECT_EQ(shown.rowCount(), CleanShownItems::kFirstBatch);
  EXPECT_TRUE(shown.building());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.building(); }, 5000));
  ASSERT_EQ(shown.rowCount(), CleanShownItems::kLimit);
  for (int r = 0; r < shown.rowCount(); ++r) {
    EXPECT_EQ(shown.index(r, 0).data(CleanItemModel::PathRole).toString(), QStringLiteral("/c/big/%1").arg(r));
  }

  // A tick keeps every built row.
  QSignalSpy resets(&shown, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&shown, &QAbstractItemModel::rowsRemoved);
  s.selection()->toggleItem(QStringLiteral("big"), QStringLiteral("/c/big/7"));
  EXPECT_EQ(resets.count() + removed.count(), 0);
  EXPECT_EQ(shown.rowCount(), CleanShownItems::kLimit);
  EXPECT_EQ(shown.index(7, 0).data(CleanItemModel::SelectedRole).toBool(),
            s.categories()[0].selectedPaths.contains("/c/big/7"));

  // Fewer items than a batch: all at once, nothing left to build.
  s.setExpandedCategory(QStringLiteral("small"));
  EXPECT_EQ(shown.categoryId(), "small");
  EXPECT_EQ(shown.rowCount(), 3);
  EXPECT_FALSE(shown.building());

  // Back to the big one: built over frames again; finish() builds the rest.
  s.setExpandedCategory(QStringLiteral("big"));
  EXPECT_EQ(shown.rowCount(), CleanShownItems::kFirstBatch);
  shown.finish();
  EXPECT_EQ(shown.rowCount(), CleanShownItems::kLimit);
  EXPECT_FALSE(shown.building());

  s.setExpandedCategory(std::nullopt);
  EXPECT_EQ(shown.categoryId(), "");
  EXPECT_EQ(shown.rowCount(), 0);
  EXPECT_TRUE(wrongRows.isEmpty()) << wrongRows.join('\n').toStdString();
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

// A change of selections alone tells the views only of the figures and ticks
// it moves; what they then read must be what a model built afresh over the
// same categories shows.
TEST(CleanModels, SelectionChangesAnnounceOnlyWhatMovedAndReadLikeAFreshModel) {
  RecordedCounters counters;
  CleanState s(fakeCleanServices(counters));
  s.setCategories({numbered("a", 6), numbered("b", 4), numbered("c", 5)});
  s.setExpandedCategory(QStringLiteral("b"));
  CleanCategoryModel& cats = *s.categoryModel();
  CleanItemModel& items = *s.itemModel();
  const QList<int> moved = {CleanCategoryModel::SelectedBytesRole, CleanCategoryModel::SelectedCountRole,
                            CleanCategoryModel::SelectionStateRole};

  struct Case {
    const char* what;
    std::function<void()> change;
    QList<int> categoryRows;  // rows the category model announces
    bool itemsTold;           // the open category's ticks are announced
  };
  const QList<Case> cases = {
      {"a tick in the open category", [&] { s.selection()->toggleItem("b", "/c/b/2"); }, {1}, true},
      {"a tick in a closed category", [&] { s.selection()->toggleItem("c", "/c/c/0"); }, {2}, false},
      {"one closed category's box",
       [&] { s.selection()->modifySelections([](auto& l) { l[0].selectAll(true); }, 0); }, {0}, false},
      {"the open category's box",
       [&] { s.selection()->modifySelections([](auto& l) { l[1].selectAll(false); }, 1); }, {1}, true},
      {"every category", [&] { s.selection()->modifySelections([](auto& l) { for (auto& c : l) c.selectSafe(); }); },
       {0, 1, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QSignalSpy catChanges(&cats, &QAbstractItemModel::dataChanged);
    QSignalSpy catResets(&cats, &QAbstractItemModel::modelReset);
    QSignalSpy itemChanges(&items, &QAbstractItemModel::dataChanged);
    QSignalSpy itemResets(&items, &QAbstractItemModel::modelReset);
    c.change();
    EXPECT_EQ(catResets.count() + itemResets.count(), 0);
    QList<int> rows;
    for (const QList<QVariant>& args : catChanges) {
      for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r) rows.append(r);
      EXPECT_EQ(args[2].value<QList<int>>(), moved);
    }
    EXPECT_EQ(rows, c.categoryRows);
    EXPECT_EQ(itemChanges.count(), c.itemsTold ? 1 : 0);
    if (c.itemsTold) {
      EXPECT_EQ(itemChanges[0][2].value<QList<int>>(), QList<int>{CleanItemModel::SelectedRole});
    }

    RecordedCounters freshCounters;
    CleanState fresh(fakeCleanServices(freshCounters));
    fresh.setCategories(s.categories());
    fresh.setExpandedCategory(QStringLiteral("b"));
    EXPECT_EQ(contents(cats), contents(*fresh.categoryModel()));
    EXPECT_EQ(contents(items), contents(*fresh.itemModel()));
  }

  // Anything more than a selection still renews the rows.
  QSignalSpy itemResets(&items, &QAbstractItemModel::modelReset);
  s.modifyCategories([](auto& l) { l[1].items.removeFirst(); });
  EXPECT_EQ(itemResets.count(), 1);
  EXPECT_EQ(items.rowCount(), 3);
}

}  // namespace
