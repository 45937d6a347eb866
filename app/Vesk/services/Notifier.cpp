#include "services/Notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSettings>
#include <QVariantMap>
#include <limits>

#include "services/EngineRecords.h"
#include "services/SettingsKeys.h"
#include "L10n.h"
#include "TextFormat.h"

namespace Notifier {

void send(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Vesk") << 0u << QString() << title << body << QStringList() << QVariantMap()
       << qint32(-1);
  // Fire and forget: a missing service answers with an error nobody waits for.
  bus.send(call);
}

void cleanDone(quint64 bytes, int count) {
  if (!SettingsKeys::notifyOnCleanDone.read().toBool() || count < 1) return;
  const quint64 shown = std::min<quint64>(bytes, static_cast<quint64>(std::numeric_limits<qint64>::max()));
  const QString body = kit::fillFormat(L10n::t(QStringLiteral("已释放 %@ · 共 %d 项")),
                                       {QString::fromStdString(byteCountText(shown)), count});
  send(L10n::t(QStringLiteral("清理完成")), body);
}

}  // namespace Notifier
