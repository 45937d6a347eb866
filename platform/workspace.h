// workspace: hands an address to the desktop (the macOS workspace's
// "open URL") and shows a file in the file manager ("reveal"). Linux: the
// desktop's URL handler through Qt; a reveal asks the session bus's
// org.freedesktop.FileManager1 to select the item and, where no file manager
// offers that, opens the folder that holds it.
// Main thread only (the desktop handler is a GUI service).
#ifndef VESK_PLATFORM_WORKSPACE_H_
#define VESK_PLATFORM_WORKSPACE_H_

#include <memory>
#include <string>
#include <vector>

namespace vesk::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Asks the desktop to open the address; false when nothing took it.
  virtual bool openUrl(const std::string& url) = 0;
  // Asks the file manager to show the folder at a local path.
  virtual bool openFolder(const std::string& path) = 0;
  // Asks the file manager to show the folder holding a local path with the
  // item selected (only the folder where it cannot select).
  virtual bool reveal(const std::string& path) = 0;

  static Workspace& system();
};

std::unique_ptr<Workspace> makeLinuxWorkspace();

// Records what it was asked to open; opens nothing.
class FakeWorkspace final : public Workspace {
 public:
  bool openUrl(const std::string& url) override;
  bool openFolder(const std::string& path) override;
  bool reveal(const std::string& path) override;
  std::vector<std::string> opened;  // urls, "folder:" + path and "reveal:" + path, in order
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_WORKSPACE_H_
