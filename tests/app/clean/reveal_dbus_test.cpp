// "Show in the file manager" against a fake org.freedesktop.FileManager1 on
// a private session bus (this program runs under dbus-run-session): the clean
// page's reveal reaches the desktop's file manager through the platform's
// workspace, with the item's address.
#include <QDBusConnection>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "clean/CleanPage.h"
#include "clean/CleanState.h"
#include "clean/fake_clean_services.h"
#include "recorded_counters.h"

namespace {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

TEST(RevealBus, TheFileManagerIsAskedToSelectTheItem) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  // A connection of its own, so the file manager is another peer.
  QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
  FakeFileManager fake;
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                     QDBusConnection::ExportAllSlots));
  const QString path = QStringLiteral("/home/u/下载/a b#1.txt");
  // The state's services are fakes but for the desktop's own workspace.
  RecordedCounters counters;
  CleanState::Services services = fakeCleanServices(counters);
  const std::unique_ptr<vesk::platform::Workspace> desktop = vesk::platform::makeLinuxWorkspace();
  services.workspace = desktop.get();
  CleanState state(services);
  CleanPage page;
  page.setState(&state);
  page.reveal(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.shown.isEmpty(); }, 5000));
  // The URL carries the name's bytes percent-encoded, and names this file.
  ASSERT_EQ(fake.shown.size(), 1);
  EXPECT_EQ(QUrl(fake.shown.front()).toLocalFile(), path);
  EXPECT_EQ(QUrl::fromEncoded(fake.shown.front().toLatin1()), QUrl::fromLocalFile(path));
  service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

}  // namespace

#include "reveal_dbus_test.moc"
