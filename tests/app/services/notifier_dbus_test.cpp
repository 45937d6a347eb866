// The notifier against a fake org.freedesktop.Notifications service on a
// private session bus (this program runs under dbus-run-session).
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "services/EngineRecords.h"
#include "services/Notifier.h"

namespace {

struct Shown {
  QString app;
  QString summary;
  QString body;
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<Shown> shown;

 public slots:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    shown.append({app, summary, body});
    return static_cast<uint>(shown.size());
  }
};

class NotifierBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // A connection of its own, so the service is a different peer from the
    // notifier's connection, as a real notification daemon is.
    m_service = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")));
    ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(m_service->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                         QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    if (m_service) {
      m_service->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
      m_service->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    QSettings().remove(QStringLiteral("vesk.notifyOnCleanDone"));
  }
  // Sends a marker afterwards: once it arrives, everything sent before it has
  // been delivered (one connection's messages keep their order).
  void settle() {
    Notifier::send(QStringLiteral("marker"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fake.shown.isEmpty() && m_fake.shown.last().summary == "marker"; }));
    m_fake.shown.removeLast();
  }

  FakeNotifications m_fake;
  std::unique_ptr<QDBusConnection> m_service;
};

TEST_F(NotifierBus, SendShowsTitleAndBodyExactly) {
  Notifier::send(QStringLiteral("标题 \"quoted\" \\ back"), QStringLiteral("正文 \" and \\ kept"));
  settle();
  ASSERT_EQ(m_fake.shown.size(), 1);
  EXPECT_EQ(m_fake.shown[0].app, "Vesk");
  EXPECT_EQ(m_fake.shown[0].summary, "标题 \"quoted\" \\ back");
  EXPECT_EQ(m_fake.shown[0].body, "正文 \" and \\ kept");
}

TEST_F(NotifierBus, CleanDoneHonoursTheSettingAndTheCount) {
  Notifier::cleanDone(1'500'000, 3);  // never set: off
  QSettings().setValue("vesk.notifyOnCleanDone", false);
  Notifier::cleanDone(1'500'000, 3);
  QSettings().setValue("vesk.notifyOnCleanDone", true);
  Notifier::cleanDone(9'999, 0);
  settle();
  EXPECT_TRUE(m_fake.shown.isEmpty());

  Notifier::cleanDone(1'500'000, 3);
  settle();
  ASSERT_EQ(m_fake.shown.size(), 1);
  EXPECT_EQ(m_fake.shown[0].summary, "清理完成");
  EXPECT_EQ(m_fake.shown[0].body, "已释放 " + QString::fromStdString(byteCountText(1'500'000)) + " · 共 3 项");
}

}  // namespace

#include "notifier_dbus_test.moc"
