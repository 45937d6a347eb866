/*
 * Keeps the desktop from going idle while a caller has a numbered hold, by asking services over
 * D-Bus. A hold first tries the screen saver service on the session bus and turns to login1 on the
 * system bus only when that fails. What the service gave back is stored under the returned id, and
 * releasing that id undoes the request. One mutex covers taking and releasing, blocking calls
 * included.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "platform/keep_awake.h"

namespace vesk::platform {
namespace {

// Long enough for a busy desktop to answer, short enough that a hung
// service does not freeze the panel for long.
constexpr int kCallTimeoutMs = 4000;

class LinuxKeepAwake final : public KeepAwake {
 public:
  using Bus = std::function<QDBusConnection()>;
  // The buses are reached on the first hold, so a panel that is only looked
  // at opens no connection.
  LinuxKeepAwake(Bus session, Bus system, bool ownConnections)
      : m_sessionBus(std::move(session)), m_systemBus(std::move(system)), m_ownConnections(ownConnections) {}

  // Cookies are handed back while the session connection is still open, because UnInhibit travels
  // over it. The mutex is not taken, so no other thread may be inside hold or release by now.
  ~LinuxKeepAwake() override {
    for (auto& [id, hold] : m_holds)
      if (hold.screenSaver) unInhibit(hold.cookie);
    m_holds.clear();  // closes the inhibitor descriptors
    if (!m_ownConnections) return;  // the process's buses are not ours to close
    if (m_session) QDBusConnection::disconnectFromBus(m_session->name());
    if (m_system) QDBusConnection::disconnectFromBus(m_system->name());
  }

  // Returns 0 when both services refuse, so 0 is not a hold. Each request can block for
  // kCallTimeoutMs with the mutex held: if neither service answers, this takes about 8000 ms, and
  // a release on another thread waits as long.
  std::uint32_t hold(const std::string& reason) override {
    std::lock_guard lock(m_mutex);
    const QString why = QString::fromStdString(reason);
    if (!m_session) m_session = m_sessionBus();
    if (!m_system) m_system = m_systemBus();
    Hold hold;
    if (!screenSaverInhibit(why, hold) && !login1Inhibit(why, hold)) return 0;
    const std::uint32_t id = m_next++;
    m_holds.emplace(id, std::move(hold));
    return id;
  }

  void release(std::uint32_t id) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_holds.find(id);
    if (it == m_holds.end()) return;
    if (it->second.screenSaver) unInhibit(it->second.cookie);
    m_holds.erase(it);  // login1 ends the hold when its descriptor closes
  }

 private:
  // A stored hold uses one of two ways: screenSaver true with a cookie to hand back, or
  // screenSaver false with a valid descriptor. The flag decides, not the cookie's value.
  struct Hold {
    bool screenSaver = false;
    quint32 cookie = 0;
    QDBusUnixFileDescriptor descriptor;
  };

  bool screenSaverInhibit(const QString& why, Hold& hold) {
    if (!m_session->isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QStringLiteral("Vesk") << why;
    const QDBusMessage reply = m_session->call(call, QDBus::Block, kCallTimeoutMs);
    // Anything but a single unsigned integer counts as a refusal. The hold is not touched before
    // this check, so login1Inhibit gets it unchanged.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().first().userType() != QMetaType::UInt)
      return false;
    hold.screenSaver = true;
    hold.cookie = reply.arguments().first().toUInt();
    return true;
  }

  // Needs m_session to be set. It is, because screenSaver becomes true only after a call on that
  // connection succeeded.
  void unInhibit(quint32 cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << cookie;
    m_session->call(call, QDBus::Block, kCallTimeoutMs);  // a failed release changes nothing here
  }

  bool login1Inhibit(const QString& why, Hold& hold) {
    if (!m_system->isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Vesk") << why << QStringLiteral("block");
    const QDBusMessage reply = m_system->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().first().userType() != qMetaTypeId<QDBusUnixFileDescriptor>())
      return false;
    hold.descriptor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    return hold.descriptor.isValid();
  }

  Bus m_sessionBus;
  Bus m_systemBus;
  bool m_ownConnections;
  std::optional<QDBusConnection> m_session;
  std::optional<QDBusConnection> m_system;
  std::mutex m_mutex;
  std::map<std::uint32_t, Hold> m_holds;
  std::uint32_t m_next = 1;
};

// A connection of this layer's own to the bus at `address`; one that is
// never connected for an empty address.
LinuxKeepAwake::Bus connectionTo(const std::string& address) {
  return [address] {
    static std::atomic<int> serial{0};
    // The counter is shared by the session and system functions, so the first two connections end
    // in 1 and 2. Qt finds connections by name, and a repeated name would give back the earlier
    // connection.
    const QString name = QStringLiteral("vesk-keep-awake-%1").arg(++serial);
    if (address.empty()) return QDBusConnection(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
  };
}

}  // namespace

std::unique_ptr<KeepAwake> makeLinuxKeepAwake() {
  return std::make_unique<LinuxKeepAwake>([] { return QDBusConnection::sessionBus(); },
                                          [] { return QDBusConnection::systemBus(); }, false);
}

std::unique_ptr<KeepAwake> makeLinuxKeepAwake(const std::string& sessionAddress, const std::string& systemAddress) {
  return std::make_unique<LinuxKeepAwake>(connectionTo(sessionAddress), connectionTo(systemAddress), true);
}

}  // namespace vesk::platform
