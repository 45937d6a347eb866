// --apps-report, --brew-report, --brew-map-report, --updates-report and
// --startup-report: what the software page sees, as text.
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

#include "cli/Reports.h"
#include "platform/app_folders.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "services/Lanes.h"
#include "services/AppcastChecker.h"
#include "software/BrewUpdates.h"
#include "software/InstalledApp.h"
#include "platform/running_copies.h"
#include "software/StartupItem.h"
#include "services/VersionCompare.h"

namespace cli {

namespace {

// The two members are separate because a child that failed or was cut off at the deadline can
// still have written text: output is then set while whole stays false.
struct Captured {
  std::optional<std::string> output;  // nothing: the program could not start
  bool whole = false;                 // it ended by itself with status 0
};

// Shared by runCapturing, which passes on only the text, and brewMapReport, which also needs to
// know whether the run was complete. The arguments go to the runner as a list, with the program
// itself as the first entry.
Captured capture(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env, double timeoutSeconds,
                 vesk::platform::ProcessRunner* runner) {
  vesk::platform::ProcessRequest request;
  request.argv.push_back(program);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.env.emplace_back("PATH", capturingPath());
  for (const auto& kv : env) {
    // An entry whose name is already there replaces the value, so no name occurs twice. A PATH in
    // env therefore displaces the one set above, and of two equal names in env the last one
    // counts.
    auto it = std::find_if(request.env.begin(), request.env.end(), [&](const auto& e) { return e.first == kv.first; });
    if (it != request.env.end()) {
      it->second = kv.second;
    } else {
      request.env.push_back(kv);
    }
  }
  request.mergeErrorIntoOutput = true;
  // Whole milliseconds, at least 1: a timeout of 60 gives 60000, and zero or a negative one gives
  // 1.
  request.timeout = std::chrono::milliseconds(static_cast<long long>(std::max(0.001, timeoutSeconds) * 1000));
  // The runner reads while the child runs, so a chatty child never stalls
  // on a full pipe until the deadline.
  const vesk::platform::ProcessResult r =
      (runner != nullptr ? *runner : vesk::platform::ProcessRunner::system()).run(request);
  if (r.status == vesk::platform::ProcessResult::Status::failedToStart) return {};
  // Passing through QString replaces malformed bytes, so callers get valid UTF-8 whatever the
  // child wrote.
  return {QString::fromUtf8(r.out).toStdString() + QString::fromUtf8(r.err).toStdString(), r.ok()};
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  // The separator goes in front of each part but the first, so an empty list gives an empty text.
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : sep) + parts[i];
  return out;
}

std::string advisoryLabel(UninstallAdvisory::Kind kind) {
  // There is no default case, which lets the compiler warn when a kind is added without a label.
  switch (kind) {
    case UninstallAdvisory::Kind::dataProtected: return "数据敏感 App";
    case UninstallAdvisory::Kind::inputMethod: return "输入法";
    case UninstallAdvisory::Kind::localNetwork: return "本地网络权限";
    case UninstallAdvisory::Kind::systemExtension: return "系统扩展";
  }
  return {};
}

// The two Homebrew answers InstalledApp::scan needs to tell which applications came from a cask.
struct CaskEnvironment {
  QSet<QString> casks;
  QHash<QString, QString> map;
};

// Both answer empty when Homebrew is missing. They run here, on the calling
// thread, one after the other; nothing needs another thread to finish.
CaskEnvironment caskEnvironment() {
  const BrewUpdates::Environment brew = systemBrew();
  return {BrewUpdates::installedCasks(brew), BrewUpdates::caskAppMap(brew)};
}

}  // namespace

InventoryEnvironment systemInventory() {
  // The members set here point at the system's shared objects; the environment does not own them.
  InventoryEnvironment env;
  env.folders = &vesk::platform::AppFolders::system();
  env.places = &vesk::platform::Places::system();
  env.runner = &vesk::platform::ProcessRunner::system();
  return env;
}

BrewUpdates::Environment systemBrew() {
  BrewUpdates::Environment env;
  env.runner = &vesk::platform::ProcessRunner::system();
  env.home = QString::fromStdString(vesk::platform::Places::system().home());
  return env;
}

std::string capturingPath() {
  std::string path = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
  // The folder of the brew actually found goes in front of the fixed ones. With brew at
  // /usr/local/bin/brew the path starts with /usr/local/bin and names it again later, which does
  // no harm, as a lookup stops at the first match.
  if (const std::optional<QString> brew = BrewUpdates::executable(systemBrew())) {
    const std::string folder = QFileInfo(*brew).absolutePath().toStdString();
    path = folder + ":" + path;
  }
  return path;
}

