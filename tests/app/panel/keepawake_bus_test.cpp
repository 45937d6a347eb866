// The keep-awake hold against fake bus services on a private bus of its own.
// The test program starts itself again under dbus-run-session (with a
// time-out), with the system bus pointed at that same private bus, so
// nothing here ever reaches the user's or the machine's real buses.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QSettings>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

#include "panel/AwakeController.h"
#include "panel/MenuBarPanelModel.h"
#include "platform/keep_awake.h"

namespace {

constexpr char kInsideMarker[] = "VESK_TEST_PRIVATE_BUS";

bool insidePrivateBus() { return qEnvironmentVariable(kInsideMarker) == QLatin1String("1"); }

// login1's manager: each Inhibit hands out the write end of a pipe and keeps
// the read end, which reads end of file once every copy of the write end is
// closed, that is once the hold is given up.
class FakeLogin1 : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  ~FakeLogin1() override {
    for (int fd : readEnds) ::close(fd);
  }
  std::mutex mutex;
  QList<QStringList> calls;
  QList<int> readEnds;
  bool refuse = false;

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    std::lock_guard lock(mutex);
    calls.append({what, who, why, mode});
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
      return {};
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    readEnds.append(fds[0]);
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy of its own
    ::close(fds[1]);
    return handed;
  }
};

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  std::mutex mutex;
  QList<QStringList> inhibits;
  QList<uint> released;

 public slots:
  uint Inhibit(const QString& app, const QString& reason) {
    std::lock_guard lock(mutex);
    inhibits.append({app, reason});
    return 7000 + uint(inhibits.size());
  }
  void UnInhibit(uint cookie) {
    std::lock_guard lock(mutex);
    released.append(cookie);
  }
};

// A service on a connection of its own, answering from a thread of its own,
// so the caller's blocking call on the main thread gets its answer.
template <typename Service>
class Hosted {
 public:
  Hosted(const QString& service, const QString& path) : m_name(service) {
    m_thread.start();
    object.moveToThread(&m_thread);
    m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("fake-") + service));
    ok = m_connection->isConnected() && m_connection->registerService(service) &&
         m_connection->registerObject(path, &object, QDBusConnection::ExportAllSlots);
  }
  ~Hosted() {
    m_connection->unregisterService(m_name);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-") + m_name);
    m_thread.quit();
    m_thread.wait();
  }
  Service object;
  bool ok = false;

 private:
  QString m_name;
  QThread m_thread;
  std::unique_ptr<QDBusConnection> m_connection;
};

enum class PipeState { open, closed, timedOut };

PipeState readEndState(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMs);
  if (n == 0) return PipeState::open;
  char byte;
  return ::read(fd, &byte, 1) == 0 ? PipeState::closed : PipeState::timedOut;
}

class KeepAwakeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!insidePrivateBus()) GTEST_SKIP() << "runs inside the private bus that KeepAwakeOnPrivateBus starts";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QSettings().setValue(QStringLiteral("vesk.language"), QStringLiteral("zh-Hans"));
  }
};

}  // namespace

