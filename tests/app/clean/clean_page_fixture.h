// The clean page's fixture home: a temporary macOS-like home folder with
// more than fifty application cache folders, a chat cache, a developer cache
// and a Trash entry, set as HOME while the fixture lives; the clean flow's
// services over it (administrator runs and tmutil go to a fake runner).
#ifndef VESK_TESTS_APP_CLEAN_CLEAN_PAGE_FIXTURE_H_
#define VESK_TESTS_APP_CLEAN_CLEAN_PAGE_FIXTURE_H_

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "clean/CleanState.h"
#include "clean/no_installed_apps.h"
#include "fixture.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"

class CleanFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString home READ home CONSTANT)
 public:
  CleanFixture() {
    for (int i = 0; i < 60; ++i) {
      vesk::testing::write_file(m_home.path("Library/Caches/com.fixture.Many" + std::to_string(i) + "/cache.bin"),
                 (10 + i) * 1024);
    }
    vesk::testing::write_file(m_home.path("Library/Caches/com.fixture.缓存样例/数据.bin"), 90 * 1024);
    vesk::testing::write_file(m_home.path("Library/Caches/com.hnc.Discord/cache.bin"), 50 * 1024);
    vesk::testing::write_file(m_home.path(".npm/_cacache/index"), 30 * 1024);
    vesk::testing::write_file(m_home.path(".local/share/Trash/files/old.txt"), 1 << 20);
    m_places.setDataDirs({m_home.path(".local/share")});
    m_runningApps = vesk::platform::makeLinuxRunningApps(m_places);
  }
  QString home() const { return QString::fromStdString(m_home.path("")); }
  // Puts the fixture's places, runner and running applications among the
  // clean services; the home holds no installed applications.
  void adjust(CleanState::Services& s) {
    s.places = &m_places;
    s.runner = &m_runner;
    s.runningApps = m_runningApps.get();
    s.installedApps = &m_noApps;
    s.manualBudgetSeconds = 0.5;
  }
  // True when the path still exists.
  Q_INVOKABLE bool exists(const QString& relative) const {
    return QFileInfo::exists(QString::fromStdString(m_home.path(relative.toStdString())));
  }

 private:
  NoInstalledApps m_noApps;
  vesk::testing::TempDir m_home;
  vesk::testing::ScopedEnv m_homeEnv{"HOME", m_home.path("")};
  vesk::platform::FakePlaces m_places{m_home.path("")};
  vesk::platform::FakeProcessRunner m_runner;
  std::unique_ptr<vesk::platform::RunningApps> m_runningApps;
};

#endif  // VESK_TESTS_APP_CLEAN_CLEAN_PAGE_FIXTURE_H_
