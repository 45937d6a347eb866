// file_probe: the two questions a permission probe asks of a path: what is
// there, and can this process list it. Nothing is cached.
// Thread safety: every implementation may be called from any thread.
#ifndef VESK_PLATFORM_FILE_PROBE_H_
#define VESK_PLATFORM_FILE_PROBE_H_

#include <map>
#include <memory>
#include <string>

namespace vesk::platform {

enum class EntryType { kMissing, kDirectory, kOther };

class FileProbe {
 public:
  virtual ~FileProbe() = default;
  // What the path names, following symbolic links (a link to a folder is a
  // folder, a dangling link is missing).
  virtual EntryType typeOf(const std::string& path) const = 0;
  // True when the folder could be opened and read to its end.
  virtual bool canList(const std::string& path) const = 0;

  static const FileProbe& system();
};

std::unique_ptr<FileProbe> makeLinuxFileProbe();

// An in-memory tree: paths are added with their type and whether listing
// them succeeds. Unknown paths are missing.
class FakeFileProbe final : public FileProbe {
 public:
  void addDirectory(const std::string& path, bool listable = true);
  void addFile(const std::string& path);
  EntryType typeOf(const std::string& path) const override;
  bool canList(const std::string& path) const override;
  // How many listings were asked for, to check that a probe stops early.
  int listCalls() const { return list_calls_; }

 private:
  struct Entry {
    EntryType type;
    bool listable;
  };
  std::map<std::string, Entry> m_entries;
  mutable int list_calls_ = 0;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_FILE_PROBE_H_
