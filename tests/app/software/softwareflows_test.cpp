// The software page's flows on SoftwareState: loading the inventory from a
// fixture HOME, Homebrew tokens fetched once, leftover scans, the uninstall
// run with its progress, outcomes and counters, and the feed check.
#include <atomic>

#include <QSignalSpy>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "clean/scan_item.h"
#include "fixture.h"
#include "recorded_counters.h"
#include "services/Lanes.h"
#include "software/SoftwareState.h"
#include "software_services.h"

namespace {

InstalledApp app(const QString& id, quint64 bytes) {
  InstalledApp a;
  a.name = id.toUpper();
  a.bundleId = id;
  a.path = "/opt/" + id;
  a.sizeBytes = bytes;
  a.source = InstalledApp::Source::bundle;
  return a;
}

// Every step of the routine answers from memory; apps named "bad…" cannot be moved.
UninstallServices fakeServices(QStringList* moved) {
  UninstallServices s;
  s.home = "/home/none";
  s.protection = [](const std::string&) { return Protection{}; };
  s.scanApp = [](const std::string& id, const std::string&) {
    Plan p;
    p.items = {item("/leftover/" + id, 10)};
    return p;
  };
  s.executionPlan = everyItemPlanned;
  s.trashPath = [moved](const QString& p, const std::optional<Identity>&) {
    if (p.contains("bad")) return softwareOutcome(OutcomeKind::permission, {}, {}, EACCES);
    moved->push_back(p);
    return softwareOutcome(OutcomeKind::moved);
  };
  s.trashRequest = [moved](const ExecutionRequest& r) {
    moved->push_back(QString::fromStdString(r.path));
    return softwareOutcome(OutcomeKind::moved);
  };
  return s;
}

// A state whose inventory is one application, Zed, in a fixture HOME.
struct ZedInventory {
  SoftwareFixture f;
  vesk::platform::FakeProcessRunner noDpkg;
  RecordedCounters counters;
  SoftwareState s{softwareServices(counters, [this](SoftwareState::Services& sv) { sv.inventory.runner = &noDpkg; })};
  ZedInventory() {
    f.write(f.bin + "/zed", "x", 0755);
    f.homeEntry("zed.desktop", "Type=Application\nName=Zed\nExec=zed\n");
  }
};

TEST(SoftwareFlows, LoadsTheInventoryOffTheGuiThread) {
  ZedInventory zed;
  SoftwareState& s = zed.s;
  s.loadInstalledApps();
  EXPECT_TRUE(s.isLoadingApps());
  s.loadInstalledApps();  // a second load while one runs does nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoadingApps(); }, 5000));
  ASSERT_EQ(s.installedApps().size(), 1);
  EXPECT_EQ(s.installedApps()[0].name, "Zed");
}

// Another feature asking for the list waits for the one load: two askers
// during a load both get its list, a later asker gets it at once without a
// second load, and an asker that is gone gets nothing.
TEST(SoftwareFlows, AskersShareTheOneLoad) {
  ZedInventory zed;
  SoftwareState& s = zed.s;
  QObject first, second;
  auto gone = std::make_unique<QObject>();
  QStringList heard;
  s.withInstalledApps(&first, [&](const QList<InstalledApp>& apps) { heard << "first:" + apps.value(0).name; });
  EXPECT_TRUE(s.isLoadingApps());
  s.withInstalledApps(&second, [&](const QList<InstalledApp>& apps) { heard << "second:" + apps.value(0).name; });
  s.withInstalledApps(gone.get(), [&](const QList<InstalledApp>&) { heard << "gone"; });
  gone.reset();
  QSignalSpy loads(&s, &SoftwareState::isLoadingAppsChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 5000));
  EXPECT_EQ(heard, QStringList({"first:Zed", "second:Zed"}));
  s.withInstalledApps(&first, [&](const QList<InstalledApp>& apps) { heard << "later:" + QString::number(apps.size()); });
  EXPECT_EQ(heard.last(), "later:1");
  EXPECT_EQ(loads.count(), 1);  // the load's end; no second load began
}

// The application awaits every lane as it goes; a job still running then
// (an inventory scan using the global pool) once crashed at exit.
TEST(SoftwareFlows, ChildProcessJobsAreAwaitedBeforeTheApplicationGoes) {
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    Lane::of(lanes::softwareChildren).start([&done] { ++done; });
  }
  Lane::awaitAll();
  EXPECT_EQ(done.load(), 3);
}

TEST(SoftwareFlows, BrewTokensComeFromOneFetch) {
  SoftwareFixture f;
  const QByteArray log = f.root.toUtf8() + "/brew.log";
  f.tool("brew", "echo \"$1\" >> '" + log + "'\ncase \"$1\" in list) echo zed-editor;; info) echo '{}';; esac\n");
  RecordedCounters counters;
  SoftwareState s(softwareServices(counters, [&](SoftwareState::Services& sv) { sv.brew.searchPath = f.bin; }));
  InstalledApp zed = app("dev.zed", 1);
  zed.name = "Zed Editor";
  s.setInstalledApps({zed, app("b", 2)});
  s.enrichBrewTokens();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.installedApps()[0].brewToken.has_value(); }, 5000));
  EXPECT_EQ(s.installedApps()[0].brewToken, "zed-editor");
  EXPECT_FALSE(s.installedApps()[1].brewToken.has_value());
  s.enrichBrewTokens();  // the environment is cached: brew is not asked again
  Lane::of(lanes::softwareChildren).await();
  QFile l(QString::fromUtf8(log));
  ASSERT_TRUE(l.open(QIODevice::ReadOnly));
  EXPECT_EQ(l.readAll(), "list\nlist\ninfo\n");  // the listing, then the map's own listing and one info
}

