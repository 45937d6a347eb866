/*
 * Decides which maintenance tasks can be offered on this system and carries them out. offered()
 * makes quick file checks; run() then sends a Trash task to trash() and turns a command task into
 * a LinuxForm through prepare(), which may answer with a finished failure instead. A form leads to
 * one of three ends: moving the thumbnail folders to the Trash, running a script as the user, or
 * running it with elevated rights. Every path ends in a Result whose message is short enough to
 * show, except that a failed elevated script returns its text uncut. The calls block until the
 * work is done.
 */
#include "optimize/OptimizeRunner.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "services/EngineRecords.h"
#include "L10n.h"
#include "TextFormat.h"
#include "services/VeskEngine.h"
#include "services/PrivilegedExecutor.h"
#include "services/TrashService.h"
#include "optimize/OptimizeCatalog.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "services/FileWalk.h"

namespace OptimizeRunner {
namespace {

using vesk::platform::ProcessRequest;
using vesk::platform::ProcessResult;
using vesk::platform::ProcessRunner;

Result fail(QString message) { return {false, std::move(message)}; }
// The placeholder takes whatever was looked for: a tool, a path or a unit name.
Result missing(const QString& what) { return fail(kit::fillFormat(L10n::t(QStringLiteral("未检测到 %@")), {what})); }

ProcessRunner& runnerOf(const Services& s) { return s.runner != nullptr ? *s.runner : ProcessRunner::system(); }

// An unset PATH is searched as an empty one instead of passing a null pointer on.
bool hasTool(const char* name) {
  const char* path = std::getenv("PATH");
  return !vesk::platform::findExecutable(name, path != nullptr ? path : "").empty();
}

// Uses stat, so a link to a directory counts as one, and any error counts as no directory.
bool isDirectory(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A process of this user whose command name is `name`.
bool runsHere(const std::string& name) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const uid_t me = ::getuid();
  bool found = false;
  while (const dirent* e = ::readdir(proc)) {
    // Process folders are named by number, so a first character from 1 to 9 skips ".", "..",
    // "self" and the other names in /proc.
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    struct stat st {};
    // The owner of the folder tells whose process it is. A process that ended since the folder was
    // read fails here and is passed over.
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    std::ifstream comm(dir + "/comm");
    std::string line;
    // The kernel cuts the name in comm to 15 characters, so a longer name would never match.
    // "ibus-daemon" has 11.
    if (std::getline(comm, line) && line == name) {
      // Leaves by break, not return, so that closedir() below still runs.
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// A processRunning function set in Services replaces the scan of /proc entirely.
bool running(const Services& s, const std::string& name) {
  return s.processRunning ? s.processRunning(name) : runsHere(name);
}

QString quoted(const QString& text) { return QString::fromStdString(PrivilegedExecutor::shellQuote(text.toStdString())); }

// Each listed cron folder that exists is run; the status of the last part
// that failed is the script's.
std::variant<LinuxForm, Result> periodic() {
  // The tool is checked before the folders, so when both are absent the message names run-parts.
  if (!hasTool("run-parts")) return missing(QStringLiteral("run-parts"));
  QStringList folders;
  for (const char* f : {"/etc/cron.daily", "/etc/cron.weekly", "/etc/cron.monthly"}) {
    const QString path = OptimizeCatalog::systemPath(QString::fromLatin1(f));
    // Quoted one by one, because the paths are joined with spaces into the word list of a shell
    // loop.
    if (isDirectory(path)) folders.push_back(quoted(path));
  }
  if (folders.isEmpty()) return missing(OptimizeCatalog::systemPath(QStringLiteral("/etc/cron.daily")));
  // The || keeps the loop going after a failure: if daily ends with 1, weekly with 0 and monthly
  // with 2, all three run and the script exits with 2.
  return LinuxForm{QStringLiteral("status=0\nfor d in %1; do run-parts \"$d\" || status=$?; done\nexit $status\n")
                       .arg(folders.join(QLatin1Char(' '))),
                   true};
}

std::variant<LinuxForm, Result> dropCaches() {
  if (!hasTool("sync")) return missing(QStringLiteral("sync"));
  const QString knob = QStringLiteral("/proc/sys/vm/drop_caches");
  if (!QFile::exists(knob)) return missing(knob);
  // sync comes first because the kernel drops only clean pages; data not yet written would stay in
  // memory. Writing 1 frees the page cache alone, and && skips the write when sync fails.
  return LinuxForm{QStringLiteral("sync && echo 1 > ") + knob, true};
}

// The thumbnail cache is emptied through the Trash (restorable, as the page
// promises), never removed by path: a cache folder that is a link to the
// person's pictures must not lead anything there.
std::variant<LinuxForm, Result> thumbnails() {
  const QString cache = QString::fromStdString(vesk::platform::Places::system().caches()) + QStringLiteral("/thumbnails");
  // Only a check that there is something to move. The list is thrown away, and run() takes a new
  // one right before the move.
  if (OptimizeCatalog::thumbnailFolders().empty()) return missing(cache);
  return LinuxForm{{}, false, true};
}

// Asks what is running, not what is installed, and tries ibus first: when both are running, only
// ibus is restarted. When neither is, the message names ibus-daemon.
std::variant<LinuxForm, Result> inputMethod(const Services& s) {
  if (running(s, "ibus-daemon")) {
    if (!hasTool("ibus")) return missing(QStringLiteral("ibus"));
    return LinuxForm{QStringLiteral("ibus restart"), false};
  }
  if (running(s, "fcitx5")) {
    if (!hasTool("fcitx5")) return missing(QStringLiteral("fcitx5"));
    // -r replaces the running instance and -d puts the new one in the background, so the shell can
    // return.
    return LinuxForm{QStringLiteral("fcitx5 -r -d"), false};
  }
  return missing(QStringLiteral("ibus-daemon"));
}

std::variant<LinuxForm, Result> searchIndexer(const Services& s) {
  const QString unit = QStringLiteral("tracker-miner-fs-3.service");
  if (!hasTool("systemctl")) return missing(QStringLiteral("systemctl"));
  ProcessRequest probe;
  probe.argv = {"systemctl", "--user", "is-active", "--quiet", unit.toStdString()};
  probe.timeout = std::chrono::seconds(10);
  // is-active exits with 0 only for an active unit. A stopped indexer is therefore reported as not
  // found and is not started by the restart below. A probe that fails or exceeds its ten seconds
  // ends the same way.
  if (!runnerOf(s).run(probe).ok()) return missing(unit);
  return LinuxForm{QStringLiteral("systemctl --user restart ") + unit, false};
}

// Whether the software a form acts on is installed at all: a task for a
// program this system does not have is not offered (running it could only
// answer "not found"). Cheap file tests only: the page asks on its thread.
bool anyCronFolder() {
  // Must name the same folders as periodic(), or a row could be offered that has nothing to run.
  for (const char* f : {"/etc/cron.daily", "/etc/cron.weekly", "/etc/cron.monthly"}) {
    if (isDirectory(OptimizeCatalog::systemPath(QString::fromLatin1(f)))) return true;
  }
  return false;
}
// Looks for the programs only. The row can thus be offered while neither is running, and
// inputMethod() then answers when the task is run.
bool inputMethodInstalled() { return hasTool("ibus") || hasTool("fcitx5"); }
bool searchIndexerInstalled() {
  if (hasTool("tracker3")) return true;
  for (const char* unit : {"/usr/lib/systemd/user/tracker-miner-fs-3.service",
                           "/usr/share/systemd/user/tracker-miner-fs-3.service"}) {
    if (QFile::exists(OptimizeCatalog::systemPath(QString::fromLatin1(unit)))) return true;
  }
  return false;
}
// For a form without an installation test: the thumbnail row is offered even with no cache, and
// thumbnails() reports that when run.
bool always() { return true; }

using FormBuilder = std::variant<LinuxForm, Result> (*)(const Services&);
// installed answers for the page and has to stay cheap; build is called when the task is run and
// may start a process. Both are plain function pointers, so a lambda used here cannot capture
// anything.
struct Form {
  FormBuilder build;
  bool (*installed)();
};

// Command rows that have a Linux form, by title.
const QHash<QString, Form>& forms() {
  // The keys must equal the catalogue's titles character for character. A title that differs
  // raises no error: its row is just not offered, and prepare() refuses it.
  static const QHash<QString, Form> table{
      {QStringLiteral("执行系统例行维护"),
       {[](const Services&) { return periodic(); }, [] { return hasTool("run-parts") && anyCronFolder(); }}},
      {QStringLiteral("释放闲置物理内存"),
       {[](const Services&) { return dropCaches(); }, [] { return QFile::exists(QStringLiteral("/proc/sys/vm/drop_caches")); }}},
      {QStringLiteral("刷新文件缩略图"), {[](const Services&) { return thumbnails(); }, &always}},
      {QStringLiteral("输入法切换"), {&inputMethod, &inputMethodInstalled}},
      {QStringLiteral("聚焦搜索"), {&searchIndexer, &searchIndexerInstalled}},
  };
  return table;
}

// All or nothing: one invalid byte gives an empty text, and the callers then fall back to the exit
// code or the plain success message. The stateless flag makes a character cut off at the end count
// as an error too.
QString decoded(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing the result in a QString performs the conversion, so hasError() has a meaning only
  // after this line.
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) return {};
  return text.trimmed();
}

QString statusMessage(int code) { return kit::fillFormat(L10n::t(QStringLiteral("退出码 %d")), {code}); }

// Whether a listed path has been put right since the catalogue was built
// (it is then passed over, like a vanished path).
bool repairedSince(const QString& path, const OptimizeAction& action) {
  const QByteArray native = QFile::encodeName(path);
  switch (action.recheck) {
    case OptimizeAction::Recheck::none:
      return false;
    case OptimizeAction::Recheck::stillUnparsable: {
      // Read as the catalogue read it: regular, never waited on, bounded.
      const FileWalk::Read r = FileWalk::readSmall(native.toStdString(), OptimizeCatalog::kPlistLimit);
      // A file that cannot be read now is not taken as repaired; it goes on to the checks in
      // trash().
      return r.error == 0 && OptimizeCatalog::parsesAsPlist(QByteArray::fromStdString(r.bytes));
    }
    case OptimizeAction::Recheck::stillStale: {
      struct stat st {};
      // The counterpart of the catalogue's "less than": an entry changed at or after the cut-off
      // has been used again and stays. lstat looks at the entry itself, not at a link's target.
      return ::lstat(native.constData(), &st) == 0 && st.st_mtim.tv_sec >= action.staleBefore;
    }
    case OptimizeAction::Recheck::stillDangling: {
      struct stat st {};
      // stat follows the link, so success means the target exists again and the link is left
      // alone.
      return ::stat(native.constData(), &st) == 0;
    }
  }
  return false;
}

}  // namespace

bool offered(const OptimizeTask& task) {
  switch (task.action.kind) {
    case OptimizeAction::manual: return false;
    // Judged by the source folders, not by the list: one existing folder is enough, and a row with
    // nothing to move is still offered. run() gives the answer in that case.
    case OptimizeAction::trash:
      // A list read from folders this system does not have is always empty.
      return task.action.sources.isEmpty() ||
             std::any_of(task.action.sources.begin(), task.action.sources.end(), isDirectory);
    case OptimizeAction::command: {
      if (task.action.native) return true;
      const auto it = forms().constFind(task.title);
      return it != forms().constEnd() && it->installed();
    }
  }
  return false;
}

// Returns either a form to carry out or a failure ready to show. Nothing is changed on the system
// yet, though a form's builder may run a short probe.
std::variant<LinuxForm, Result> prepare(const OptimizeTask& task, const Services& services) {
  // A native command already fits this system, so its script and root flag are used unchanged and
  // the title table is not consulted.
  if (task.action.kind == OptimizeAction::command && task.action.native) {
    return LinuxForm{task.action.script, task.action.root};
  }
  const auto it = forms().constFind(task.title);
  if (task.action.kind != OptimizeAction::command || it == forms().constEnd()) {
    return fail(QString::fromUtf8(kNotOffered));
  }
  return it->build(services);
}

// Returns the first line that is not blank, cut to 60 visible characters. Output with no such line
// gives the plain success text, so callers with a failed command test for empty output first.
QString shortSummary(const QString& output) {
  auto trimBlanks = [](QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t'))) ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t'))) --e;
    return s.mid(b, e - b).toString();
  };
  for (QStringView piece : QStringView(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString line = trimBlanks(piece);
    if (line.isEmpty()) continue;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    // Counts graphemes, so an emoji or a letter with combining marks is never split. A line of
    // exactly 60 reaches the cut at its own end and is returned whole; one of 61 keeps 60 and gets
    // the ellipsis.
    while (graphemes.toNextBoundary() != -1) {
      if (++count == 60) {
        const qsizetype cut = graphemes.position();
        return cut < line.size() ? line.left(cut) + QStringLiteral("…") : line;
      }
    }
    return line;
  }
  return QStringLiteral("已执行");
}

Result runUnprivileged(const QString& script, const Services& services) {
  ProcessRequest request;
  // One stream, in the order the command wrote it.
  request.argv = {"/bin/sh", "-c", "exec 2>&1\n" + script.toStdString()};
  request.timeout = services.timeout;
  const ProcessResult r = runnerOf(services).run(request);
  switch (r.status) {
    case ProcessResult::Status::failedToStart:
      return fail(kit::fillFormat(L10n::t(QStringLiteral("无法启动命令：%@")), {QString::fromLocal8Bit(std::strerror(r.startError))}));
    case ProcessResult::Status::timedOut:
    // A cancelled run shares the time-out message, and whatever it had printed is dropped.
    case ProcessResult::Status::cancelled:
      return fail(QString::fromUtf8(kTimedOut));
    case ProcessResult::Status::signalled:
    case ProcessResult::Status::exited:
      break;
  }
  const QString out = decoded(r.out + r.err);
  if (r.status == ProcessResult::Status::signalled) {
    // Follows the shell's convention for a silent command ended by a signal: signal 9 is shown as
    // 137.
    return fail(out.isEmpty() ? statusMessage(128 + r.termSignal) : shortSummary(out));
  }
  // The command's own first line is preferred to the bare exit code.
  if (r.exitCode != 0) return fail(out.isEmpty() ? statusMessage(r.exitCode) : shortSummary(out));
  return {true, out.isEmpty() ? QStringLiteral("已执行") : shortSummary(out)};
}

// Every path is checked again before it is moved, since the list may be as old as the process. One
// bad entry never stops the rest; refusals and errors are collected and weighed at the end.
Result trash(const OptimizeAction& action) {
  QStringList refusals;
  QStringList moveErrors;
  int moved = 0;
  quint64 freed = 0;
  const QString recheckPrefix = QString::fromUtf8(TrashService::kRecheckFailed);
  // Only what was listed, by its raw path and with its identity then: a
  // path swapped since is refused as replaced by the move.
  for (const ListedPath& listed : action.listed) {
    const std::string& native = listed.path;
    // The decoded text serves only repairedSince(). The other calls take the raw bytes, so a name
    // that does not survive decoding still reaches the right file.
    const QString path = QFile::decodeName(QByteArray::fromStdString(native));
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) continue;  // vanished; a dangling link is still there
    if (repairedSince(path, action)) continue;
    const Verdict verdict = VeskEngine::validate(native);
    if (!verdict.deletable) {
      refusals.push_back(QString::fromStdString(verdict.reason));
      continue;
    }
    // Measured before the move, because afterwards the path no longer leads to the data. The size
    // comes in KB: 12 becomes 12288 bytes.
    const quint64 bytes = VeskEngine::dirSizeKB(native) * 1024;
    const TrashService::Outcome o = TrashService::trashOne({native, bytes, RiskLevel::safe, listed.identity});
    switch (o.kind) {
      case OutcomeKind::moved:
      case OutcomeKind::deleted:
        ++moved;
        freed += bytes;
        break;
      case OutcomeKind::vanished: break;
      // Cuts off the standard prefix so that these reasons look like those from validate(), which
      // are stored without it. The prefix is put back once when a refusal is reported.
      case OutcomeKind::refused: refusals.push_back(o.message.mid(recheckPrefix.size())); break;
      case OutcomeKind::replaced:
      case OutcomeKind::permission:
      case OutcomeKind::failed:
      case OutcomeKind::done: moveErrors.push_back(o.message); break;
    }
  }
  // One moved item makes the whole task a success. With 3 moved and 2 errors the message gives the
  // 3, the size if it is not zero, and the 2 failures; refused entries are not mentioned.
  if (moved > 0) {
    QStringList parts{kit::fillFormat(L10n::t(QStringLiteral("已移入废纸篓 %d 项")), {moved})};
    if (freed > 0) parts.push_back(QString::fromStdString(byteCountText(freed)));
    if (!moveErrors.isEmpty()) parts.push_back(kit::fillFormat(L10n::t(QStringLiteral("%d 项失败")), {moveErrors.size()}));
    return {true, parts.join(QStringLiteral(" · "))};
  }
  // Refusals take precedence over move errors, and only the first of either is shown.
  if (!refusals.isEmpty()) return fail(recheckPrefix + refusals.first());
  if (!moveErrors.isEmpty()) return fail(moveErrors.first());
  // Reached when each listed entry had vanished or been put right in the meantime.
  return fail(L10n::t(QStringLiteral("没有找到可清理的内容")));
}

