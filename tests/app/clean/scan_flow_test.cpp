// The staged clean scan against the real engine on a temporary macOS-like
// home folder, with a running fixture application that holds a cache; and
// the administrator system scan with a fake runner.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AppState.h"
#include "clean/CleanState.h"
#include "services/PrivilegedExecutor.h"
#include "clean/SystemScanCache.h"
#include "clean/no_installed_apps.h"
#include "fixture.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "services/Lanes.h"

extern char** environ;

using namespace vesk::testing;
using vesk::platform::FakeProcessRunner;
using vesk::platform::ProcessRequest;

namespace {

class ScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(home.path("Library/Caches/com.hnc.Discord/cache.bin"), 50 * 1024);
    write_file(home.path("Library/Application Support/Figma/Cache/f.bin"), 80 * 1024);
    write_file(home.path("Library/Application Support/Slack/Cache/s.bin"), 20 * 1024);
    write_file(home.path(".npm/_cacache/index"), 30 * 1024);
    write_file(home.path("Library/Caches/com.removed.gone/old.bin"), 200 * 1024);  // leftover of a removed app
    write_file(home.path("Library/Logs/gone.log"), 4 * 1024);
    write_file(home.path(".local/share/Trash/files/old.txt"), 1 << 20);
    places.setDataDirs({home.path(".local/share")});
    places.setOwnExecutable("/opt/Ves'k/Vesk");

