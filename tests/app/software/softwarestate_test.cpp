// SoftwareState: the announcement rules of its members, the sub-page
// enumerations, the selected applications' bytes, and the application list
// model.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "model_check.h"
#include "recorded_counters.h"
#include "software/SoftwareState.h"
#include "software_services.h"

namespace {

// Builds a minimal list entry. The name is the last dot-separated part of the id, so "com.a" gives
// name "a" and, with no path passed, "/opt/a". Two copies that share an id need an explicit path
// to differ.
InstalledApp app(const QString& bundleId, quint64 bytes, const QString& path = {}) {
  InstalledApp a;
  a.name = bundleId.section('.', -1);
  a.bundleId = bundleId;
  a.path = path.isEmpty() ? "/opt/" + a.name : path;
  a.sizeBytes = bytes;
  return a;
}

TEST(SoftwareState, AnnouncementsFollowEachMembersRule) {
  RecordedCounters counters;
  SoftwareState s(softwareServices(counters));
  EXPECT_EQ(s.softwareSubTab(), SoftwareState::SoftwareSubTab::Uninstall);
  EXPECT_EQ(s.sortColumn(), SoftwareState::AppSortColumn::name);
  EXPECT_TRUE(s.sortAscending());

  // Expected count is 2: one for the first fill, none for the equal list, one for the added
  // advisory.
  QSignalSpy apps(&s, &SoftwareState::installedAppsChanged);
  QList<InstalledApp> list{app("com.a", 5)};
  s.setInstalledApps(list);
  s.setInstalledApps(list);  // memberwise equal: quiet
  list[0].advisories = {UninstallAdvisory{UninstallAdvisory::Kind::inputMethod}};  // one field deep inside is a change
  s.setInstalledApps(list);
  EXPECT_EQ(apps.count(), 2);

  QSignalSpy checked(&s, &SoftwareState::appUpdatesCheckedAtChanged);
  // The member starts out empty, so storing nullopt again changes nothing and stays silent.
  s.setAppUpdatesCheckedAt(std::nullopt);
  EXPECT_EQ(checked.count(), 0);
  // Second 0 of the epoch is a real time, distinct from "not checked yet", so it has to be
  // announced.
  s.setAppUpdatesCheckedAt(QDateTime::fromSecsSinceEpoch(0));
  EXPECT_EQ(checked.count(), 1);

  QSignalSpy brew(&s, &SoftwareState::brewEnvCacheChanged);
  s.setBrewEnvCache(std::nullopt);  // no equality: always news
  EXPECT_EQ(brew.count(), 1);

  QSignalSpy outcomes(&s, &SoftwareState::uninstallOutcomesChanged);
  // The list needs one element before the next step, whose callback indexes all[0]. The set and
  // the in-place edit announce once each.
  s.setUninstallOutcomes({SoftwareState::UninstallOutcome{}});
  s.modifyUninstallOutcomes([](auto& all) { all[0].preservedCount += 1; });
  EXPECT_EQ(outcomes.count(), 2);
}

TEST(SoftwareState, SelectedAppBytesCountsEveryListedCopy) {
  RecordedCounters counters;
  SoftwareState s(softwareServices(counters));
  QSignalSpy spy(&s, &SoftwareState::selectedAppBytesChanged);
  s.setInstalledApps({app("com.a", 5), app("com.a", 5, "/home/u/Applications/a"), app("com.b", 7)});
  // Selection goes by bundle id, so "com.a" picks up both paths: 5 + 5 = 10. "com.gone" matches no
  // listed application and adds nothing, and "com.b" is left out.
  s.setAppSelection({"com.a", "com.gone"});
  EXPECT_EQ(s.selectedAppBytes(), 10u);  // listed twice counts twice
  // One signal per setter: the sum depends on both the list and the selection, so a change to
  // either is announced.
  EXPECT_EQ(spy.count(), 2);
}

TEST(SoftwareState, SubPageRawValues) {
  // Raw values are the Chinese strings, not the enumerator names, so the English word finds
  // nothing.
  EXPECT_FALSE(SoftwareState::softwareSubTabFromRawValue("uninstall").has_value());
  EXPECT_EQ(SoftwareState::softwareSubTabFromRawValue("卸载"), SoftwareState::SoftwareSubTab::Uninstall);
  EXPECT_EQ(SoftwareState::softwareSubTabFromRawValue("启动项"), SoftwareState::SoftwareSubTab::Startup);
  EXPECT_EQ(SoftwareState::appSortColumnFromRawValue("占用体积"), SoftwareState::AppSortColumn::size);
  EXPECT_FALSE(SoftwareState::appSortColumnFromRawValue("").has_value());
  // Round trip: each listed column must come back from its own raw value.
  for (auto c : SoftwareState::allAppSortColumns) {
    EXPECT_EQ(SoftwareState::appSortColumnFromRawValue(SoftwareState::rawValue(c)), c);
  }
}

TEST(InstalledAppModel, RowsFollowTheApplicationsSelectionAndUpdates) {
  RecordedCounters counters;
  SoftwareState s(softwareServices(counters));
  InstalledAppModel& m = *s.appModel();
  ModelCheck check(&m);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

  auto a = app("com.a", 5);
  a.lastUsed = QDateTime::fromSecsSinceEpoch(100);
  a.brewToken = QStringLiteral("a");
  s.setInstalledApps({a, app("com.b", 7)});
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(cell(m, 0, Qt::DisplayRole).toString(), "a");
  EXPECT_EQ(cell(m, 0, InstalledAppModel::LastUsedRole).toDateTime(), QDateTime::fromSecsSinceEpoch(100));
  EXPECT_FALSE(cell(m, 1, InstalledAppModel::LastUsedRole).toDateTime().isValid());
  EXPECT_EQ(cell(m, 0, InstalledAppModel::BrewTokenRole).toString(), "a");
  EXPECT_EQ(cell(m, 1, InstalledAppModel::SizeBytesRole).toULongLong(), 7u);

  // Counted after the list is filled, so only the two calls below are measured. A reset would make
  // attached views drop their current index and selection, so ticking an application must not
  // cause one.
  const int resetsBefore = resets.count();
  s.setAppSelection({"com.b"});
  s.setAppUpdates({{"com.a", "2.0"}});
  EXPECT_EQ(resets.count(), resetsBefore);
  EXPECT_FALSE(cell(m, 0, InstalledAppModel::SelectedRole).toBool());
  EXPECT_TRUE(cell(m, 1, InstalledAppModel::SelectedRole).toBool());
  EXPECT_EQ(cell(m, 0, InstalledAppModel::UpdateVersionRole).toString(), "2.0");
  EXPECT_EQ(cell(m, 1, InstalledAppModel::UpdateVersionRole).toString(), "");

  // Dropping "com.a" moves "com.b" from row 1 to row 0; checking the id there shows that the right
  // row went, not just that the count fell.
  s.setInstalledApps({app("com.b", 7)});
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(cell(m, 0, InstalledAppModel::BundleIdRole).toString(), "com.b");
  EXPECT_TRUE(ModelCheck::problems().isEmpty()) << ModelCheck::problems().join('\n').toStdString();
}

}  // namespace
