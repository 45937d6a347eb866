#include "services/PrivilegedExecutor.h"

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <optional>

namespace PrivilegedExecutor {
namespace {

using vesk::platform::ProcessRequest;
using vesk::platform::ProcessResult;
using vesk::platform::ProcessRunner;

// pkexec's exit status when the person dismissed its prompt. Its other
// refusal, 127, means it could not ask or was not allowed (no
// authentication agent, no authority): a failure, told in pkexec's own words.
constexpr int kDismissed = 126;

// One elevated run, read back.
struct AdminRun {
  std::optional<QString> launchError;  // nothing ran
  bool cancelled = false;
  bool started = false;  // the marker came first: the shell ran as administrator
  ProcessResult result;
  QString out;  // standard output after the marker
  QString err;
};

AdminRun runElevated(const std::string& script, ProcessRunner& runner,
                     const std::vector<std::string>& shell = elevatedShell()) {
  ProcessRequest request;
  request.argv = shell;
  request.input = wrap(script);
  // The prompt waits for a person; the limit only ends a script that hangs.
  request.timeout = std::chrono::minutes(30);
  AdminRun run;
  run.result = runner.run(request);
  const ProcessResult& r = run.result;
  if (r.status == ProcessResult::Status::failedToStart) {
    const QString launcher = QString::fromStdString(request.argv.front());
    run.launchError = r.startError == ENOENT
                          ? QStringLiteral("找不到授权程序 %1，请安装 %1 软件包").arg(launcher)
                          : QStringLiteral("无法启动授权程序 %1：%2")
                                .arg(launcher, QString::fromLocal8Bit(std::strerror(r.startError)));
    return run;
  }
  // The shell's first line, the marker alone, says it started.
  const std::string_view marker(kStartMarker);
  run.started = r.out.size() > marker.size() && r.out.compare(0, marker.size(), marker) == 0 &&
                r.out[marker.size()] == '\n';
  run.out = QString::fromUtf8(run.started ? r.out.substr(marker.size() + 1) : r.out);
  run.err = QString::fromUtf8(r.err);
  run.cancelled = !run.started && r.status == ProcessResult::Status::exited && r.exitCode == kDismissed;
  return run;
}

// Why a run that did not succeed failed, for people.
QString failureText(const AdminRun& run) {
  const QString err = run.err.trimmed();
  if (!err.isEmpty()) return err;
  const ProcessResult& r = run.result;
  if (r.status == ProcessResult::Status::exited) {
    return QStringLiteral("管理员脚本以退出码 %1 结束").arg(r.exitCode);
  }
  return QString::fromStdString(r.describe());
}

// Splits an absolute path into its parent and last component; nothing when
// a component is "." or "..", or the path is "/" itself.
std::optional<Deletion> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  if (parts.empty()) return std::nullopt;
  for (const std::string& p : parts) {
    if (p == "." || p == "..") return std::nullopt;
  }
  Deletion d;
  d.name = parts.back();
  for (size_t k = 0; k + 1 < parts.size(); ++k) d.parent += "/" + parts[k];
  if (d.parent.empty()) d.parent = "/";
  return d;
}

}  // namespace

std::vector<std::string> elevatedShell() { return {"pkexec", "/bin/sh", "-s"}; }

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string wrap(const std::string& script) {
  std::string out = "printf '%s\\n' " + shellQuote(kStartMarker) + "\n{\n" + script;
  if (!script.empty() && script.back() != '\n') out.push_back('\n');
  out += "} </dev/null\n";
  return out;
}

ScriptResult runScript(const QString& script, ProcessRunner& runner) {
  return runScript(script, runner, elevatedShell());
}

std::vector<std::string> plainShell() { return {"/bin/sh", "-s"}; }

ScriptResult runScript(const QString& script, ProcessRunner& runner, const std::vector<std::string>& shell) {
  const AdminRun run = runElevated(script.toStdString(), runner, shell);
  if (run.launchError) return {false, *run.launchError, false};
  if (run.cancelled) return {false, QStringLiteral("已取消授权")};
  if (run.started && run.result.ok()) return {true, run.out.trimmed()};
  return {false, failureText(run)};
}

