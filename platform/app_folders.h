// app_folders: where installed applications register themselves. Linux:
// freedesktop desktop-entry folders ($XDG_DATA_HOME, $XDG_DATA_DIRS, then the
// Flatpak and Snap exports), and no application-bundle folders. Folders are
// worked out afresh on every call, from the environment of that moment.
// Thread safety: every implementation may be called from any thread.
#ifndef VESK_PLATFORM_APP_FOLDERS_H_
#define VESK_PLATFORM_APP_FOLDERS_H_

#include <memory>
#include <string>
#include <vector>

namespace vesk::platform {

enum class EntryOrigin {
  user,     // the user's own folder ($XDG_DATA_HOME/applications)
  system,   // a folder of $XDG_DATA_DIRS
  flatpak,  // an installation's exports
  snap,     // snapd's exports
};

struct EntryFolder {
  std::string path;  // the "applications" folder itself
  EntryOrigin origin = EntryOrigin::system;
  // Flatpak: the installation that exports the folder (holds app/<id>).
  std::string installation;
};

class AppFolders {
 public:
  virtual ~AppFolders() = default;
  // Desktop-entry folders, highest precedence first, each listed once.
  virtual std::vector<EntryFolder> entryFolders() const = 0;
  // Folders that hold application bundles ("<name>.app" folders with an
  // Info.plist), in precedence order. None on Linux.
  virtual std::vector<std::string> bundleFolders() const = 0;
  // Where Snap mounts its packages ("/snap").
  virtual std::string snapRoot() const = 0;
  // Whether the system records when each application was last opened (a
  // search index's last-used date). Linux keeps no such date.
  virtual bool lastUsedDates() const { return true; }

  static const AppFolders& system();

#ifdef VESK_TEST_REROOT
  // Test builds only: every fixed system folder (defaults of the XDG lists,
  // Flatpak's system installation, Snap's folders) gains `prefix` in front,
  // and the bundle folders become `prefix`/Applications and
  // `prefix`/Applications/Utilities. Empty undoes it.
  static void setTestRootPrefix(std::string prefix);
#endif
};

std::unique_ptr<AppFolders> makeLinuxAppFolders();

// Fixed answers, for tests.
class FakeAppFolders final : public AppFolders {
 public:
  std::vector<EntryFolder> entries;
  std::vector<std::string> bundles;
  std::string snap = "/snap";
  std::vector<EntryFolder> entryFolders() const override { return entries; }
  std::vector<std::string> bundleFolders() const override { return bundles; }
  std::string snapRoot() const override { return snap; }
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_APP_FOLDERS_H_
