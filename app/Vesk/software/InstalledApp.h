// InstalledApp: one installed application, and the inventory that lists
// them.
//
// An application is a freedesktop desktop entry of Type=Application in the
// folders platform/ names (the user's own first, then the system's, then
// Flatpak's and Snap's exports), or an application bundle ("<name>.app"
// with an Info.plist) in a bundle folder, of which Linux has none. The first
// entry or bundle of an identifier decides; a hidden first entry hides the
// identifier.
//
// scan() blocks on the file system and on dpkg-query (one `-S`, one `-W`);
// run it off the GUI thread, on a lane. It spreads its reads over the
// software.inventory lane and waits for them.
#ifndef VESK_APP_SOFTWARE_INSTALLEDAPP_H_
#define VESK_APP_SOFTWARE_INSTALLEDAPP_H_

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "software/UninstallAdvisory.h"

namespace vesk::platform {
class AppFolders;
class Places;
class ProcessRunner;
}  // namespace vesk::platform

// Where the inventory looks and what it runs. The folders, the places (the
// home folder a home application's program is measured against) and the
// runner are required.
struct InventoryEnvironment {
  const vesk::platform::AppFolders* folders = nullptr;
  const vesk::platform::Places* places = nullptr;
  vesk::platform::ProcessRunner* runner = nullptr;
  // The search path for Exec programs; null: this process's PATH.
  std::optional<QString> searchPath;
  // False: names and identifiers only, for callers that need no more (the
  // clean scan): no dpkg-query, no sizes, no dates. Starts no process.
  bool details = true;
};

// What of a home application's program goes when it is uninstalled
// (Uninstaller::ownedProgram decides).
struct OwnedProgram {
  enum class Kind {
    wholeFile,     // the program is the whole application (an AppImage)
    folder,        // the application's own folder, with the program inside
    programAlone,  // the program file, while the folder around it stays
  };
  QString path;
  Kind kind = Kind::wholeFile;
  bool operator==(const OwnedProgram&) const = default;
};

// What the desktop entries name, each mapped to the identifiers of the
// entries that name it; hidden entries count too.
struct EntryUses {
  QHash<QString, QStringList> programs;  // each entry's program, resolved
  QHash<QString, QStringList> icons;     // each entry's Icon value
};

struct InstalledApp {
  // Who put the application there; only `home` ones are Vesk's to remove.
  enum class Source { bundle, home, system, package, flatpak, snap };

  QString name;
  QString bundleId;
  QString path;
  QString version;
  std::optional<QDateTime> installDate;
  quint64 sizeBytes = 0;
  std::optional<QDateTime> lastUsed;
  std::optional<QString> feedURL;
  QList<UninstallAdvisory> advisories;
  std::optional<QString> brewToken;
  // The desktop entry's icon name or file; empty for a bundle.
  QString icon;
  // The desktop entry file that registered the application; empty for a bundle.
  QString entryPath;
  Source source = Source::bundle;
  // A home application's: what of its program an uninstall takes; nothing
  // when the program stays (or for any other source).
  std::optional<OwnedProgram> owned;

  bool operator==(const InstalledApp&) const = default;

  using Environment = InventoryEnvironment;

  // The inventory sorted by name (locale-aware, letter case ignored; equal
  // names keep the order found). `casks` and `appMap` (bundle file name →
  // cask token) give the Homebrew tokens; empty inputs give none. Never
  // fails: unreadable folders and entries are left out.
  static QList<InstalledApp> scan(const QSet<QString>& casks, const QHash<QString, QString>& appMap,
                                  const Environment& env);

  // Bytes on disk under a folder (allocated size, else logical size),
  // counting at most 49,999 entries and staying on the folder's own file
  // system; a file counts itself. 0 when nothing can be read.
  static quint64 bundleSize(const QString& path);

  // The program a desktop entry's Exec line starts: `env` and its settings
  // skipped, found on `searchPath`, links resolved. Empty when there is
  // none or it cannot be found.
  static QString execProgram(const QString& exec, const QString& searchPath);

  // Whether a value from outside (an identifier, an icon name) stays one
  // path component when it goes into a path: not empty, not "." or "..",
  // no "/" and no NUL.
  static bool isOneComponent(const QString& s);

  // What every desktop entry names: its program (resolved) and its icon.
  static EntryUses entryUses(const Environment& env);

  // A property list file of any format as a map; nothing when it does not
  // parse or is not a dictionary with string keys.
  static std::optional<QVariantMap> readPropertyList(const QByteArray& data);
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPP_H_
