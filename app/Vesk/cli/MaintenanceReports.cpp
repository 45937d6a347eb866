// --optimize-report, --fan-report, --manual-report and --exclusions-report:
// the optimize catalogue with a syntax check of every command, an
// unprivileged fan probe, the places left to the user, and the stored
// never-clean rules with what they hold back from a fresh scan.
#include <QSettings>
#include <future>
#include <vector>

#include "services/VeskEngine.h"
#include "clean/CleanExclusions.h"
#include "clean/ManualItems.h"
#include "cli/Reports.h"
#include "monitor/FanReader.h"
#include "optimize/OptimizeCatalog.h"
#include "platform/process_runner.h"

namespace cli {

bool shellSyntaxOK(const std::string& command, vesk::platform::ProcessRunner* runner) {
  vesk::platform::ProcessRequest request;
  // -n: read and parse only; nothing of the command runs.
  request.argv = {"/bin/bash", "-n", "-c", command};
  request.timeout = std::chrono::seconds(30);
  request.maxOutputBytes = 64 * 1024;
  const vesk::platform::ProcessResult r =
      (runner != nullptr ? *runner : vesk::platform::ProcessRunner::system()).run(request);
  return r.ok();
}

int optimizeReport(const Frame& f, const QList<OptimizeTask>& tasks) {
  // The checks only parse, so they run side by side; the lines still come
  // in catalogue order.
  std::vector<std::future<bool>> checks;
  for (const OptimizeTask& task : tasks) {
    if (task.action.kind != OptimizeAction::command) continue;
    checks.push_back(std::async(std::launch::async, [script = utf8(task.action.script), runner = f.runner] {
      return shellSyntaxOK(script, runner);
    }));
  }
  size_t nextCheck = 0;
  f.line("优化任务 " + std::to_string(tasks.size()) + " 项");
  int commands = 0, trash = 0, manual = 0, broken = 0;
  for (const OptimizeTask& task : tasks) {
    const std::string name = utf8(task.group) + " · " + utf8(task.title);
    switch (task.action.kind) {
      case OptimizeAction::trash: {
        ++trash;
        std::string line = "  [废纸篓 " + std::to_string(task.action.paths.size()) + " 条路径] " + name;
        if (task.action.paths.isEmpty()) line += "（无命中：目录为空或需要完全磁盘访问权限）";
        f.line(line);
        break;
      }
      case OptimizeAction::manual:
        ++manual;
        f.line("  [手动] " + name);
        break;
      case OptimizeAction::command: {
        ++commands;
        const std::string script = utf8(task.action.script);
        const bool ok = checks[nextCheck++].get();
        f.line(std::string("  [命令") + (task.action.root ? "·root" : "") + "] " + (ok ? "✓" : "✗ 语法错误") + " " +
               name);
        if (!ok) {
          std::string echo = script;
          for (size_t at = echo.find('\n'); at != std::string::npos; at = echo.find('\n', at + 3)) {
            echo.replace(at, 1, " ; ");
          }
          f.line("      " + echo);
          ++broken;
        }
        break;
      }
    }
  }
  f.line(format("\n命令 %d · 废纸篓 %d · 手动 %d · 语法错误 %d", commands, trash, manual, broken));
  return broken > 0 ? 1 : 0;
}

int fanReport(const Frame& f, const std::optional<QString>& probe) {
  if (!probe) {
    f.line("smcprobe：缺失（重新执行 build-app.sh）");
    return 1;
  }
  f.line("smcprobe：" + utf8(*probe));
  if (const std::optional<FanReader::Reading> r = FanReader::run(*probe, f.processRunner())) {
    f.line("免提权读取：" + std::to_string(r->fans) + " 个风扇 · " + std::to_string(static_cast<long long>(r->rpm)) +
           " RPM");
  } else {
    f.line("免提权读取：失败 —— 符合预期（AppleSMC 需要管理员权限）");
    f.line("界面路径：状态页「散热 · 图形」→「读取风扇（需授权）」");
  }
  return 0;
}

int manualReport(const Frame& f) {
  const std::vector<ScanItem> items = ManualItems::scan(std::nullopt, 5.0, QString::fromStdString(f.home));
  f.line("手动管理 " + std::to_string(items.size()) + " 项（只显示，不参与清理）");
  for (const ScanItem& item : items) {
    f.line(format("  %8.2f GB  ", static_cast<double>(item.bytes) / 1e9) + tildeHome(item.path, f.home) + "  [" +
           item.note + "]");
  }
  return 0;
}

int exclusionsReport(const Frame& f) {
  EngineScope engine(f);
  // A bare executable has no bundle, so no bundle identifier.
  f.line("bundle: nil");
  const QSettings defaults;
  const QVariant raw = defaults.value(QStringLiteral("vesk.cleanExclusions"));
  f.line("原始数据长度: " + std::to_string(raw.isValid() ? raw.toByteArray().size() : -1));
  const CleanExclusions exclusions = CleanExclusions::load(defaults);
  f.line("规则 " + std::to_string(exclusions.rules.size()) + " 条");
  for (const CleanExclusions::Rule& rule : exclusions.rules) {
    f.line(std::string("  [") + (rule.kind == CleanExclusions::Rule::Kind::name ? "name" : "path") + "] " +
           utf8(rule.value));
  }
  const Plan scan = VeskEngine::scanTargets(std::nullopt, false, false, 30000);
  int excluded = 0;
  for (const ScanItem& item : scan.items) {
    if (!exclusions.excludes(QString::fromStdString(item.path))) continue;
    ++excluded;
    f.line("  命中：" + item.path);
  }
  f.line("扫描 " + std::to_string(scan.items.size()) + " 项 · 被排除 " + std::to_string(excluded) + " 项");
  return 0;
}

}  // namespace cli