std::string makeScript(const std::vector<Deletion>& deletions) {
  std::string s =
      "#!/bin/sh\n"
      "# Vesk L1 系统清理（由 App 生成，执行后自动删除）\n"
      "set -u\n"
      // $1 index, $2 planned parent, $3 name. The subshell keeps each cd to
      // itself; once inside, the folder is pinned, so a swap of the path
      // after the check cannot redirect the removal. The "x" after pwd's
      // output keeps its trailing line feeds, which command substitution
      // would otherwise drop. The removal never enters another file system
      // mounted below what it removes.
      "vesk_rm() {\n"
      "  ( cd -P -- \"$2\" 2>/dev/null || exit 3\n"
      "    [ \"$(pwd -P; printf x)\" = \"$2\n"
      "x\" ] || exit 3\n"
      "    [ -e \"./$3\" ] || [ -L \"./$3\" ] || exit 4\n"
      "    rm -rf --one-file-system -- \"./$3\" 2>/dev/null\n"
      "    [ ! -e \"./$3\" ] && [ ! -L \"./$3\" ] )\n"
      "  case $? in\n"
      "    0) printf 'OK\\t%s\\n' \"$1\" ;;\n"
      "    3) printf 'MOVED\\t%s\\n' \"$1\" ;;\n"
      "    4) printf 'GONE\\t%s\\n' \"$1\" ;;\n"
      "    *) printf 'FAIL\\t%s\\n' \"$1\" ;;\n"
      "  esac\n"
      "}\n";
  for (size_t i = 0; i < deletions.size(); ++i) {
    s += "vesk_rm " + std::to_string(i) + " " + shellQuote(deletions[i].parent) + " " +
         shellQuote(deletions[i].name) + "\n";
  }
  s += "exit 0\n";
  return s;
}

Summary deletePlan(const ExecutionPlan& plan, ProcessRunner& runner) {
  QList<Outcome> invalid;
  std::vector<const ExecutionRequest*> valid;
  std::vector<Deletion> deletions;
  for (const ExecutionRequest& r : plan.requests) {
    const QString path = QString::fromStdString(r.path);
    auto fail = [&](const char* message) {
      invalid.push_back({path, r.bytes, false, QString::fromUtf8(message), r.path});
    };
    if (r.path.empty()) {
      fail("路径为空");
    } else if (r.path.front() != '/') {
      fail("不是绝对路径");
    } else if (r.path.find('\0') != std::string::npos) {
      fail("路径含 NUL");
    } else if (auto d = split(r.path)) {
      valid.push_back(&r);
      deletions.push_back(std::move(*d));
    } else {
      fail("路径不规范（含 . 或 .. 或为根目录）");
    }
  }
  Summary summary;
  if (valid.empty()) {
    summary.outcomes = invalid;
    return summary;
  }
  auto every = [&](const QString& message) {
    for (const ExecutionRequest* r : valid) {
      summary.outcomes.push_back({QString::fromStdString(r->path), r->bytes, false, message, r->path});
    }
  };
  const AdminRun run = runElevated(makeScript(deletions), runner);
  if (run.launchError) {
    every(*run.launchError);
  } else if (run.cancelled) {
    every(QStringLiteral("已取消授权，未做任何删除"));
    summary.cancelled = true;
  } else {
    std::vector<std::optional<QString>> status(valid.size());
    if (run.started) {
      for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) continue;
        bool isNumber = false;
        const qulonglong index = line.mid(tab + 1).toULongLong(&isNumber);
        if (!isNumber || index >= valid.size()) continue;
        status[index] = line.left(tab);
      }
    }
    QString missing = run.err.trimmed();
    if (missing.isEmpty()) missing = run.result.ok() ? QStringLiteral("执行未返回结果") : failureText(run);
    for (size_t i = 0; i < valid.size(); ++i) {
      Outcome o{QString::fromStdString(valid[i]->path), valid[i]->bytes, false, missing, valid[i]->path};
      if (status[i]) {
        // Only a removal frees anything: an entry gone before the run is
        // reported as gone, never as deleted.
        o.success = *status[i] == QLatin1String("OK");
        o.kind = o.success                                ? OutcomeKind::deleted
                 : *status[i] == QLatin1String("GONE")  ? OutcomeKind::vanished
                 : *status[i] == QLatin1String("MOVED") ? OutcomeKind::replaced
                                                        // Refused even as administrator: access or a read-only volume.
                                                        : OutcomeKind::permission;
        o.message = QString::fromUtf8(o.success                                ? kDeleted
                                      : *status[i] == QLatin1String("GONE")  ? kAlreadyGone
                                      : *status[i] == QLatin1String("MOVED") ? kFolderChanged
                                                                             : kDeleteFailed);
      }
      summary.outcomes.push_back(std::move(o));
    }
  }
  summary.outcomes.append(invalid);
  return summary;
}

}  // namespace PrivilegedExecutor
