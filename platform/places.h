// places: where the operating system keeps the folders that Vesk names by
// their macOS role (home, Trash, Caches, Application Support).
// Linux answers with the freedesktop locations; tests use FakePlaces.
// Thread safety: every implementation may be called from any thread.
#ifndef VESK_PLATFORM_PLACES_H_
#define VESK_PLATFORM_PLACES_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk::platform {

class FileProbe;

// A folder the disk analyzer sizes below its whole-disk root.
struct DiskFolder {
  std::string path;
  std::string name;  // shown as the folder's name
  bool operator==(const DiskFolder&) const = default;
};

class Places {
 public:
  virtual ~Places() = default;
  // The current user's home folder as the process sees it ($HOME, else the
  // password database); empty when neither gives one.
  virtual std::string home() const = 0;
  // The folder that holds the user's trashed files.
  virtual std::string trashFiles() const = 0;
  // The user's cache folder (macOS: ~/Library/Caches).
  virtual std::string caches() const = 0;
  // The user's application data folder (macOS: ~/Library/Application Support).
  virtual std::string applicationSupport() const = 0;
  // The folders searched for data such as application entries, most
  // important first: the user's data folder, then the system's.
  virtual std::vector<std::string> dataDirs() const = 0;
  // The "files" folders of the trash folders kept at the top of mounted file
  // systems ($topdir/.Trash/$uid when $topdir/.Trash is a sticky folder, and
  // $topdir/.Trash-$uid), those that exist for this user; the home trash is
  // trashFiles().
  virtual std::vector<std::string> topTrashDirs() const = 0;
  // The absolute, resolved path of the running program; empty when the
  // system does not tell.
  virtual std::string ownExecutable() const = 0;
  // The folders where a disk's space mostly goes, in the order the analyzer
  // shows them; `probe` says which optional ones exist. Linux: the home
  // folder, /usr, /opt, /home/linuxbrew/.linuxbrew when it exists, /var,
  // each named by its path without the leading "/".
  virtual std::vector<DiskFolder> diskTopFolders(const FileProbe& probe) const = 0;

  // The process-wide Linux implementation.
  static const Places& system();
};

std::unique_ptr<Places> makeLinuxPlaces();

// Fixed answers, for tests.
class FakePlaces final : public Places {
 public:
  explicit FakePlaces(std::string home);
  std::string home() const override { return m_home; }
  std::string trashFiles() const override { return m_home + "/.local/share/Trash/files"; }
  std::string caches() const override { return m_home + "/.cache"; }
  std::string applicationSupport() const override { return m_home + "/.local/share"; }
  // Default: the user's data folder only.
  std::vector<std::string> dataDirs() const override;
  std::vector<std::string> topTrashDirs() const override { return m_topTrash; }
  std::string ownExecutable() const override { return m_executable; }
  // A Mac's: the home folder as "Users/<name>", /Applications,
  // /opt/homebrew (else /usr/local/Homebrew) when it exists, /Library.
  std::vector<DiskFolder> diskTopFolders(const FileProbe& probe) const override;

  void setDataDirs(std::vector<std::string> dirs) { m_dataDirs = std::move(dirs); }
  void setTopTrashDirs(std::vector<std::string> dirs) { m_topTrash = std::move(dirs); }
  void setOwnExecutable(std::string path) { m_executable = std::move(path); }

 private:
  std::string m_home;
  std::vector<std::string> m_dataDirs;
  std::vector<std::string> m_topTrash;
  std::string m_executable;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_PLACES_H_