    // The running holder: a program named by a desktop entry called Figma.
    const std::string program = home.path("bin/figma-desktop");
    make_dirs(home.path("bin"));
    std::filesystem::copy_file("/bin/sleep", program);
    make_dirs(home.path(".local/share/applications"));
    std::ofstream(home.path(".local/share/applications/com.figma.Desktop.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Figma\nExec=" << program << "\n";
    const char* argv[] = {program.c_str(), "60", nullptr};
    ASSERT_EQ(posix_spawn(&holder, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    QTest::qWaitFor([&] { return !runningApps->regularApplications().empty(); }, 2000);

    CleanExclusions ex;
    ex.add({CleanExclusions::Rule::Kind::path, QString::fromStdString(home.path("Library/Application Support/Slack"))});
    state.exclusions()->setRules(ex);
  }
  void TearDown() override {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QSettings().remove("vesk.defaultSelection");
  }

  void adjust(CleanState::Services& s) {
    s.places = &places;
    s.runner = &runner;
    s.runningApps = runningApps.get();
    s.installedApps = &noApps;
    s.manualBudgetSeconds = 0.5;
  }

  void scan() {
    QSignalSpy done(&state, &CleanState::scanFinished);
    state.startScan();
    ASSERT_TRUE(done.wait(60000));
  }

  const CleanState::CleanCategory* category(const char* id) const {
    for (const auto& c : state.categories()) {
      if (c.id == QLatin1String(id)) return &c;
    }
    return nullptr;
  }

  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  vesk::platform::FakePlaces places{home.path()};
  FakeProcessRunner runner;  // no tmutil, no pkexec
  std::unique_ptr<vesk::platform::RunningApps> runningApps = vesk::platform::makeLinuxRunningApps(places);
  pid_t holder = -1;
  NoInstalledApps noApps;
  AppState app{[this](CleanState::Services& s) { adjust(s); }};
  CleanState& state = *app.clean();
};

TEST_F(ScanFixture, StagesEndInOrderedPreselectedCategoriesWithGrowingProgress) {
  std::vector<quint64> progress;
  QObject::connect(&state, &CleanState::scanBytesChanged, [&] { progress.push_back(state.scanBytes()); });
  std::vector<CleanState::ScanPhase> phases;
  QObject::connect(&state, &CleanState::phaseChanged, [&] { phases.push_back(state.phase()); });
  scan();
  EXPECT_EQ(phases, (std::vector{CleanState::ScanPhase::Scanning, CleanState::ScanPhase::Results}));

  QStringList ids;
  for (const auto& c : state.categories()) ids.push_back(c.id);
  EXPECT_EQ(ids, (QStringList{"app", "comm", "design", "developer", "uninstall", "system", "trash", "manual"}));

  // Progress only grows, and ends on the full plan's total.
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  quint64 total = 0;
  for (const auto& c : state.categories()) {
    if (c.id != u"trash" && c.id != u"system" && c.id != u"manual") {
      for (const ScanItem& i : c.items) total += i.bytes;
    }
  }
  total += allocated_bytes(home.path("Library/Application Support/Slack/Cache/s.bin"));  // excluded later
  EXPECT_EQ(state.scanBytes(), total);

  EXPECT_GT(state.scannedItemCount(), 0);

  // The excluded folder is gone and counted.
  for (const auto& c : state.categories()) {
    for (const ScanItem& i : c.items) EXPECT_EQ(i.path.find("/Slack"), std::string::npos) << i.path;
  }
  EXPECT_EQ(state.exclusions()->excludedItemCount(), 1);

  // The running Figma holds its cache: listed, and the cache not selected.
  ASSERT_EQ(state.cacheHolders().size(), 1);
  EXPECT_EQ(state.cacheHolders()[0].name, "Figma");
  EXPECT_EQ(state.cacheHolders()[0].pid, holder);
  const auto* design = category("design");
  ASSERT_TRUE(design);
  ASSERT_FALSE(design->items.isEmpty());
  EXPECT_TRUE(design->selectedPaths.isEmpty());
  const QString figma = QString::fromStdString(design->items[0].path);
  EXPECT_TRUE(state.selection()->cacheItemInUse(figma));
  state.selection()->toggleItem("design", figma);
  EXPECT_TRUE(category("design")->selectedPaths.isEmpty());  // a held path cannot be selected

  // Safe items are selected by default (the removed app's leftover is only
  // "caution"); messaging and system never.
  ASSERT_EQ(category("app")->items.size(), 1);
  EXPECT_EQ(category("app")->items[0].risk, RiskLevel::caution);
  EXPECT_TRUE(category("app")->selectedPaths.isEmpty());
  EXPECT_TRUE(category("comm")->selectedPaths.isEmpty());
  const auto* trash = category("trash");
  ASSERT_EQ(trash->items.size(), 1);
  EXPECT_EQ(trash->items[0].bytes, 1u << 20);
  // Trash entries go for good: never ticked until the person ticks them.
  EXPECT_TRUE(trash->selectedPaths.isEmpty());
  EXPECT_FALSE(trash->note);

  // The holder quits; after the delayed refresh the cache is free.
  QSignalSpy holders(&state, &CleanState::cacheHoldersChanged);
  state.quitCacheHolders();
  EXPECT_EQ(state.cacheHolders().size(), 1);  // unchanged until the refresh
  ASSERT_TRUE(holders.wait(5000));
  EXPECT_TRUE(state.cacheHolders().isEmpty());
  state.selection()->toggleItem("design", figma);
  EXPECT_TRUE(category("design")->selectedPaths.contains(figma.toUtf8()));
}

// The scan asks the owner of the installed applications once and runs only
// when the answer is there; the clean state keeps no list of its own.
TEST_F(ScanFixture, TheScanWaitsForTheInstalledApplications) {
  struct HeldApps : InstalledAppsSource {
    void whenInstalledAppsLoaded(QObject* receiver, Ready r) override {
      ++asks;
      asker = receiver;
      ready = std::move(r);
    }
    int asks = 0;
    QObject* asker = nullptr;
    Ready ready;
  } held;
  CleanState::Services services = state.services();
  services.installedApps = &held;
  CleanState waiting(services);
  QSignalSpy done(&waiting, &CleanState::scanFinished);
  waiting.startScan();
  ASSERT_EQ(held.asks, 1);
  EXPECT_EQ(held.asker, &waiting);
  waiting.startScan();  // a scan under way: not asked again
  EXPECT_EQ(held.asks, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(waiting.phase(), CleanState::ScanPhase::Scanning);
  EXPECT_EQ(waiting.scannedItemCount(), 0);  // not even the quick stage has run

  held.ready({{"com.figma.Desktop", "Figma"}});
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(waiting.phase(), CleanState::ScanPhase::Results);
  EXPECT_EQ(held.asks, 1);
}

TEST_F(ScanFixture, DefaultSelectionFollowsTheSetting) {
  for (const char* mode : {"all", "none", "safe", "odd"}) {
    QSettings().setValue("vesk.defaultSelection", mode);
    scan();
    int selected = 0;
    for (const auto& c : state.categories()) {
      if (c.id == u"system" || c.id == u"comm" || c.id == u"trash") {
        EXPECT_TRUE(c.selectedPaths.isEmpty()) << mode;
      }
      selected += c.selectedPaths.size();
      for (const ScanItem& i : c.items) {
        const bool isSelected = c.selectedPaths.contains(QByteArray::fromStdString(i.path));
        if (QString(mode) == "none" || i.risk == RiskLevel::dangerous || c.id == u"system" || c.id == u"comm" ||
            c.id == u"trash" ||
            state.selection()->cacheItemInUse(QString::fromStdString(i.path))) {
          EXPECT_FALSE(isSelected) << mode << " " << i.path;
        } else if (QString(mode) == "all" || i.risk == RiskLevel::safe) {
          EXPECT_TRUE(isSelected) << mode << " " << i.path;
        } else {
          EXPECT_FALSE(isSelected) << mode << " " << i.path;
        }
      }
    }
    // The fixture's only safe items are Trash entries, which no mode ticks.
    if (QString(mode) == "all") {
      EXPECT_GT(selected, 0) << mode;
    }
  }
}

// A FIFO planted as a Trash entry's description, and one as an entry, never
// hold up the staged scan: it ends with the entry listed.
TEST_F(ScanFixture, APlantedFifoNeverHoldsTheScan) {
  std::filesystem::create_directories(home.path(".local/share/Trash/info"));
  ASSERT_EQ(::mkfifo(home.path(".local/share/Trash/info/old.txt.trashinfo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(home.path(".local/share/Trash/files/pipe").c_str(), 0600), 0);
  scan();
  const auto* trash = category("trash");
  ASSERT_TRUE(trash);
  EXPECT_EQ(trash->items.size(), 2);
}

TEST_F(ScanFixture, ASecondStartWhileScanningDoesNothing) {
  QSignalSpy done(&state, &CleanState::scanFinished);
  state.startScan();
  state.setCategories({});  // would be cleared again by a restart
  const auto history = state.livePathHistory();
  state.startScan();
  EXPECT_EQ(state.livePathHistory(), history);
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(done.size(), 1);
  Lane::of(lanes::cleanScan).await();  // a second scan would still be on the lane or queued
  QCoreApplication::processEvents();
  EXPECT_EQ(done.size(), 1);
  EXPECT_LE(state.livePathHistory().size(), 5);
}

// The output of the elevated run: a warning line, then the scan.
std::string elevatedOutput(const SystemScan& scan) {
  return std::string(PrivilegedExecutor::kStartMarker) + "\nwarning: something\n" + *records::encode(scan) + "\n";
}

TEST_F(ScanFixture, TheElevatedScanFillsTheSystemCategoryAndTheCacheServesTheNextScan) {
  scan();
  SystemScan elevated;
  elevated.rules.push_back(SystemRuleSummary{"system-cache-files", "系统缓存文件", "/Library/Caches", true,
                                             std::nullopt, 300, 2, true, {}});
  elevated.items.push_back(SystemItem{"/Library/Caches/a", 100, RiskLevel::safe, "system-cache-files", "系统缓存文件"});
  elevated.items.push_back(SystemItem{"/Library/Caches/b", 200, RiskLevel::safe, "system-cache-files", "系统缓存文件"});
  elevated.totalBytes = 300;
  runner.setHandler([&](const ProcessRequest&) { return FakeProcessRunner::exited(0, elevatedOutput(elevated)); });

  QSignalSpy done(&state, &CleanState::elevatedScanFinished);
  state.scanSystemElevated();
  ASSERT_TRUE(done.wait(10000));
  const auto requests = runner.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().argv, PrivilegedExecutor::elevatedShell());
  EXPECT_NE(requests.back().input.find("'/opt/Ves'\\''k/Vesk' --system-scan-json"), std::string::npos);
  EXPECT_TRUE(state.systemScanElevated());
  EXPECT_FALSE(state.systemScanError());
  const auto* system = category("system");
  ASSERT_EQ(system->items.size(), 2);
  EXPECT_EQ(system->items[0].path, "/Library/Caches/b");  // largest first
  EXPECT_TRUE(system->selectedPaths.isEmpty());
  EXPECT_EQ(state.systemRuleByPath().value("/Library/Caches/a"), "system-cache-files");
  ASSERT_TRUE(SystemScanCache::load(SystemScanCache::kMaxAgeSeconds, places));

  // The next scan takes the cached scan: no prompt, elevated at once.
  state.setSystemScanElevated(false);
  const size_t before = runner.requests().size();
  scan();
  EXPECT_TRUE(state.systemScanElevated());
  EXPECT_EQ(category("system")->items.size(), 2);
  for (size_t i = before; i < runner.requests().size(); ++i) {
    EXPECT_NE(runner.requests()[i].argv.front(), "pkexec");
  }
}

TEST_F(ScanFixture, ElevatedScanFailuresLeaveTheScanAlone) {
  scan();
  const SystemScan before = state.systemScan();
  struct Case {
    vesk::platform::ProcessResult result;
    const char* error;
  };
  const std::string marker = std::string(PrivilegedExecutor::kStartMarker) + "\n";
  const Case cases[] = {
      {FakeProcessRunner::exited(126), "已取消授权"},
      {FakeProcessRunner::exited(127, "", "Error getting authority: No authentication agent found.\n"),
       "Error getting authority: No authentication agent found."},
      {FakeProcessRunner::exited(0, marker + "no json here\n"), "提权扫描返回的数据无法解析"},
      {FakeProcessRunner::exited(0, marker + R"({"rules":[]})" "\n{broken\n"), "提权扫描返回的数据无法解析"},
  };
  for (const Case& c : cases) {
    runner.setHandler([&](const ProcessRequest&) { return c.result; });
    QSignalSpy done(&state, &CleanState::elevatedScanFinished);
    state.scanSystemElevated();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(state.systemScanError(), std::optional<QString>(QString::fromUtf8(c.error)));
    EXPECT_EQ(state.systemScan(), before);
  }
  EXPECT_FALSE(SystemScanCache::load(SystemScanCache::kMaxAgeSeconds, places));
  // The next scan starts without the last elevated scan's failure.
  ASSERT_TRUE(state.systemScanError());
  scan();
  EXPECT_FALSE(state.systemScanError());
}

}  // namespace
