// Without a session bus the notifier sends nothing and nothing fails; with
// the fake layer, what it shows is exactly what it was given.
#include <QDBusConnection>
#include <QSettings>
#include <gtest/gtest.h>

#include "platform/notifications.h"
#include "services/Notifier.h"

namespace {

TEST(Notifier, WithoutASessionBusNothingIsSentAndNothingFails) {
  // Before the first use of the session bus in this program.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus");
  QSettings().setValue("vesk.notifyOnCleanDone", true);
  Notifier::send(QStringLiteral("t"), QStringLiteral("b"));
  Notifier::cleanDone(100, 1);
  EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
  QSettings().remove("vesk.notifyOnCleanDone");
}

TEST(Notifier, TextsReachTheLayerUnchangedAndTheSettingGatesCleanDone) {
  vesk::platform::FakeNotifications fake;
  Notifier::setNotifications(&fake);
  QSettings().remove("vesk.notifyOnCleanDone");
  Notifier::send(QStringLiteral("标题 \"q\" \\"), QStringLiteral("正文"));
  Notifier::cleanDone(1'500'000, 3);  // never set: off
  QSettings().setValue("vesk.notifyOnCleanDone", true);
  Notifier::cleanDone(1'500'000, 0);  // nothing cleaned
  Notifier::setNotifications(nullptr);
  QSettings().remove("vesk.notifyOnCleanDone");
  using Posted = vesk::platform::FakeNotifications::Posted;
  EXPECT_EQ(fake.posted(), std::vector<Posted>({{"Vesk", "标题 \"q\" \\", "正文"}}));
}

}  // namespace