Result run(const OptimizeTask& task, const Services& services) {
  switch (task.action.kind) {
    case OptimizeAction::manual:
      return fail(L10n::t(QStringLiteral("该任务需要人工操作，未自动执行")));
    case OptimizeAction::trash:
      // Answered here because trash() would report an empty list with its general message, without
      // the hint about access rights.
      if (task.action.listed.empty()) {
        return fail(L10n::t(QStringLiteral("没有可清理的项；若涉及受保护目录，请授予「完全磁盘访问权限」后重试")));
      }
      return trash(task.action);
    case OptimizeAction::command:
      break;
  }
  auto prepared = prepare(task, services);
  if (auto* failed = std::get_if<Result>(&prepared)) return *failed;
  const LinuxForm form = std::get<LinuxForm>(prepared);
  if (form.trashFolders) {
    // Lists the folders now, so their identities are fresh. If they disappeared after prepare(),
    // the list is empty and trash() reports nothing to clean.
    return trash(OptimizeAction::toTrash(OptimizeCatalog::thumbnailFolders(), OptimizeAction::Recheck::none));
  }
  if (!form.root) return runUnprivileged(form.script, services);
  Result r;
  // The executor reports a failed script by its error stream: everything
  // the form writes goes there, so a failure shows the tool's own words.
  const QString script = QStringLiteral("exec 1>&2\n") + form.script;
  // An elevate function set in Services takes the place of the executor and receives the same
  // script, redirection included.
  if (services.elevate) {
    r = services.elevate(script);
  } else {
    const PrivilegedExecutor::ScriptResult s = PrivilegedExecutor::runScript(script, runnerOf(services));
    r = {s.ok, s.output};
  }
  // The failure text is returned in full; only a success is shortened below.
  if (!r.ok) return r;
  return {true, r.message.trimmed().isEmpty() ? QStringLiteral("已执行") : shortSummary(r.message)};
}

}  // namespace OptimizeRunner
