/*
 * Turns a finished clean into a localized text and posts it through the shared send path, which
 * picks the injected notification layer or the system's at each call.
 */
#include "services/Notifier.h"

#include <QSettings>
#include <atomic>
#include <limits>

#include "services/EngineRecords.h"
#include "services/SettingsKeys.h"
#include "L10n.h"
#include "TextFormat.h"
#include "platform/notifications.h"

namespace Notifier {

namespace {
// Borrowed, never deleted here: the object must outlive every send that uses it.
std::atomic<vesk::platform::Notifications*> g_notifications{nullptr};
}  // namespace

void setNotifications(vesk::platform::Notifications* notifications) { g_notifications = notifications; }

void send(const QString& title, const QString& body) {
  // Read once, so the null test and the call use the same pointer.
  vesk::platform::Notifications* given = g_notifications;
  vesk::platform::Notifications& n = given ? *given : vesk::platform::Notifications::system();
  n.post("Vesk", title.toStdString(), body.toStdString());
}

void cleanDone(quint64 bytes, int count) {
  if (!SettingsKeys::notifyOnCleanDone.read().toBool() || count < 1) return;
  // Capped at the largest qint64, so a count of 2^63 shows as 2^63 - 1; zero bytes still notify.
  const quint64 shown = std::min<quint64>(bytes, static_cast<quint64>(std::numeric_limits<qint64>::max()));
  const QString body = kit::fillFormat(L10n::t(QStringLiteral("已释放 %@ · 共 %d 项")),
                                       {QString::fromStdString(byteCountText(shown)), count});
  send(L10n::t(QStringLiteral("清理完成")), body);
}

}  // namespace Notifier
