/*
 * Turns one request or a whole plan into Outcome records. A move asks the engine for a re-check
 * first and reaches TrashCan only when the answer is ready; a permanent removal goes straight to
 * TrashCan and relies on its identity comparison. Failures come back as one int holding either an
 * errno or a TrashCan code, from which failureKind picks the kind and friendly or removalFailure
 * the text. In a batch, a failed item does not stop the ones after it.
 */
#include "services/TrashService.h"

#include <cerrno>
#include <cstring>

#include "services/Lane.h"
#include "services/VeskEngine.h"
#include "services/TrashCan.h"
#include "services/TrashScan.h"
#include "platform/places.h"

namespace TrashService {
namespace {

QString describe(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Success stays false and the kind stays failed until the caller sets them, so an outcome returned
// early cannot pass for a move.
Outcome outcomeOf(const std::string& path, quint64 bytes) {
  Outcome o;
  o.path = QString::fromStdString(path);
  o.bytes = bytes;
  return o;
}

}  // namespace

// TrashCan codes are negative and errno values positive, so one switch can hold both without a
// clash.
OutcomeKind failureKind(int error) {
  switch (error) {
    case TrashCan::kReplaced:
    case TrashCan::kReplacedKeptInTrash: return OutcomeKind::replaced;
    case TrashCan::kNoIdentity:
    case TrashCan::kHoldsMount: return OutcomeKind::refused;
    case TrashCan::kReplacedKeptAside: return OutcomeKind::replaced;
    default: return kindOfError(error);
  }
}

QString friendly(int error) {
  switch (error) {
    case ENOENT:
      return QStringLiteral("文件不存在");
    case EACCES:
    case EPERM:
      return QStringLiteral("权限不足（可能需要授予完全磁盘访问）");
    case EROFS:
      return QStringLiteral("所在卷为只读");
    case TrashCan::kReplaced:
      return QString::fromUtf8(kRecheckFailed) + QString::fromUtf8(kReplaced);
    case TrashCan::kReplacedKeptInTrash:
      return QString::fromUtf8(kRecheckFailed) + QString::fromUtf8(kReplacedKeptInTrash);
    case TrashCan::kNoIdentity:
      return QString::fromUtf8(kRecheckFailed) + QString::fromUtf8(kNoIdentity);
    case TrashCan::kHoldsMount:
      return QString::fromUtf8(kHoldsMountNotMoved);
    default:
      return describe(error);
  }
}

QString removalFailure(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return QStringLiteral("没有访问权限，无法删除（permission denied）");
    case TrashCan::kReplaced:
      return QString::fromUtf8(kReplaced);
    case TrashCan::kNoIdentity:
      return QString::fromUtf8(kNoIdentity);
    // A link on the way can show as ELOOP (RESOLVE_NO_SYMLINKS) or as ENOTDIR (a folder opened
    // without following), so both get the link text.
    case ELOOP:
    case ENOTDIR:
      return QStringLiteral("无法删除：") + QString::fromUtf8(TrashScan::kLinkedTrash);
    case TrashCan::kHoldsMount:
      return QStringLiteral("无法删除：") + QString::fromUtf8(kHoldsMountNotEntered);
    default:
      return QStringLiteral("无法删除：") + describe(error).toLower();
  }
}

// Cuts the last component: "/d/Trash/files" gives "/d/Trash", the form moveToTrash expects.
std::string homeTrashFolder() {
  std::string files = vesk::platform::Places::system().trashFiles();
  const size_t slash = files.rfind('/');
  return slash == std::string::npos ? files : files.substr(0, slash);
}

Outcome trashOne(const ExecutionRequest& request) {
  const Lane::ItemWork item;  // a quit waits for the move under way
  Outcome o = outcomeOf(request.path, request.bytes);
  // The engine's answer does not replace the identity check: the same identity goes to moveToTrash
  // below, which compares it again at the moment of the move.
  const RecheckResult check = VeskEngine::recheck(request.path, request.identity);
  switch (check.state) {
    case RecheckState::vanished:
      o.kind = OutcomeKind::vanished;
      o.error = ENOENT;
      o.message = QString::fromUtf8(kVanished);
      return o;
    case RecheckState::refused:
      // The error number stays 0 on a refusal, so callers must go by the kind or the success flag.
      o.kind = check.refusal == RecheckRefusal::replaced ? OutcomeKind::replaced : OutcomeKind::refused;
      o.message = QString::fromUtf8(kRecheckFailed) + QString::fromStdString(check.reason);
      return o;
    case RecheckState::ready:
      break;
  }
  const TrashCan::Moved moved = TrashCan::moveToTrash(request.path, request.identity, homeTrashFolder());
  if (moved.error != 0) {
    o.kind = failureKind(moved.error);
    o.error = moved.error;
    o.message = friendly(moved.error);
    // After kReplacedKeptInTrash this is where the swapped-in entry lies, so a filled trashedTo
    // alone does not prove that the requested item moved.
    o.trashedTo = QString::fromStdString(moved.trashedTo);
    return o;
  }
  o.success = true;
  o.kind = OutcomeKind::moved;
  o.message = QString::fromUtf8(kMoved);
  o.trashedTo = QString::fromStdString(moved.trashedTo);
  return o;
}

Summary trash(const ExecutionPlan& plan, const std::function<void(int, int)>& progress,
              const std::function<bool()>& keepGoing) {
  Summary s;
  const int total = static_cast<int>(plan.requests.size());
  s.outcomes.reserve(total);
  for (int i = 0; i < total; ++i) {
    // Asked between items, never during one. Stopping before the third of five requests leaves two
    // outcomes, and failed() does not count the three untouched.
    if (keepGoing && !keepGoing()) break;
    s.outcomes.append(trashOne(plan.requests[static_cast<size_t>(i)]));
    if (progress) progress(i + 1, total);
  }
  return s;
}

Outcome removeForGood(const ScanItem& entry, const std::function<void(uint64_t removed)>& progress) {
  const Lane::ItemWork item;  // a quit waits for the removal under way
  Outcome o = outcomeOf(entry.path, entry.bytes);
  const TrashCan::Removed removed = TrashCan::removeForGood(entry.path, entry.identity, progress);
  o.success = removed.error == 0;
  o.kind = o.success ? OutcomeKind::deleted : failureKind(removed.error);
  o.error = removed.error;
  if (o.success) {
    o.message = QString::fromUtf8(kDeletedForGood);
  } else if (removed.error == TrashCan::kReplacedKeptAside) {
    // This text needs the path where the entry lies, which removalFailure does not receive, so it
    // is built here.
    o.message = QString::fromUtf8(kReplacedKeptAside).replace(QStringLiteral("%@"), QString::fromStdString(removed.keptAt));
  } else {
    o.message = removalFailure(removed.error);
  }
  return o;
}

}  // namespace TrashService
