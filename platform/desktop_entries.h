// desktop_entries: the applications the desktop knows, read from the
// freedesktop ".desktop" files in the "applications" folder of each data
// folder. Linux's nearest thing to an application bundle: the desktop file
// id ("org.gnome.Nautilus") plays the bundle identifier, `Name` the display
// name, and the program of `Exec` the executable.
// Thread safety: plain functions over the file system; no shared state.
#ifndef VESK_PLATFORM_DESKTOP_ENTRIES_H_
#define VESK_PLATFORM_DESKTOP_ENTRIES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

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
