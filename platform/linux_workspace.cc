#include <QDesktopServices>
#include <QString>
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
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  }
};

}  // namespace

std::unique_ptr<Workspace> makeLinuxWorkspace() { return std::make_unique<LinuxWorkspace>(); }

}  // namespace vesk::platform
