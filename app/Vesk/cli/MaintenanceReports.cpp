// --optimize-report, --fan-report, --manual-report and --exclusions-report:
// the optimize tasks the page lists, with a syntax check of each command, an
// unprivileged fan probe, the places left to the user, and the stored
// never-clean rules with what they hold back from a fresh scan.
#include <QSettings>
#include <future>
#include <optional>
#include <variant>
#include <vector>

#include "L10n.h"
#include "TextFormat.h"

#include "services/VeskEngine.h"
#include "clean/CleanExclusions.h"
#include "clean/ManualItems.h"
#include "cli/Reports.h"
#include "monitor/FanReader.h"
#include "optimize/OptimizeCatalog.h"
#include "optimize/OptimizeRunner.h"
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
  // What the optimize page lists, in its words and its order: the tasks
  // this system offers, group by group, each with the page's tag.
  QList<OptimizeTask> listed;
  for (const OptimizeTask& task : tasks) {
    if (OptimizeRunner::offered(task)) listed.push_back(task);
  }
  // The script each command runs here, parsed only, side by side; the lines
  // still come in page order.
  OptimizeRunner::Services services;
  services.runner = f.runner;
  std::vector<std::optional<std::future<bool>>> checks;
  std::vector<std::string> scripts;
  for (const OptimizeTask& task : listed) {
    std::string script;
    if (task.action.kind == OptimizeAction::command) {
      const auto form = OptimizeRunner::prepare(task, services);
      if (const auto* here = std::get_if<OptimizeRunner::LinuxForm>(&form)) script = utf8(here->script);
    }
    scripts.push_back(script);
    if (script.empty()) {
      checks.emplace_back(std::nullopt);
    } else {
      checks.emplace_back(std::async(std::launch::async, [script, runner = f.runner] {
        return shellSyntaxOK(script, runner);
      }));
    }
  }
  int root = 0;
  for (const OptimizeTask& task : listed) root += task.needsRoot ? 1 : 0;
  f.line(utf8(kit::fillFormat(L10n::t(QStringLiteral("%d 个维护任务 · %d 个需要管理员权限")),
                              {static_cast<int>(listed.size()), root})));
  QStringList groups;
  for (const OptimizeTask& task : listed) {
    if (!groups.contains(task.group)) groups.push_back(task.group);
  }
  int broken = 0;
  for (const QString& group : groups) {
    f.line("\n" + utf8(L10n::t(group)));
    for (qsizetype i = 0; i < listed.size(); ++i) {
      const OptimizeTask& task = listed[i];
      if (task.group != group) continue;
      const QString tag = task.needsRoot ? L10n::t(QStringLiteral("需授权")) : L10n::t(QStringLiteral("可直接执行"));
      f.line("  [" + utf8(tag) + "] " + utf8(L10n::t(task.title)) + " — " + utf8(L10n::t(task.detail)));
      auto& check = checks[static_cast<size_t>(i)];
      if (!check || check->get()) continue;
      std::string echo = scripts[static_cast<size_t>(i)];
      for (size_t at = echo.find('\n'); at != std::string::npos; at = echo.find('\n', at + 3)) echo.replace(at, 1, " ; ");
      f.line("      ✗ 语法错误：" + echo);
      ++broken;
    }
  }
  if (broken > 0) f.line(format("\n语法错误 %d", broken));
  return broken > 0 ? 1 : 0;
}

int fanReport(const Frame& f, const std::optional<QString>& probe) {
  if (!probe) {
    f.line("smcprobe：缺失（重新执行 build-app.sh）");
    return 1;
  }
  f.line("smcprobe：" + utf8(*probe));
  const FanReader::Probe p = FanReader::probe(*probe, f.processRunner());
  if (const std::optional<FanReader::Reading>& r = p.reading) {
    f.line("免提权读取：" + std::to_string(r->fans) + " 个风扇 · " + std::to_string(static_cast<long long>(r->rpm)) +
           " RPM");
  } else if (p.noFans) {
    // As the status page says it: nothing to read, and nothing to authorise.
    f.line("风扇：" + utf8(L10n::t(QStringLiteral("无风扇传感器"))));
  } else {
    f.line("免提权读取：失败");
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
