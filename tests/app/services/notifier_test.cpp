// Without a session bus the notifier sends nothing and nothing fails.
#include <QDBusConnection>
#include <QSettings>
#include <gtest/gtest.h>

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

}  // namespace