// Starts this program again under dbus-run-session for the tests below.
TEST(KeepAwakeOnPrivateBus, RunsTheBusTestsInsideAPrivateBus) {
  if (insidePrivateBus()) GTEST_SKIP() << "already inside";
  const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  if (runner.isEmpty()) GTEST_SKIP() << "dbus-run-session is not installed (package dbus-bin)";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kInsideMarker), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The inner shell points the system bus at the private session bus before
  // the program starts, so its first look at the system bus finds the fake.
  child.start(runner, {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$0\" "
                                      "--gtest_filter='KeepAwakeBus.*'"),
                       QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(child.waitForStarted(10'000)) << child.errorString().toStdString();
  if (!child.waitForFinished(60'000)) {
    child.terminate();
    if (!child.waitForFinished(3'000)) child.kill();
    child.waitForFinished(3'000);
    FAIL() << "the private-bus run did not finish in 60 s:\n" << child.readAll().toStdString();
  }
  const QByteArray out = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 4 tests")) << out.toStdString();
}

TEST_F(KeepAwakeBus, Login1HoldIsOneIdleInhibitorWhoseDescriptorClosesOnTheNextPress) {
  ASSERT_EQ(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
  Hosted<FakeLogin1> login1(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
  ASSERT_TRUE(login1.ok);

  // The application's own controller over the process's buses.
  auto panel = std::make_unique<MenuBarPanelModel>();
  EXPECT_EQ(panel->awakeTitle(), QString::fromUtf8("常亮"));
  panel->toggleAwake();
  EXPECT_TRUE(panel->awake());
  EXPECT_EQ(panel->awakeTitle(), QString::fromUtf8("常亮中"));
  {
    std::lock_guard lock(login1.object.mutex);
    ASSERT_EQ(login1.object.calls.size(), 1);
    EXPECT_EQ(login1.object.calls[0],
              (QStringList{"idle", "Vesk", QString::fromUtf8("Vesk 保持常亮"), "block"}));
    ASSERT_EQ(login1.object.readEnds.size(), 1);
  }
  const int readEnd = login1.object.readEnds[0];
  EXPECT_EQ(readEndState(readEnd, 200), PipeState::open);

  // Closed and opened again: still held, still shown.
  panel = std::make_unique<MenuBarPanelModel>();
  EXPECT_EQ(panel->awakeTitle(), QString::fromUtf8("常亮中"));
  EXPECT_EQ(readEndState(readEnd, 200), PipeState::open);

  panel->toggleAwake();
  EXPECT_FALSE(panel->awake());
  EXPECT_EQ(readEndState(readEnd, 5'000), PipeState::closed);
  std::lock_guard lock(login1.object.mutex);
  EXPECT_EQ(login1.object.calls.size(), 1);
}

TEST_F(KeepAwakeBus, ARefusedInhibitorLeavesTheToggleOff) {
  Hosted<FakeLogin1> login1(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
  ASSERT_TRUE(login1.ok);
  login1.object.refuse = true;
  const auto keepAwake = vesk::platform::makeLinuxKeepAwake(
      "", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString());
  AwakeController controller(*keepAwake);
  EXPECT_FALSE(controller.toggle());
  EXPECT_FALSE(controller.holding());
  std::lock_guard lock(login1.object.mutex);
  EXPECT_EQ(login1.object.calls.size(), 1);
}

TEST_F(KeepAwakeBus, WithoutABusNothingIsHeld) {
  const auto keepAwake = vesk::platform::makeLinuxKeepAwake("", "unix:path=/nonexistent/vesk-test-bus");
  AwakeController controller(*keepAwake);
  EXPECT_FALSE(controller.toggle());
  EXPECT_FALSE(controller.holding());
  // Nor with no service behind a working bus.
  const auto noService = vesk::platform::makeLinuxKeepAwake(
      qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString(),
      qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString());
  AwakeController unanswered(*noService);
  EXPECT_FALSE(unanswered.toggle());
}

TEST_F(KeepAwakeBus, DesktopScreenSaverIsPreferredAndItsCookieReleased) {
  Hosted<FakeScreenSaver> saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                                QStringLiteral("/org/freedesktop/ScreenSaver"));
  ASSERT_TRUE(saver.ok);
  Hosted<FakeLogin1> login1(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
  ASSERT_TRUE(login1.ok);
  const std::string bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString();
  const auto keepAwake = vesk::platform::makeLinuxKeepAwake(bus, bus);
  AwakeController controller(*keepAwake);
  EXPECT_TRUE(controller.toggle());
  {
    std::lock_guard lock(saver.object.mutex);
    ASSERT_EQ(saver.object.inhibits.size(), 1);
    EXPECT_EQ(saver.object.inhibits[0], (QStringList{"Vesk", QString::fromUtf8("Vesk 保持常亮")}));
  }
  EXPECT_FALSE(controller.toggle());
  std::lock_guard lock(saver.object.mutex);
  EXPECT_EQ(saver.object.released, (QList<uint>{7001}));
  std::lock_guard lock2(login1.object.mutex);
  EXPECT_TRUE(login1.object.calls.isEmpty());
}

#include "keepawake_bus_test.moc"
