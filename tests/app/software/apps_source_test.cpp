// Another feature asks the software state for the installed applications:
// one load for every asker, answers only after it ends, none for an asker
// that is gone, and the state's list and loading flag stay the software
// feature's own.
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "fixture.h"
#include "recorded_counters.h"
#include "software/InstalledAppsSupplier.h"
#include "software/SoftwareState.h"
#include "software_services.h"

namespace {

struct AppsFixture : ::testing::Test {
  AppsFixture() {
    f.write(f.bin + "/zed", "x", 0755);
    f.homeEntry("zed.desktop", "Type=Application\nName=Zed\nExec=zed\n");
  }
  SoftwareFixture f;
  vesk::platform::FakeProcessRunner noDpkg;
  RecordedCounters counters;
  SoftwareState software{
      softwareServices(counters, [this](SoftwareState::Services& sv) { sv.inventory.runner = &noDpkg; })};
  InstalledAppsSupplier supplier{software};
};

TEST_F(AppsFixture, AskersWaitForOneLoadAndGetItsList) {
  QObject first, second;
  auto gone = std::make_unique<QObject>();
  int answers = 0, goneAnswers = 0, loads = 0;
  InstalledAppsSource::Apps got;
  QObject::connect(&software, &SoftwareState::isLoadingAppsChanged, [&] { loads += software.isLoadingApps() ? 1 : 0; });

  supplier.whenInstalledAppsLoaded(&first, [&](const InstalledAppsSource::Apps& apps) {
    got = apps;
    ++answers;
  });
  EXPECT_TRUE(software.isLoadingApps());
  EXPECT_EQ(answers, 0);  // never before the list is there
  supplier.whenInstalledAppsLoaded(&second, [&](const InstalledAppsSource::Apps&) { ++answers; });
  supplier.whenInstalledAppsLoaded(gone.get(), [&](const InstalledAppsSource::Apps&) { ++goneAnswers; });
  gone.reset();

  ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 5000));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(goneAnswers, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, "Zed");
  EXPECT_EQ(QString::fromStdString(got[0].first), software.installedApps()[0].bundleId);

  // Loaded: the answer comes at once, and nothing is loaded again.
  bool now = false;
  supplier.whenInstalledAppsLoaded(&first, [&](const InstalledAppsSource::Apps& apps) { now = apps.size() == 1; });
  EXPECT_TRUE(now);
  EXPECT_FALSE(software.isLoadingApps());
  EXPECT_EQ(loads, 1);
}

TEST_F(AppsFixture, AnAskerJoinsALoadTheSoftwarePageStarted) {
  software.loadInstalledApps();
  ASSERT_TRUE(software.isLoadingApps());
  QObject asker;
  bool answered = false;
  supplier.whenInstalledAppsLoaded(&asker, [&](const InstalledAppsSource::Apps& apps) { answered = apps.size() == 1; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
}

}  // namespace
