// TrashCan: the freedesktop Trash, written here, acting through file
// descriptors so that what is moved or deleted is what was checked.
//
// Every operation opens the item's resolved parent folder with openat2 and
// RESOLVE_NO_SYMLINKS (a link that appeared in the chain since the check
// fails the open), compares the entry's device and inode (fstatat without
// following) with the identity the caller recorded, and then acts relative
// to that open folder: renameat2 for a move, unlinkat for a removal. No path
// string is ever handed to a remove-by-name call.
//
// A move stays on its device: an item on another mounted file system goes to
// that file system's "$topdir/.Trash-$uid" (created 0700); nothing is ever
// copied across devices. The ".trashinfo" is created first with O_EXCL, so
// two movers never claim the same name; a taken name becomes "name 2",
// "name 3" … (before the extension of a file, as file managers do).
//
// Errors are errno values; kReplaced means the entry is not the one that was
// checked. Thread safety: no shared state; any number of calls may run at
// once (two calls racing for one name get distinct names).
#ifndef VESK_APP_CLEAN_TRASHCAN_H_
#define VESK_APP_CLEAN_TRASHCAN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "services/EngineRecords.h"

namespace TrashCan {

// The entry at the path is not the file recorded at scan time (another
// device or inode): nothing was touched.
constexpr int kReplaced = -1;
// The caller recorded no identity when it listed the item: nothing is acted
// on without one.
constexpr int kNoIdentity = -2;
// The entry was swapped after the check and could not be moved back: what
// arrived stays in the Trash with its description (`trashedTo`), restorable;
// the checked item was not moved.
constexpr int kReplacedKeptInTrash = -3;

// A folder holds a mounted file system (another device, or a bind mount):
// it is not moved to the Trash, and a removal never enters the mount.
constexpr int kHoldsMount = -4;
// The entry was exchanged for another file while it was being removed: what
// arrived was not deleted and could not go back under its name; it lies
// aside (`keptAt`), inside the same Trash.
constexpr int kReplacedKeptAside = -5;

struct Moved {
  int error = 0;          // 0: moved
  std::string trashedTo;  // the item's path inside the Trash when moved
};

// Moves `path` into the Trash. `homeTrash` is the user's own Trash folder
// (the one holding files/ and info/, created when missing); it is used when
// it lies on the item's device, else the item's file system's top-dir trash
// ("$topdir/.Trash/$uid" when the shared "$topdir/.Trash" is a real sticky
// folder, else "$topdir/.Trash-$uid"). `expected`: the identity recorded
// when the item was listed; without one nothing moves (kNoIdentity).
Moved moveToTrash(const std::string& path, const std::optional<Identity>& expected, const std::string& homeTrash);

struct Removed {
  int error = 0;       // 0: removed
  std::string keptAt;  // kReplacedKeptAside, or a failed removal that could not go back: where it lies
};

// Deletes the item at `path` for good, a folder with everything in it.
// The item's folder is reached with no link anywhere on its path. The item
// is first renamed into a fresh 0700 folder of this process's own (inside
// the trash when it is a Trash entry, else beside it), and only when what
// arrived there is the listed file (`expected`) is it removed, walking and
// unlinking under opened folders and never entering another file system
// (kHoldsMount); anything else goes back under its name. When the item lies
// in a Trash's files/ folder, the trash folder and its info/ must be real
// folders too, and its ".trashinfo" goes with it. Without `expected`,
// nothing (kNoIdentity). A removal that fails part-way puts back what it
// could not delete and answers the first error. `progress` is called with
// the number of entries removed so far, after each one.
Removed removeForGood(const std::string& path, const std::optional<Identity>& expected,
                      const std::function<void(uint64_t removed)>& progress);
int removeForGood(const std::string& path, const std::optional<Identity>& expected);

// Whether a mount point lies anywhere below the absolute, resolved `folder`
// (the process's own mount table).
bool holdsMount(const std::string& folder);

// Removes the ".trashinfo" of a Trash entry (its path in files/) that is no
// longer there, as after a removal done by another process; true when one
// was removed. A description whose entry still exists stays.
bool forgetDescription(const std::string& entryPath);

// The freedesktop "Path=" value: every byte but unreserved ones and '/'
// written as %XX.
std::string encodePath(const std::string& path);

// The name tried for the n-th attempt (n >= 2): "name n", before the
// extension for a file ("report 2.txt"), at the end for a folder or a name
// whose only dot leads it (".cache 2").
std::string collisionName(const std::string& name, int n, bool isDirectory);

}  // namespace TrashCan

#endif  // VESK_APP_CLEAN_TRASHCAN_H_
