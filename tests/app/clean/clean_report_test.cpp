// Outcome reasons and the clean report: keyword order, case folding, what
// counts as permanent, grouping order and the freed totals.
#include <QSettings>
#include <gtest/gtest.h>

#include "clean/CleanReport.h"

namespace {

using R = CleanOutcomeReason;

TEST(CleanOutcomeReason, ClassifiesTheProgramsOwnTextsAndKeywordOrder) {
  const struct {
    bool success;
    bool permanent;
    const char* message;
    R reason;
  } cases[] = {
      {true, false, "已移入废纸篓", R::trashed},
      {true, true, "已永久删除", R::deletedPermanently},
      {false, false, "已不存在，跳过", R::missing},
      {false, false, "文件不存在", R::missing},
      {false, true, "无法删除：no such file or directory", R::missing},
      {false, false, "权限不足（可能需要授予完全磁盘访问）", R::permission},
      {false, true, "删除失败（权限或只读）", R::permission},
      {false, false, "Operation Not Permitted", R::permission},  // lower-cased first
      {false, false, "文件不存在，且权限不足", R::missing},         // first line wins
      {false, false, "复验未通过：命中保护名单", R::m_protected},
      {false, false, "Resource BUSY (error 16)", R::running},       // running before failed
      {false, false, "写入失败", R::failed},
      {false, false, "所在卷为只读", R::unknown},
      {false, true, "已取消授权，未做任何删除", R::unknown},
      {false, true, "执行未返回结果", R::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanOutcome::classify(c.success, c.permanent, QString::fromUtf8(c.message)), c.reason) << c.message;
  }
}

TEST(CleanOutcomeReason, RawValuesRoundTripAndOnlyTwoAreSuccesses) {
  for (R r : CleanOutcome::allReasons) {
    EXPECT_EQ(CleanOutcome::fromRawValue(CleanOutcome::rawValue(r)), r);
    EXPECT_EQ(CleanOutcome::isSuccess(r), r == R::trashed || r == R::deletedPermanently);
  }
  EXPECT_EQ(CleanOutcome::rawValue(R::m_protected), "protected");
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

  const CleanReport report(trash, admin, trashPrefix);
  ASSERT_EQ(report.rows().size(), 6);
  EXPECT_FALSE(report.rows()[0].permanent);
  EXPECT_EQ(report.rows()[0].trashedTo, QString("/home/u/.local/share/Trash/files/a"));
  EXPECT_EQ(report.rows()[1].trashedTo, std::nullopt);
  EXPECT_TRUE(report.rows()[2].permanent);  // under the Trash folder
  EXPECT_TRUE(report.rows()[3].permanent);  // deleted, by the administrator
  EXPECT_EQ(report.rows()[4].reason, R::deletedPermanently);
  EXPECT_EQ(report.rows()[0].id(), "/home/u/Library/Caches/a|已移入废纸篓");

  QStringList order;
  for (const auto& g : report.groups()) order << g.id() + ":" + QString::number(g.rows.size());
  EXPECT_EQ(order, QStringList({"trashed:1", "deletedPermanently:3", "permission:1", "failed:1"}));
  EXPECT_EQ(report.trashedCount(), 4);
  EXPECT_EQ(report.freedBytes(), 1137u);

  const CleanReport empty(std::nullopt, std::nullopt, trashPrefix);
  EXPECT_TRUE(empty.rows().isEmpty());
  EXPECT_TRUE(empty.groups().isEmpty());
  EXPECT_EQ(empty.freedBytes(), 0u);
}

TEST(CleanReport, ThePermanentBadgeIsNotTheLifetimeCounterText) {
  QSettings().setValue("vesk.language", "en");
  EXPECT_EQ(CleanReport::permanentBadge(), "Permanent");
  QSettings().setValue("vesk.language", "zh-Hans");
  EXPECT_EQ(CleanReport::permanentBadge(), "永久");
  QSettings().remove("vesk.language");
}

}  // namespace
