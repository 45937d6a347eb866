/*
 * Hands URLs, folders and files to the desktop through Qt. Opening goes straight to
 * QDesktopServices; revealing a file first asks a registered file manager over the session bus to
 * select it, and falls back to opening the folder that holds it.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/workspace.h"

namespace vesk::platform {
namespace {

class LinuxWorkspace final : public Workspace {
 public:
  bool openUrl(const std::string& url) override {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid()) return false;
    return QDesktopServices::openUrl(u);
  }
  bool openFolder(const std::string& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
  }
  bool reveal(const std::string& path) override {
    // The URL carries the name's bytes percent-encoded: a name that is not
    // UTF-8 still names this file and no other.
    auto fileUrl = [](const std::string& p) {
      return QUrl::fromEncoded("file://" + QByteArray::fromStdString(p).toPercentEncoding("/"));
    };
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
      QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                         service, QStringLiteral("ShowItems"));
      call << QStringList{QString::fromLatin1(fileUrl(path).toEncoded())} << QString();
      // send only queues the message, so true means it was handed to the bus, not that a window
      // appeared.
      if (bus.send(call)) return true;
    }
    const size_t slash = path.find_last_of('/');
    // "/home/u/a.txt" opens "/home/u". For "/a.txt" the slash is at 0 and the cut would leave
    // nothing, so the root is opened.
    return QDesktopServices::openUrl(fileUrl(slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash)));
  }
};

}  // namespace

std::unique_ptr<Workspace> makeLinuxWorkspace() { return std::make_unique<LinuxWorkspace>(); }

}  // namespace vesk::platform
