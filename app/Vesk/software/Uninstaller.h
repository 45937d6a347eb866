// Uninstaller: removes one application with its leftovers. The routine runs
// on a worker thread (it blocks while running copies end, while Homebrew
// runs and while the engine scans) and reports everything in its outcome;
// it never throws.
//
// Only what the user installed in the home folder is Vesk's to remove: a
// desktop entry of the user's own folder whose program lies in the home
// folder, or an application bundle. The entry always goes; the program goes
// only when it belongs to that application alone (see ownedProgram), and
// with it go the files the entry names outside the program: its icons in the
// user's icon folder and the user's autostart entries that start it.
// Applications of the system, of a package manager, of Flatpak or Snap are
// left untouched.
#ifndef VESK_APP_SOFTWARE_UNINSTALLER_H_
#define VESK_APP_SOFTWARE_UNINSTALLER_H_

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "services/EngineRecords.h"
#include "services/Outcome.h"
#include "services/TrashService.h"
#include "software/BrewUpdates.h"
#include "software/InstalledApp.h"

namespace vesk::platform {
class RunningCopies;
}  // namespace vesk::platform

// One application's uninstall: the outcome record of the application (its
// path; moved when it went, else why not) with what went along with it.
struct UninstallOutcome {
  QUuid id;
  QString appName;
  QString bundleId;
  Outcome outcome;
  quint64 appBytes = 0;
  int residueCount = 0;
  quint64 residueBytes = 0;
  int preservedCount = 0;

  bool succeeded() const { return outcome.succeeded(); }
};

struct UninstallServices {
  // The engine's protection answer; nothing when it gave no readable reply.
  std::function<std::optional<Protection>(const std::string& bundleId)> protection;
  std::function<Plan(const std::string& bundleId, const std::string& name)> scanApp;
  std::function<ExecutionPlan(const Plan& plan)> executionPlan;
  // Moves a path of the application itself to the Trash, when it is still
  // the file it was (`listed`: its identity when the uninstall decided what
  // goes; nothing when it could not be read then).
  // A path gone before its move is vanished with ENOENT.
  std::function<Outcome(const QString& path, const std::optional<Identity>& listed)> trashPath;
  // Moves one leftover to the Trash after its last re-check.
  std::function<Outcome(const ExecutionRequest& request)> trashRequest;
  std::function<Outcome(const QString& token)> uninstallCask;
  // What every desktop entry names (programs, icons) → the entries naming it.
  std::function<EntryUses()> entryUses;
  vesk::platform::RunningCopies* running = nullptr;  // required
  QString home;      // the user's home folder
  QString dataHome;  // the user's data folder, where the icons lie
  std::chrono::milliseconds quitGrace{3000};
};

namespace Uninstaller {

UninstallOutcome performUninstall(const InstalledApp& app, bool deletePersonal, const UninstallServices& services);

// What of a home application's program may go with it:
//  - the program file itself when it is an AppImage;
//  - else the application's own folder: the program's folder, or the one
//    above it when the program lies in its "bin" (as in "Foo/bin/foo"),
//    named after the application, and none of the person's own: never a
//    folder under version control (nor one inside such a tree), never a
//    folder directly in the home folder or in one of the personal places
//    (Documents, Downloads, …), never such a place itself. "~/src/editor"
//    holding the sources and a build/editor never goes;
//  - else the program file alone when it is named after the application,
//    its folder staying;
//  - nothing when none of these, or when another entry launches a program
//    there (a shared interpreter stays).
std::optional<OwnedProgram> ownedProgram(const InstalledApp& app, const QHash<QString, QStringList>& launched,
                                         const QString& home);

// The files a home application's entry names outside its program, found
// the way every listing that leads to a move is walked, each with its size
// and identity, as leftover items: its icon files in the user's hicolor
// theme and loose in the user's icon folder (when no other entry names the
// same icon), and the user's autostart entries that start its program, or
// something in its own folder, or carry its entry's file name. Blocks on
// the file system.
std::vector<ScanItem> entryLeftovers(const InstalledApp& app, const std::optional<OwnedProgram>& program,
                                     const EntryUses& uses, const QString& home, const QString& dataHome);

// The leftovers the uninstall of `app` would take: the engine's scan, then
// the entry's own files. Blocks; off the GUI thread.
Plan scanLeftovers(const InstalledApp& app, const UninstallServices& services);

// The program note of an uninstall plan: what of the program stays, or
// goes alone; empty when the whole application goes.
QString programNote(const InstalledApp& app);

// The home folder with its links resolved, as the inventory resolves
// programs; `home` itself when it cannot be resolved.
QString canonicalHome(const QString& home);

// A short text for a failed move, from its error number (its own message
// when it has none).
QString friendlyError(const Outcome& move);

// The Trash service's answer as the uninstall reads it: a path gone before
// its move carries ENOENT, a refusal only its message.
Outcome asMove(const TrashService::Outcome& answer);

// Moves a path of the application itself with `trashOne`, re-checked
// against the identity it had when the uninstall decided what goes
// (vanished when it had none).
Outcome trashListed(const QString& path, const std::optional<Identity>& listed,
                    const std::function<TrashService::Outcome(const ExecutionRequest&)>& trashOne);

}  // namespace Uninstaller

#endif  // VESK_APP_SOFTWARE_UNINSTALLER_H_
