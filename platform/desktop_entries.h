// desktop_entries: the applications the desktop knows, read from the
// freedesktop ".desktop" files in the "applications" folder of each data
// folder. Linux's nearest thing to an application bundle: the desktop file
// id ("org.gnome.Nautilus") plays the bundle identifier, `Name` the display
// name, and the program of `Exec` the executable.
// DesktopKeyFile is the one reader (and small editor) of such files that
// every part of Vesk uses, so that all of them agree with the desktop's own
// reading (GLib's key-file parser).
// Thread safety: plain functions over the file system; no shared state. A
// DesktopKeyFile belongs to one thread at a time.
#ifndef VESK_PLATFORM_DESKTOP_ENTRIES_H_
#define VESK_PLATFORM_DESKTOP_ENTRIES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Declared as GLib does, so callers need not include GLib.
typedef struct _GKeyFile GKeyFile;

namespace vesk::platform {

// Reads a small file that a user (or anything running as the user) can
// plant under a name Vesk reads (a desktop entry, a unit file): opened
// non-blocking, so a FIFO never waits for a writer; checked regular with
// fstat; refused past `limit` bytes. Links are followed, as the desktop
// follows them. On failure `text` is empty and `error` (if given) says why.
inline constexpr size_t kPlantedFileLimit = size_t{1} << 20;
bool readPlantedFile(const std::string& path, std::string& text, std::string* error = nullptr,
                     size_t limit = kPlantedFileLimit);

// One desktop-entry file; every key is read from the [Desktop Entry] group.
class DesktopKeyFile {
 public:
  DesktopKeyFile();
  ~DesktopKeyFile();
  DesktopKeyFile(const DesktopKeyFile&) = delete;
  DesktopKeyFile& operator=(const DesktopKeyFile&) = delete;

  // True when the text parsed as a key file (with or without the group).
  // `keepForRewrite` keeps comments and every translation, for a file that
  // is written back with toData(). On failure `error` (if given) gets the
  // parser's message.
  bool loadFile(const std::string& path, bool keepForRewrite = false, std::string* error = nullptr);
  bool loadData(std::string_view text);
  bool hasEntryGroup() const;

  // Unescaped; empty when absent.
  std::string string(const char* key) const;
  // Translated for the session's locale; empty when absent.
  std::string localeString(const char* key) const;
  // Absent or not a Boolean: `fallback`.
  bool boolean(const char* key, bool fallback) const;

  void setBoolean(const char* key, bool value);
  void removeKey(const char* key);
  std::string toData() const;

 private:
  GKeyFile* m_kf;
};

struct DesktopEntry {
  std::string id;       // file path below applications/, '/' → '-', without ".desktop"
  std::string name;     // the untranslated `Name`
  std::string program;  // the first word of `Exec`, unquoted; may be a bare name
  bool noDisplay = false;
  bool hidden = false;  // `Hidden=true`: the user deleted the entry
  bool isApplication = false;
};

// The [Desktop Entry] group of one file's text; nothing without that group.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id);

// The first word of an `Exec` value: key escapes (\s \n \t \r \\) undone,
// then one word read with the double-quote rules of the Exec key.
std::string execProgram(std::string_view exec);

// Every entry under <dir>/applications for each folder, earlier folders
// winning for the same id; in id order. Unreadable files are left out.
std::vector<DesktopEntry> loadDesktopEntries(const std::vector<std::string>& dataDirs);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_DESKTOP_ENTRIES_H_