std::optional<std::string> runCapturing(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<std::pair<std::string, std::string>>& env,
                                        double timeoutSeconds, vesk::platform::ProcessRunner* runner) {
  return capture(program, args, env, timeoutSeconds, runner).output;
}

std::vector<std::string> caskLines(const std::string& output) {
  std::vector<std::string> out;
  // Error messages can stand among the names because capture merges the error stream into the
  // output. The test for "Error" is case-sensitive and looks anywhere in the line.
  for (const QString& piece : QString::fromStdString(output).split(u'\n', Qt::SkipEmptyParts)) {
    const QString t = piece.trimmed();
    if (!t.isEmpty() && !t.contains(QStringLiteral("Error"))) out.push_back(t.toStdString());
  }
  return out;
}

int appsReport(const Frame& f) {
  // The clock starts before the Homebrew lookups, so the printed duration covers them as well as
  // the scan.
  const double start = f.elapsed();
  const CaskEnvironment casks = caskEnvironment();
  const QList<InstalledApp> apps = InstalledApp::scan(casks.casks, casks.map, systemInventory());
  const double took = f.elapsed() - start;
  uint64_t total = 0;
  for (const InstalledApp& a : apps) total += a.sizeBytes;
  f.line(format("已安装 App：%d 个 · 合计 %.2f GB · 扫描耗时 %.1fs", static_cast<int>(apps.size()),
                static_cast<double>(total) / 1e9, took));

  std::vector<std::string> running, brewed;
  for (const InstalledApp& a : apps) {
    // An application counts as running when at least one process is found under its path; one
    // without a path is never looked up.
    if (!a.path.isEmpty() && !vesk::platform::RunningCopies::system().under(utf8(a.path)).empty()) running.push_back(utf8(a.name));
    if (a.brewToken) brewed.push_back(utf8(a.name) + "(" + utf8(*a.brewToken) + ")");
  }
  f.line("正在运行（卸载会先结束进程）：" + std::to_string(running.size()) + " 个 —— " + joined(running, "、"));
  f.line("Homebrew cask 安装：" + std::to_string(brewed.size()) + " 个 —— " + joined(brewed, "、"));

  int advised = 0;
  // Counts applications, not advisories: one with three advisories adds 1.
  for (const InstalledApp& a : apps) advised += a.advisories.isEmpty() ? 0 : 1;
  f.line("带卸载提醒的 App：" + std::to_string(advised) + " 个");
  for (const InstalledApp& a : apps) {
    if (a.advisories.isEmpty()) continue;
    std::vector<std::string> labels;
    for (const UninstallAdvisory& adv : a.advisories) labels.push_back(advisoryLabel(adv.kind));
    f.line("  " + utf8(a.name) + "  →  " + joined(labels, "、"));
  }
  f.line("");
  // Sorting works on a copy and leaves apps in scan order. Equal sizes keep that order too,
  // because the sort is stable.
  QList<InstalledApp> bySize = apps;
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const InstalledApp& a, const InstalledApp& b) { return a.sizeBytes > b.sizeBytes; });
  // At most ten lines, fewer when less is installed. Sizes are in decimal megabytes, right-aligned
  // to eight places so the names line up.
  for (int i = 0; i < std::min<int>(10, static_cast<int>(bySize.size())); ++i) {
    const InstalledApp& a = bySize[i];
    f.line(format("  %8.1f MB  ", static_cast<double>(a.sizeBytes) / 1e6) + utf8(a.name) + "  [" + utf8(a.bundleId) +
           "] v" + utf8(a.version));
  }
  return 0;
}

int brewReport(const Frame& f) {
  // Status 1 sets a missing Homebrew apart from one with nothing to update, which prints a count
  // of 0 and returns 0.
  if (!BrewUpdates::executable(systemBrew())) {
    f.line("未找到 brew 可执行文件");
    return 1;
  }
  const double start = f.elapsed();
  const QList<BrewUpdates::Package> packages = BrewUpdates::outdated(systemBrew());
  f.line(format("Homebrew 待更新：%d 个 · 用时 %.1fs", static_cast<int>(packages.size()), f.elapsed() - start));
  // The header above gives the full count; only the first twelve packages are listed.
  for (int i = 0; i < std::min<int>(12, static_cast<int>(packages.size())); ++i) {
    const BrewUpdates::Package& p = packages[i];
    f.line(std::string("  ") + (p.isCask ? "cask" : "formula") + "\t" + utf8(p.name) + "\t" + utf8(p.installed) +
           " → " + utf8(p.latest));
  }
  return 0;
}

