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
    const QString local = QFile::decodeName(path.c_str());
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
      QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                         service, QStringLiteral("ShowItems"));
      call << QStringList{QUrl::fromLocalFile(local).toString()} << QString();
      if (bus.send(call)) return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local).absolutePath()));
  }
};

}  // namespace

std::unique_ptr<Workspace> makeLinuxWorkspace() { return std::make_unique<LinuxWorkspace>(); }

}  // namespace vesk::platform
