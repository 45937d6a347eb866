/*
 * Sends a desktop notification over the session bus and quietly drops it when that bus is not
 * connected; the caller learns of neither success nor failure.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/notifications.h"

namespace vesk::platform {
namespace {

class LinuxNotifications final : public Notifications {
 public:
  void post(const std::string& app, const std::string& summary, const std::string& body) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The service matches arguments by position and D-Bus type, hence the explicit unsigned and
    // qint32 values. The 0 replaces no earlier notification, and -1 leaves the display time to the
    // service.
    call << QString::fromStdString(app) << 0u << QString() << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << qint32(-1);
    // Fire and forget: a missing service answers with an error nobody waits for.
    bus.send(call);
  }
};

}  // namespace

std::unique_ptr<Notifications> makeLinuxNotifications() { return std::make_unique<LinuxNotifications>(); }

}  // namespace vesk::platform