int brewMapReport(const Frame& f) {
  const std::optional<QString> brew = BrewUpdates::executable(systemBrew());
  if (!brew) {
    f.line("找不到 Homebrew");
    return 1;
  }
  // A listing that failed or ran out of time is no listing: a cut one
  // would pass for the whole set.
  const Captured listing = capture(brew->toStdString(), {"list", "--cask"}, {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, 60,
                                   f.runner);
  // An incomplete listing is counted as 0 casks and the report goes on with an empty set.
  const std::vector<std::string> casks = listing.whole ? caskLines(listing.output.value_or("")) : std::vector<std::string>{};
  f.line("Homebrew 已安装 cask：" + std::to_string(casks.size()) + " 个");
  // Only the map is used from here. The set given to the scan below is built from the listing, so
  // it holds the same casks that were counted above.
  const CaskEnvironment env = caskEnvironment();
  f.line("cask 安装的 .app 映射：" + std::to_string(env.map.size()) + " 条");
  QSet<QString> caskSet;
  for (const std::string& c : casks) caskSet.insert(QString::fromStdString(c));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const InstalledApp& a : InstalledApp::scan(caskSet, env.map, systemInventory())) {
    if (a.brewToken) pairs.emplace_back(utf8(a.name), utf8(*a.brewToken));
  }
  f.line("其中由 cask 安装、卸载会走 Homebrew 的 App：" + std::to_string(pairs.size()) + " 个");
  // Sorted by the bytes of the name, not by a language's rules; applications with the same name
  // stay in scan order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The command is printed for the reader and not run.
  for (const auto& [name, token] : pairs) f.line("  " + name + "  →  brew uninstall --cask " + token);
  return 0;
}

int updatesReport(const Frame& f) {
  QList<InstalledApp> withFeed;
  // Empty cask data is enough here, since only the feed address, the version and the names are
  // used; this report makes no Homebrew lookup of its own.
  for (const InstalledApp& a : InstalledApp::scan({}, {}, systemInventory())) {
    if (a.feedURL) withFeed.push_back(a);
  }
  f.line("带更新源的 App：" + std::to_string(withFeed.size()));
  const double start = f.elapsed();
  QList<AppcastChecker::Feed> feeds;
  // The bundle id is the key under which each result is looked up again below.
  for (const InstalledApp& a : withFeed) feeds.push_back({a.bundleId, QUrl(*a.feedURL)});
  AppcastChecker::Results results;
  // The job writes into the local results by reference but has its own copy of feeds. The wait
  // that follows is therefore required before results is read or goes out of scope.
  Lane::of(lanes::softwareFeeds).start([&results, feeds] { results = AppcastChecker::fetchAll(feeds); });
  Lane::of(lanes::softwareFeeds).await();
  const double took = f.elapsed() - start;
  int newer = 0;
  for (const InstalledApp& a : withFeed) {
    const auto it = results.constFind(a.bundleId);
    // No entry means no result came back for this application. It is left out of the list, and the
    // last line shows the shortfall as fetched/total.
    if (it == results.constEnd()) continue;
    // The feed's version comes first: an equal or older one is not reported.
    if (!isVersionNewer(it->latestVersion.toStdString(), a.version.toStdString())) continue;
    ++newer;
    f.line("  " + utf8(a.name) + ": " + utf8(a.version) + " → " + utf8(it->latestVersion));
  }
  f.line(format("发现更新 %d 个 · 用时 %.1fs · 成功拉取 %d/%d", newer, took, static_cast<int>(results.size()),
                static_cast<int>(withFeed.size())));
  return 0;
}

int startupReport(const Frame& f) {
  const QList<StartupItem> items = StartupItem::scan();
  int user = 0, disabled = 0;
  for (const StartupItem& i : items) {
    // Only user entries are counted; the system figure is the rest. With 9 items, 4 of them the
    // user's, the line says 4 and 5.
    user += i.scope == StartupItem::Scope::user ? 1 : 0;
    disabled += i.isEnabled ? 0 : 1;
  }
  const int total = static_cast<int>(items.size());
  f.line("启动项：" + std::to_string(total) + " 个（用户级 " + std::to_string(user) + " · 系统级 " +
         std::to_string(total - user) + "）" + " · 已停用 " + std::to_string(disabled));
  // The totals above cover all items, while the list stops after twelve.
  for (int i = 0; i < std::min(12, total); ++i) {
    const StartupItem& item = items[i];
    f.line(std::string("  [") + (item.isEnabled ? "启用" : "停用") + "] " +
           (item.scope == StartupItem::Scope::system ? "系统" : "用户") + "  " + utf8(item.label));
  }
  // The user's own switched-off entries: what "gui/<uid>" overrides are on
  // a system with launchd.
  f.line("launchctl gui 域 disabled 覆盖：" + std::to_string(StartupControl::disabledLabels().size()) + " 条");
  return 0;
}

}  // namespace cli