TEST(SoftwareFlows, UninstallRunPublishesProgressAndCountsSuccessesOnly) {
  RecordedCounters counters;
  QStringList moved;
  SoftwareState s(softwareServices(counters, [&](SoftwareState::Services& sv) { sv.uninstall = fakeServices(&moved); }));
  s.setInstalledApps({app("a", 100), app("bad", 200), app("c", 300), app("d", 400)});
  s.setAppScanResults({{"a", Plan{}}, {"bad", Plan{}}});

  s.uninstallSelectedApps();  // an empty selection starts nothing
  EXPECT_FALSE(s.isUninstalling());

  s.setAppSelection({"c", "bad", "a", "gone"});
  QList<double> progress;
  QObject::connect(&s, &SoftwareState::uninstallProgressChanged, [&] { progress << s.uninstallProgress(); });
  QStringList statuses;
  QObject::connect(&s, &SoftwareState::uninstallStatusChanged, [&] { statuses << s.uninstallStatus(); });
  s.uninstallSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isUninstalling(); }, 5000));

  EXPECT_EQ(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
  EXPECT_EQ(statuses, QStringList({QStringLiteral("正在卸载 A（1/3）"), QStringLiteral("正在卸载 BAD（2/3）"),
                                   QStringLiteral("正在卸载 C（3/3）"), QString()}));
  ASSERT_EQ(s.uninstallOutcomes().size(), 3);
  EXPECT_FALSE(s.uninstallOutcomes()[1].succeeded());
  EXPECT_EQ(s.uninstallOutcomes()[1].outcome.message, QStringLiteral("应用本体未移除：权限不足"));
  EXPECT_EQ(counters.uninstalled, 2);
  EXPECT_EQ(counters.cleanedBytes, 100u + 10 + 300 + 10);
  QStringList left;
  for (const InstalledApp& a : s.installedApps()) left << a.bundleId;
  EXPECT_EQ(left, QStringList({"bad", "d"}));
  EXPECT_EQ(s.appSelection(), (QSet<QString>{"bad", "gone"}));
  EXPECT_EQ(s.appScanResults().keys(), QStringList({"bad"}));
  EXPECT_FALSE(moved.contains("/leftover/bad"));
}

TEST(SoftwareFlows, AllFailedLeavesCountersAlone) {
  RecordedCounters counters;
  QStringList moved;
  SoftwareState s(softwareServices(counters, [&](SoftwareState::Services& sv) { sv.uninstall = fakeServices(&moved); }));
  s.setInstalledApps({app("bad1", 1), app("bad2", 2)});
  s.setAppSelection({"bad1", "bad2"});
  s.uninstallSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isUninstalling(); }, 5000));
  EXPECT_EQ(counters.uninstalled, 0);
  EXPECT_EQ(counters.cleanedBytes, 0u);
  EXPECT_EQ(s.installedApps().size(), 2);
}

TEST(SoftwareFlows, ScansTheSelectedApps) {
  RecordedCounters counters;
  QStringList moved;
  SoftwareState s(softwareServices(counters, [&](SoftwareState::Services& sv) { sv.uninstall = fakeServices(&moved); }));
  s.setInstalledApps({app("a", 1), app("b", 2)});
  s.setAppSelection({"a", "b", "gone"});
  s.scanSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isScanningApp(); }, 5000));
  EXPECT_EQ(s.appScanResults().size(), 2);
  EXPECT_EQ(s.appScanResults().value("b").items.at(0).path, "/leftover/b");
}

TEST(SoftwareFlows, UpdateCheck) {
  RecordedCounters counters;
  SoftwareState s(softwareServices(counters));
  s.checkAppUpdates();  // nothing installed: done at once, no request
  EXPECT_EQ(s.updatableAppCount(), 0);
  EXPECT_TRUE(s.appUpdatesCheckedAt().has_value());
  EXPECT_FALSE(s.isCheckingAppUpdates());

  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* sock = server.nextPendingConnection();
    QObject::connect(sock, &QTcpSocket::readyRead, [sock] {
      const QByteArray req = sock->readAll();
      const QByteArray version = req.contains("/old") ? "1.0" : "2.10";
      const QByteArray body = "<rss><channel><item><enclosure sparkle:shortVersionString=\"" + version +
                              "\"/></item></channel></rss>";
      sock->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
      sock->disconnectFromHost();
    });
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  InstalledApp a = app("a", 1), b = app("b", 1), c = app("c", 1);
  a.version = "2.9";
  a.feedURL = base + "/new";
  b.version = "1.0";
  b.feedURL = base + "/old";
  s.setInstalledApps({a, b, c});
  s.checkAppUpdates();
  EXPECT_TRUE(s.isCheckingAppUpdates());
  EXPECT_EQ(s.updatableAppCount(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isCheckingAppUpdates(); }, 5000));
  EXPECT_EQ(s.appUpdates(), (SoftwareState::VersionByBundle{{"a", "2.10"}}));
}

}  // namespace
