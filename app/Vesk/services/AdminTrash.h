// AdminTrash: moves one path the user may not move into the user's home
// trash with administrator rights (one password prompt), for uninstalling
// applications that belong to root.
//
// The move never overwrites what is already in the trash: the elevated
// script, inside the physically entered and checked "info" folder, writes
// the description to a fresh file of its own, hands it to the user, and
// reserves a free name (name, name.1, name.2, …) by hard-linking it there
// (which fails on anything already under that name, so nothing is written
// through a link or a FIFO); then it moves the item with no-clobber into
// the physically checked "files" folder. The
// trash folders themselves are created by the user's process beforehand, so
// the user stays their owner. Success is the move's own status.
// Blocks until the script ends: never on the GUI thread.
#ifndef VESK_APP_CLEAN_ADMINTRASH_H_
#define VESK_APP_CLEAN_ADMINTRASH_H_

#include <QString>
#include <optional>

#include "platform/process_runner.h"

namespace vesk::platform {
class Places;
}

namespace AdminTrash {

struct Result {
  bool moved = false;
  QString trashedTo;  // the item's path in the trash, when moved
  QString message;    // why not, when not moved
};

Result moveItem(const QString& path, const vesk::platform::Places& places,
                vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system());

// True when the path now lies in the trash.
bool move(const QString& path);

// The elevated script for one move (exposed so tests can run it unprivileged).
std::string makeScript(const std::string& path, const std::string& trashFiles, const std::string& trashInfo,
                       const std::string& deletionDate, unsigned uid, unsigned gid);

}  // namespace AdminTrash

#endif  // VESK_APP_CLEAN_ADMINTRASH_H_
