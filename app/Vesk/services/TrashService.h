// TrashService: the one place where the front end moves a path to the Trash
// or deletes a Trash entry for good.
//
// Every move is preceded by the engine's last re-check of the path (safety
// rules and the identity recorded at scan time), immediately before the file
// system is touched, and the move itself acts on the checked entry through
// file descriptors (TrashCan). Nothing is thrown: every attempt yields one
// outcome whose message is a fixed, untranslated text or the system's own
// description of the error.
//
// Thread safety: no state; call from any thread, off the GUI thread (every
// call blocks for the engine and the file system).
#ifndef VESK_APP_CLEAN_TRASHSERVICE_H_
#define VESK_APP_CLEAN_TRASHSERVICE_H_

#include <QList>
#include <QString>
#include <functional>

#include "services/EngineRecords.h"
#include "services/OutcomeTotals.h"
#include "services/Outcome.h"

namespace TrashService {

// Fixed outcome texts (stored untranslated; the report classifies them).
inline constexpr const char* kMoved = "已移入废纸篓";
inline constexpr const char* kVanished = "已不存在，跳过";
inline constexpr const char* kRecheckFailed = "复验未通过：";
inline constexpr const char* kDeletedForGood = "已永久删除";
inline constexpr const char* kReplaced = kReplacedReason;
// Nothing is moved or deleted without the identity it had when it was listed.
inline constexpr const char* kNoIdentity = "缺少列出时的文件身份，未执行";
// A swap after the check that could not be undone: the swapped-in entry
// stays in the Trash (restorable), the checked one was not moved.
inline constexpr const char* kReplacedKeptInTrash = "路径在扫描后被替换：换入的条目已留在废纸篓，可从废纸篓恢复";

// A folder holding a mount point is not moved: emptying the Trash would
// otherwise reach into the mounted file system.
inline constexpr const char* kHoldsMountNotMoved = "文件夹里挂载着另一个文件系统，未移入废纸篓";
// A removal never enters another file system; what is mounted stays.
inline constexpr const char* kHoldsMountNotEntered = "其中挂载着另一个文件系统，未进入删除";
// An entry exchanged for another file during its removal: that file was not
// deleted and lies aside in the Trash ("%@": where).
inline constexpr const char* kReplacedKeptAside = "路径在删除时被替换：换入的文件未删除，留在 %@";

// The outcome record with where a moved item went. `kind` and `error`
// decide; `message` is shown.
struct Outcome {
  QString path;
  quint64 bytes = 0;  // the request's planned size
  bool success = false;
  QString message;
  QString trashedTo;  // the item's path inside the Trash; empty when not moved
  OutcomeKind kind = OutcomeKind::failed;
  int error = 0;  // errno, or a TrashCan code, of a failure

  ::Outcome record() const { return {path, bytes, kind, error, {}, message, trashedTo}; }
};

// No equality: every assignment of a summary is news.
struct Summary {
  QList<Outcome> outcomes;
  int trashed() const { return succeededCount(outcomes); }
  int failed() const { return static_cast<int>(outcomes.size()) - trashed(); }
  quint64 freedBytes() const { return succeededBytes(outcomes); }
  QString humanFreed() const { return QString::fromStdString(byteCountText(freedBytes())); }
};

// Re-checks the request with the engine, then moves it to the Trash.
// vanished → kVanished; refused → kRecheckFailed + the engine's reason;
// moved → kMoved with `trashedTo`; a file failure → friendly(errno).
Outcome trashOne(const ExecutionRequest& request);

// trashOne for each request in order; `progress` (when given) is called on
// this thread after each one with (handled so far, number of requests).
// Before each request `keepGoing` (when given) is asked; on false the rest
// are left untouched and the summary holds the ones handled.
Summary trash(const ExecutionPlan& plan, const std::function<void(int, int)>& progress = {},
              const std::function<bool()>& keepGoing = {});

// Deletes a Trash entry for good (with its .trashinfo), after comparing the
// entry with the identity recorded when the Trash was scanned, so that a
// name restored and replaced since is not destroyed. Success: kDeletedForGood.
// Failure: the system's description of the error, with the kind the error
// number decides.
// `progress` (when given) is called on this thread with the number of
// entries of the item removed so far, after each one.
Outcome removeForGood(const ScanItem& entry, const std::function<void(uint64_t removed)>& progress = {});

// The kind of a failed move or removal with error `error` (an errno or a
// TrashCan code): replaced, refused (no identity), vanished, permission,
// failed.
OutcomeKind failureKind(int error);

// The message of a failed move: ENOENT "文件不存在"; EACCES and EPERM
// "权限不足（可能需要授予完全磁盘访问）"; EROFS "所在卷为只读"; a replaced
// entry kRecheckFailed + kReplaced; anything else the system's description.
QString friendly(int error);

// The message of a failed permanent removal.
QString removalFailure(int error);

// The user's own Trash folder (holding files/ and info/), from the places
// layer.
std::string homeTrashFolder();

}  // namespace TrashService

#endif  // VESK_APP_CLEAN_TRASHSERVICE_H_
