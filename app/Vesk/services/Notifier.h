// Notifier: desktop notifications through the platform's notification layer
// (platform/notifications.h). Nothing is reported back; the caller never
// waits for an answer.
//
// Thread safety: send and cleanDone on any thread; setNotifications before
// any notification is sent.
#ifndef VESK_APP_CLEAN_NOTIFIER_H_
#define VESK_APP_CLEAN_NOTIFIER_H_

#include <QString>

namespace vesk::platform {
class Notifications;
}  // namespace vesk::platform

namespace Notifier {

// Who shows the notifications; null: the desktop's. Tests hand in a fake.
void setNotifications(vesk::platform::Notifications* notifications);

// Shows `title` as the notification's summary and `body` as its text, both
// exactly as given, from the application "Vesk".
void send(const QString& title, const QString& body);

// The clean-finished notification: only when the setting
// "vesk.notifyOnCleanDone" is on (absent reads off) and `count` is at least
// 1. Title "清理完成", body "已释放 <size> · 共 <count> 项", in Chinese
// whatever the interface language.
void cleanDone(quint64 bytes, int count);

}  // namespace Notifier

#endif  // VESK_APP_CLEAN_NOTIFIER_H_
