// PrivilegedExecutor: runs shell scripts as administrator, one password
// prompt per run.
//
// A script reaches the elevated shell on its standard input ("pkexec
// /bin/sh -s"): no file exists that the user, or anyone, could swap between
// writing and running. The script first prints a start marker, so that
// pkexec's own refusals (exit 126: prompt dismissed; 127: it could not ask
// or was not allowed, reported with its standard error) are told apart from
// the script's own exit statuses; success is the exit status 0, never words
// in standard error.
//
// Deletions print one result line per request, a status, a tab and the
// request's index (never its path: a name holding a line feed cannot forge
// another path's result): "OK" removed, "GONE" not there before the run
// (nothing freed), "MOVED" the folder is not the planned one, "FAIL" still
// there after the removal. Each deletion enters the planned parent folder
// physically (`cd -P`), refuses to go on unless that folder's resolved path
// is exactly the planned one, byte for byte (a trailing line feed counts:
// a parent swapped for a link to "parent\n" fails), and removes the entry
// relative to it without following links.
//
// Every operation blocks until the script has ended, the prompt included:
// never call them on the GUI thread. The runner is injectable for tests.
#ifndef VESK_APP_CLEAN_PRIVILEGEDEXECUTOR_H_
#define VESK_APP_CLEAN_PRIVILEGEDEXECUTOR_H_

#include <QList>
#include <QString>
#include <string>
#include <vector>

#include "services/EngineRecords.h"
#include "services/OutcomeTotals.h"
#include "platform/process_runner.h"
#include "services/Outcome.h"

namespace PrivilegedExecutor {

struct Outcome {
  QString path;
  quint64 bytes = 0;
  bool success = false;
  QString message;
  std::string raw;  // the request's path bytes (`path` is only its text)
  // deleted, vanished, replaced (folder changed), permission (refused), failed (no answer)
  OutcomeKind kind = OutcomeKind::failed;
};

// Per-path texts of a deletion.
inline constexpr const char* kDeleted = "已删除";
inline constexpr const char* kAlreadyGone = "已不存在，跳过";
inline constexpr const char* kFolderChanged = "所在文件夹已不是扫描时的那个，拒绝删除";
inline constexpr const char* kDeleteFailed = "删除失败（权限或只读）";

// No equality: every assignment of a summary is news.
struct Summary {
  QList<Outcome> outcomes;
  bool cancelled = false;
  int deleted() const { return succeededCount(outcomes); }
  quint64 freedBytes() const { return succeededBytes(outcomes); }
};

struct ScriptResult {
  bool ok = false;
  QString output;  // trimmed standard output on success, else the failure text
  bool launched = true;  // false: pkexec itself could not be started (output says why)
};

// The marker the elevated shell prints before anything else.
inline constexpr const char* kStartMarker = "vesk-elevated-shell-started";

// The argument vector that elevates: pkexec running /bin/sh on its input.
std::vector<std::string> elevatedShell();

// A shell word: the text in single quotes, each quote as '\''.
std::string shellQuote(const std::string& text);

// What the elevated shell reads: the marker, then the script run with its
// standard input on /dev/null (so no command inside eats the script text).
std::string wrap(const std::string& script);

ScriptResult runScript(const QString& script,
                       vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system());
// The same through another shell: `plainShell()` for a caller that already
// is root, which pkexec would only refuse or ask again.
std::vector<std::string> plainShell();
ScriptResult runScript(const QString& script, vesk::platform::ProcessRunner& runner,
                       const std::vector<std::string>& shell);

// Deletes the plan's requests (only `path` and `bytes` are used). Invalid
// paths (empty, relative, holding NUL, or with "." / ".." components, or "/"
// itself) fail without a prompt; a dismissed prompt fails every valid one
// with `cancelled` set. Outcomes: the valid requests in order, then the
// invalid ones.
Summary deletePlan(const ExecutionPlan& plan,
                   vesk::platform::ProcessRunner& runner = vesk::platform::ProcessRunner::system());

// One deletion of the script: the planned parent folder and the entry name.
struct Deletion {
  std::string parent;
  std::string name;
};
// The deletion script: request i prints "<status>\t<i>".
std::string makeScript(const std::vector<Deletion>& deletions);

}  // namespace PrivilegedExecutor

#endif  // VESK_APP_CLEAN_PRIVILEGEDEXECUTOR_H_
