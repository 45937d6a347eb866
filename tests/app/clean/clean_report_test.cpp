// Outcome reasons and the clean report: what counts as permanent, grouping
// order and the freed totals.
#include <QSettings>
#include <gtest/gtest.h>

#include "clean/CleanReport.h"

namespace {

using R = CleanOutcomeReason;

// The loop runs over allReasons, so a reason added to that list is checked too. The equality with
// two named reasons also fails if any other reason starts to count as a success.
TEST(CleanOutcomeReason, RawValuesRoundTripAndOnlyTwoAreSuccesses) {
  for (R r : CleanOutcome::allReasons) {
    EXPECT_EQ(CleanOutcome::fromRawValue(CleanOutcome::rawValue(r)), r);
    EXPECT_EQ(CleanOutcome::isSuccess(r), r == R::trashed || r == R::deletedPermanently);
  }
  EXPECT_EQ(CleanOutcome::rawValue(R::m_protected), "protected");
  // Parsing matches the exact spelling, and an unmatched word gives an empty result instead of
  // some default reason.
  EXPECT_FALSE(CleanOutcome::fromRawValue("Trashed"));
}

TEST(CleanReport, MergesBothSummariesInOrderAndGroupsByReason) {
  const QString trashPrefix = "/home/u/.local/share/Trash/files/";
  TrashService::Summary trash;
  trash.outcomes = {
      {"/home/u/Library/Caches/a", 100, true, "已移入废纸篓", "/home/u/.local/share/Trash/files/a", OutcomeKind::moved},
      {"/home/u/Library/Caches/b", 50, false, "写入失败", "", OutcomeKind::failed, EIO},
      {trashPrefix + "old", 30, true, "已永久删除", "", OutcomeKind::deleted},
      {"/elsewhere/x", 7, true, "已由管理员删除", "", OutcomeKind::deleted},
  };
  PrivilegedExecutor::Summary admin;
  admin.outcomes = {{"/Library/Caches/sys", 1000, true, "已删除", "/Library/Caches/sys", OutcomeKind::deleted},
                    {"/Library/Logs/l", 5, false, "删除失败（权限或只读）", "/Library/Logs/l", OutcomeKind::permission}};

  const CleanReport report(CleanOutcomes::of(trash), CleanOutcomes::of(admin), trashPrefix);
  // Rows 0 to 3 are the Trash outcomes and rows 4 and 5 the administrator's, each in its own
  // order; the index checks below rest on this.
  ASSERT_EQ(report.rows().size(), 6);
  EXPECT_FALSE(report.rows()[0].permanent);
  EXPECT_EQ(report.rows()[0].outcome.destination, QString("/home/u/.local/share/Trash/files/a"));
  EXPECT_TRUE(report.rows()[1].outcome.destination.isEmpty());
  EXPECT_TRUE(report.rows()[2].permanent);  // under the Trash folder
  EXPECT_TRUE(report.rows()[3].permanent);  // deleted, by the administrator
  EXPECT_EQ(report.rows()[4].reason, R::deletedPermanently);
  EXPECT_EQ(report.rows()[0].id(), "/home/u/Library/Caches/a|已移入废纸篓");

  QStringList order;
  for (const auto& g : report.groups()) order << g.id() + ":" + QString::number(g.rows.size());
  // Groups do not follow first appearance: the failed row is row 1 and the permission row is row
  // 5, yet permission comes first.
  EXPECT_EQ(order, QStringList({"trashed:1", "deletedPermanently:3", "permission:1", "failed:1"}));
  // Despite its name, trashedCount takes in permanent deletions: one moved and three deleted.
  EXPECT_EQ(report.trashedCount(), 4);
  // Successes alone add up: 100 + 30 + 7 + 1000 = 1137, without the failed 50 and 5.
  EXPECT_EQ(report.freedBytes(), 1137u);

  const CleanReport empty(std::nullopt, std::nullopt, trashPrefix);
  EXPECT_TRUE(empty.rows().isEmpty());
  EXPECT_TRUE(empty.groups().isEmpty());
  EXPECT_EQ(empty.freedBytes(), 0u);
}

TEST(CleanReport, ThePermanentBadgeIsNotTheLifetimeCounterText) {
  // The badge follows the stored language at each call. The key is removed at the end so that
  // later tests do not inherit it.
  QSettings().setValue("vesk.language", "en");
  EXPECT_EQ(CleanReport::permanentBadge(), "Permanent");
  QSettings().setValue("vesk.language", "zh-Hans");
  EXPECT_EQ(CleanReport::permanentBadge(), "永久");
  QSettings().remove("vesk.language");
}

}  // namespace
