/*
 * Drives the cleaning page's scan from start to results and keeps its categories current
 * afterwards. startScan resets the state, waits for the application list and runs its stages on
 * the cleanScan lane; each stage posts a closure that touches the state only while m_generation
 * still matches. buildCategories turns scan data into the category list twice per scan: once from
 * the quick plan, once from the full results. Manual items and the administrator's system scan
 * arrive later as separate lane work and replace the contents of the category they find by id.
 * Running applications are matched against the listed paths, so refreshCacheHolders needs the
 * categories to be set first.
 */
#include "clean/CleanState.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <algorithm>
#include <memory>

#include "L10n.h"
#include "TextFormat.h"
#include "services/VeskEngine.h"
#include "services/DiskAnalyzer.h"
#include "clean/CleanTaxonomy.h"
#include "clean/LocalSnapshots.h"
#include "clean/ManualItems.h"
#include "services/PrivilegedExecutor.h"
#include "clean/SystemScanCache.h"
#include "services/TrashScan.h"
#include "services/Lanes.h"
#include "services/SettingsKeys.h"
#include "platform/places.h"
#include "platform/process_runner.h"

namespace {

constexpr uint64_t kQuickBudgetMs = 30000;
constexpr uint64_t kFreshSystemBudgetMs = 2500;
// With 130 ms between ticks and five kept paths, a path leaves the history about 650 ms after it
// was shown.
constexpr int kTickMs = 130;
constexpr int kHistory = 5;
QString computing() { return L10n::t(QStringLiteral("正在计算占用…")); }

using Category = CleanState::CleanCategory;

// Title and subtitle are stored as written, while the notes set elsewhere go through L10n::t.
// Items, note and selection are left for the caller.
Category makeCategory(const char* id, const char* title, const char* subtitle, const char* symbol, int r, int g,
                      int b) {
  Category c;
  c.id = QString::fromUtf8(id);
  c.title = QString::fromUtf8(title);
  c.subtitle = QString::fromUtf8(subtitle);
  c.symbol = QString::fromUtf8(symbol);
  c.tint = QColor::fromRgb(r, g, b);
  return c;
}

// Largest first. The sort is stable, so items of equal size, such as those of the quick scan
// without sizes, keep the order they came in.
void sortBySize(QList<ScanItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
}

// The rule's label becomes the note, but its id is not carried over; ruleByPath supplies that. The
// path must stay unchanged, because CleanSelection::split looks up the rule by it.
ScanItem systemItem(const SystemItem& s) {
  ScanItem item;
  item.path = s.path;
  item.bytes = s.bytes;
  item.kind = "system";
  item.root = TargetRoot::system;
  item.risk = s.risk;
  item.note = s.ruleLabel;
  return item;
}

QHash<QString, QString> ruleByPath(const SystemScan& scan) {
  QHash<QString, QString> map;
  for (const SystemItem& item : scan.items) {
    const QString path = QString::fromStdString(item.path);
    // The first rule to list a path keeps it: a path under rule A and later under rule B maps to
    // A. A bare insert would let the last one win, since QHash replaces the value of an existing
    // key.
    if (!map.contains(path)) map.insert(path, QString::fromStdString(item.ruleId));
  }
  return map;
}

QString homeOf(const vesk::platform::Places& places) { return QString::fromStdString(places.home()); }

}  // namespace

// Call once per object: a second connect would run tick twice for each timeout.
void CleanState::initFlows() {
  m_ticker.setInterval(kTickMs);
  m_ticker.setTimerType(Qt::PreciseTimer);
  connect(&m_ticker, &QTimer::timeout, this, &CleanState::tick);
}

QString CleanState::abbreviated(const QString& path, const QString& home) {
  // An empty home is a prefix of every path, so without this check "/tmp" would turn into "~/tmp".
  if (home.isEmpty() || home == QLatin1String("/")) return path;
  if (path == home) return QStringLiteral("~");
  // The character after the prefix must be a slash: with home "/Users/me", "/Users/me/Library"
  // becomes "~/Library", while "/Users/me2/Library" stays whole.
  if (path.startsWith(home) && path.size() > home.size() && path[home.size()] == QLatin1Char('/')) {
    return QLatin1Char('~') + path.mid(home.size());
  }
  return path;
}

// Gathers real paths for the ticker to show; they are samples, not what the engine is reading at
// that moment. Each root gives at most 60 entries with up to 3 children each, so 240 paths.
QStringList CleanState::collectSamplePaths(const QString& home) {
  QStringList pool;
  for (const char* root : {"Library/Caches", "Library/Logs", "Library/Application Support"}) {
    const QDir dir(home + QLatin1Char('/') + QLatin1String(root));
    if (!dir.exists()) continue;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Unsorted);
    for (qsizetype i = 0; i < entries.size() && i < 60; ++i) {
      const QString entry = dir.filePath(entries[i]);
      pool.push_back(abbreviated(entry, home));
      const QDir sub(entry);
      const QStringList children =
          sub.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
      for (qsizetype k = 0; k < children.size() && k < 3; ++k) pool.push_back(abbreviated(sub.filePath(children[k]), home));
    }
    // Checked only after a whole root: ten cache folders with three children each give 40 paths
    // and the next root is read too, eleven give 44 and end the search.
    if (pool.size() >= 41) break;
  }
  // Keeps the pool from being empty, as tick shows nothing without a path.
  if (pool.isEmpty()) pool.push_back(QStringLiteral("~/Library/Caches"));
  return pool;
}

// Snapshots are mentioned even when there are no items, and left out when their count is 0. Three
// items and two snapshots give both texts, joined by " · ".
QString CleanState::systemNote(int itemCount, int snapshotCount) {
  QStringList parts;
  parts.push_back(itemCount < 1 ? L10n::t(QStringLiteral("未发现超过年龄门槛的系统缓存"))
                                : kit::fillFormat(L10n::t(QStringLiteral("%d 项 · 需管理员授权 · 不可恢复")), {itemCount}));
  if (snapshotCount > 0) {
    parts.push_back(kit::fillFormat(L10n::t(QStringLiteral("本地快照 %d 个（共享空间，无法单独计量）")), {snapshotCount}));
  }
  return parts.join(QStringLiteral(" · "));
}

// The four buckets appear only when they hold items; "uninstall", "system", "trash" and "manual"
// are always added, so loadManualItems and applySystemScan can find theirs by id. The order of the
// calls below is the order of the list.
QList<Category> CleanState::buildCategories(const Plan& plan, const std::vector<ScanItem>& trashItems,
                                           const std::optional<QString>& trashIssue, const SystemScan& systemScan,
                                           int snapshotCount) {
  using CleanTaxonomy::Bucket;
  QHash<Bucket, QList<ScanItem>> buckets;
  for (const ScanItem& item : plan.items) {
    // Dangerous items of the plan are dropped here, so they can be neither shown nor ticked.
    if (item.risk == RiskLevel::dangerous) continue;
    buckets[CleanTaxonomy::bucket(QString::fromStdString(item.kind), QString::fromStdString(item.path))].push_back(item);
  }
  QList<ScanItem> system;
  for (const SystemItem& s : systemScan.items) system.push_back(systemItem(s));

  QList<Category> out;
  auto emitBucket = [&](Bucket b, Category c) {
    QList<ScanItem> items = buckets.value(b);
    if (items.isEmpty()) return;
    sortBySize(items);
    c.items = std::move(items);
    out.push_back(std::move(c));
  };
  emitBucket(Bucket::app, makeCategory("app", "App 缓存与日志", "App、浏览器和云盘缓存及旧日志，保留登录状态和浏览记录",
                                       "externaldrive.fill", 122, 165, 255));
  emitBucket(Bucket::comm, makeCategory("comm", "通讯工具", "聊天 App 缓存，旧图片视频清理后需重新下载，过期的找不回",
                                        "bubble.left.and.bubble.right.fill", 176, 136, 255));
  emitBucket(Bucket::design,
             makeCategory("design", "设计缓存", "设计工具缓存，作品本身不受影响", "paintpalette.fill", 255, 154, 213));
  emitBucket(Bucket::developer, makeCategory("developer", "开发工具",
                                             "Xcode、SwiftPM、Node.js 等工具的缓存，清理后首次构建会稍慢", "hammer.fill",
                                             92, 200, 255));
  Category uninstall =
      makeCategory("uninstall", "卸载残留", "已删除 App 留在磁盘上的数据", "trash.fill", 255, 157, 138);
  uninstall.note = L10n::t(QStringLiteral("在「软件」页扫描后显示"));
  out.push_back(uninstall);

  Category sys = makeCategory("system", "系统数据", "系统缓存、诊断日志和本地快照（L1 规则，需管理员权限，删除不可恢复）",
                              "cpu.fill", 154, 165, 177);
  sortBySize(system);
  // The note needs the item count, so it is made before the list is moved away on the next line.
  sys.note = systemNote(static_cast<int>(system.size()), snapshotCount);
  sys.items = std::move(system);
  out.push_back(sys);

  Category trash = makeCategory("trash", "废纸篓", "永久清空废纸篓", "trash.circle.fill", 255, 176, 102);
  trash.items = QList<ScanItem>(trashItems.begin(), trashItems.end());
  // An issue goes before the empty text; otherwise a Trash scan that ended with an issue and no
  // items would be reported as an empty Trash.
  if (trashIssue) {
    trash.note = *trashIssue;
  } else if (trashItems.empty()) {
    trash.note = L10n::t(QStringLiteral("废纸篓是空的"));
  }
  out.push_back(trash);

  Category manual =
      makeCategory("manual", "手动管理", "仅显示占用，不参与清理，到时 App 或系统设置里处理", "hand.raised.fill", 138, 148, 166);
  manual.note = L10n::t(QStringLiteral("仅展示占用"));
  // The category has no items yet, and loadManualItems adds them without touching the selection,
  // so the default selection below ticks none of them.
  manual.displayOnly = true;
  out.push_back(manual);

  const QString mode = SettingsKeys::defaultSelection.read().toString();
  for (Category& c : out) {
    // Nothing that cannot be undone starts ticked: Trash entries go for
    // good, and so do the system rules' deletions; the person ticks them.
    if (c.id == u"system" || c.id == u"comm" || c.id == u"trash") continue;
    // These three are skipped in every mode, "all" included. For the rest, any value other than
    // "all" and "none", an unset one too, selects the safe items.
    if (mode == u"all") {
      c.selectAll(true);
    } else if (mode != u"none") {
      c.selectSafe();
    }
  }
  return out;
}

// --- The staged scan ---------------------------------------------------------

void CleanState::tick() {
  if (m_samplePool.isEmpty()) return;
  // The index only grows and the remainder wraps it: with three samples, index 3 shows the first
  // one again.
  const QString path = m_samplePool[m_tickIndex % m_samplePool.size()];
  ++m_tickIndex;
  setLivePath(path);
  // Newest first; once five are held, each new path pushes out the oldest.
  modifyLivePathHistory([&](QStringList& h) {
    h.prepend(path);
    while (h.size() > kHistory) h.removeLast();
  });
}

void CleanState::stopTicker() {
  m_ticker.stop();
  // Also raises the flag of the current live task, which is null before the first scan.
  if (const auto& task = liveTask()) task->store(true);
}

void CleanState::startScan() {
  // A call during a scan or a cleaning run changes nothing, so the categories are not emptied
  // under a run.
  if (phase() == CleanState::ScanPhase::Scanning || isCleaning()) return;
  const qint64 generation = ++m_generation;
  setPhase(CleanState::ScanPhase::Scanning);
  setScanBytes(0);
  setLivePath(QString());
  setCategories({});
  setExpandedCategory(std::nullopt);
  // setReport replaces both halves, so the administrator's outcomes are handed back to keep them
  // while the Trash's are cleared.
  m_run->setReport(std::nullopt, m_run->privilegedSummary());
  // The last elevated scan's failure belongs to the results it came with.
  setSystemScanError(std::nullopt);

  // Must come before the new flag is set: the other way round, stopTicker would raise the flag of
  // the scan just starting.
  stopTicker();
  setLiveTask(std::make_shared<std::atomic<bool>>(false));
  const QString home = homeOf(*m_services.places);
  m_samplePool = collectSamplePaths(home);
  m_tickIndex = 0;
  setScannedItemCount(0);
  setLivePathHistory({});
  // Shows the first path at once instead of after the first interval. The pool, index and history
  // have to be reset before it.
  tick();
  m_ticker.start();

  // The installed applications come from their owner: the scan waits for
  // the list (a load under way, or one asked for now), then runs with their
  // identities so the engine finds their caches. Each stage's result reaches
  // the state in the order produced, and only while this scan is the
  // current one.
  const Services services = m_services;
  auto scan = [this, generation, services](const InstalledAppsSource::Apps& apps) {
    // The wait for the application list may be long; if another scan has begun meanwhile, this one
    // never reaches the lane.
    if (m_generation != generation) return;
    const Delivery delivery(this);
    // The generation is compared when a post is delivered, not when it is made. An outdated scan
    // therefore still runs through its stages on the lane, but its results are dropped.
    const auto post = [delivery, this, generation](std::function<void(CleanState&)> stage) {
      delivery.post([this, generation, stage = std::move(stage)] {
        if (m_generation == generation) stage(*this);
      });
    };
    Lane::of(lanes::cleanScan).start([post, services, apps] {
      // 1. The quick scan without sizes: provisional categories at once.
      const Plan quick = VeskEngine::scanTargets(std::nullopt, false, false, kQuickBudgetMs);
      post([quick](CleanState& f) {
        f.setScannedItemCount(static_cast<qint64>(quick.items.size()));
        QList<Category> provisional = buildCategories(quick, {}, std::nullopt, SystemScan::empty(), 0);
        // The Trash and system scans have not run yet, so their notes speak of nothing found; the
        // added text marks them as unfinished. The final categories replace these notes.
        for (Category& c : provisional) c.note = c.note ? *c.note + QStringLiteral(" · ") + computing() : computing();
        f.setCategories(provisional);
      });

      // 2. The full scan with byte progress, then the installed applications'
      // caches merged in.
      const Plan full = VeskEngine::scanClean(apps, true, [post](uint64_t bytes) {
        // Each report is added to the shown figure: 100 and then 50 bytes show 150.
        post([bytes](CleanState& f) { f.setScanBytes(f.scanBytes() + bytes); });
      });
      const uint64_t total = full.totalBytes();
      // Replaces the running sum with the plan's own total, so the final figure does not depend on
      // the reports.
      post([total](CleanState& f) { f.setScanBytes(total); });

      // 3. The Trash.
      TrashScan::Result trash = TrashScan::scan(TrashScan::places(*services.places));

      // 4. Local snapshots of the start-up volume.
      const LocalSnapshots::Listing snapshots = LocalSnapshots::list(QStringLiteral("/"), *services.runner);
      const QStringList names = snapshots.names;
      post([names](CleanState& f) { f.setSnapshotNames(names); });

      // 5 and 6. The system scan: the administrator's cached one while it is
      // fresh, else a short one without rights (never cached).
      SystemScan system;
      if (auto cached = SystemScanCache::load(SystemScanCache::kMaxAgeSeconds, *services.places)) {
        system = cached->scan;
        const bool elevated = cached->elevated;
        post([elevated](CleanState& f) { f.setSystemScanElevated(elevated); });
      } else {
        system = VeskEngine::scanSystem(kFreshSystemBudgetMs, std::nullopt);
      }
      // The ticker stops here, but the phase stays Scanning until the final assembly.
      post([system](CleanState& f) {
        f.stopTicker();
        f.setSystemScan(system);
      });

      const std::vector<vesk::platform::RunningApp> running = services.runningApps->regularApplications();

      // Final assembly.
      post([full, trash = std::move(trash), system, running](CleanState& f) {
        f.setSystemRuleByPath(ruleByPath(system));
        f.setTrashIssue(trash.issue);
        f.setUnreadableCount(static_cast<qint64>(full.unreadable));
        // The snapshot count is read from the state, where the post of stage 4 has put it; this
        // relies on posts arriving in order.
        f.setCategories(buildCategories(full, trash.items, trash.issue, system,
                                           static_cast<int>(f.snapshotNames().size())));
        f.refreshCacheHolders(running);
        f.m_selection->releaseInUseSelections();
        f.m_exclusions->apply();
        f.loadManualItems();
        // Set before the signal, so that listeners of scanFinished find the results phase. Manual
        // items are announced separately by manualItemsLoaded.
        f.setPhase(CleanState::ScanPhase::Results);
        emit f.scanFinished();
      });
    });
  };
  // Without a source of applications the scan starts at once, with an empty list.
  if (m_services.installedApps != nullptr) {
    m_services.installedApps->whenInstalledAppsLoaded(this, std::move(scan));
  } else {
    scan({});
  }
}

// --- Manual items --------------------------------------------------------------

void CleanState::loadManualItems() {
  const QString home = homeOf(*m_services.places);
  const double budget = m_services.manualBudgetSeconds;
  Lane::of(lanes::cleanScan).run(
      this, [home, budget] { return ManualItems::scan(std::nullopt, budget, home); },
      [this](const std::vector<ScanItem>& items) {
        // The category is looked up on arrival because the list may have been replaced since. If a
        // new scan has just emptied it, nothing is filled in and only the signal goes out.
        modifyCategories([&](QList<Category>& list) {
          for (Category& c : list) {
            if (c.id != u"manual") continue;
            c.items = QList<ScanItem>(items.begin(), items.end());
            sortBySize(c.items);
            c.note = c.items.isEmpty() ? L10n::t(QStringLiteral("没有需要手动处理的项"))
                                       : kit::fillFormat(L10n::t(QStringLiteral("%d 项 · 只显示占用，不参与清理")), {c.items.size()});
            break;
          }
        });
        emit manualItemsLoaded();
      });
}

// --- Cache holders ----------------------------------------------------------------

void CleanState::refreshCacheHolders() { refreshCacheHolders(m_services.runningApps->regularApplications()); }

void CleanState::refreshCacheHolders(const std::vector<vesk::platform::RunningApp>& running) {
  QStringList paths;
  for (const Category& c : categories()) {
    for (const ScanItem& item : c.items) paths.push_back(QString::fromStdString(item.path));
  }
  // One lower-case text of all paths makes each match a case-insensitive substring search; the
  // line breaks keep neighbouring paths from running together into a false match.
  const QString all = paths.join(QLatin1Char('\n')).toLower();
  // Cleared before the early return, so quitCacheHolders cannot find applications of an earlier
  // list.
  m_holderApps.clear();
  if (all.isEmpty()) {
    setCacheHolders({});
    return;
  }
  QList<CleanState::CacheHolder> holders;
  for (const vesk::platform::RunningApp& app : running) {
    if (app.pid <= 0) continue;
    CleanState::CacheHolder h;
    h.pid = app.pid;
    h.name = QString::fromStdString(app.name);
    if (app.bundleId) h.bundleId = QString::fromStdString(*app.bundleId);
    // The checks for empty text matter: contains() is true for an empty string, so an application
    // without a name or id would count as a holder of everything.
    const bool byId = h.bundleId && !h.bundleId->isEmpty() && all.contains(h.bundleId->toLower());
    const bool byName = !h.name.isEmpty() && all.contains(h.name.toLower());
    if (!byId && !byName) continue;
    holders.push_back(h);
    // The list for the page has only pid, name and id, while terminate takes the whole record, so
    // it is kept here by pid.
    m_holderApps.insert(h.pid, app);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(holders.begin(), holders.end(), [&](const CleanState::CacheHolder& a, const CleanState::CacheHolder& b) {
    return collator.compare(a.name, b.name) < 0;
  });
  setCacheHolders(holders);
  m_selection->releaseInUseSelections();
}

void CleanState::quitCacheHolders() {
  for (const CleanState::CacheHolder& h : cacheHolders()) {
    auto it = m_holderApps.constFind(h.pid);
    if (it != m_holderApps.constEnd()) m_services.runningApps->terminate(*it);
  }
  const QPointer<CleanState> self(this);
  // Applications need time to quit, so the holders are read again after a delay; those still
  // running are listed again.
  QTimer::singleShot(m_services.holderRefreshDelayMs, this, [self] {
    if (self) self->refreshCacheHolders();
  });
}

// --- The administrator system scan -----------------------------------------------

std::optional<SystemScan> CleanState::parseElevatedOutput(const QString& output) {
  // Searched from the end, since other output may surround the record: of "note", "{…}" and
  // "done", the middle line is decoded. Only the last line starting with a brace is tried; if it
  // does not decode, earlier ones are not.
  const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (!line.startsWith(QLatin1Char('{'))) continue;
    const QByteArray utf8 = line.toUtf8();
    return records::decode<SystemScan>(std::string_view(utf8.constData(), utf8.size()));
  }
  return std::nullopt;
}

void CleanState::applySystemScan(const SystemScan& scan) {
  setSystemScan(scan);
  setSystemRuleByPath(ruleByPath(scan));
  const auto& list = categories();
  const auto it = std::find_if(list.begin(), list.end(), [](const Category& c) { return c.id == u"system"; });
  if (it == list.end()) return;
  // An index rather than the iterator, which belongs to the read-only list and may not survive the
  // modification below.
  const qsizetype index = it - list.begin();
  QList<ScanItem> items;
  for (const SystemItem& s : scan.items) items.push_back(systemItem(s));
  sortBySize(items);
  modifyCategories([&](QList<Category>& l) {
    l[index].items = std::move(items);
    // Old ticks may name paths that are gone, and system items have to be ticked by the person
    // anyway.
    l[index].selectedPaths.clear();
  });
}

void CleanState::scanSystemElevated() {
  // Returns without an error text or elevatedScanFinished, unlike the missing executable below.
  if (isCleaning()) return;
  const std::string exe = m_services.places->ownExecutable();
  if (exe.empty()) {
    setSystemScanError(L10n::t(QStringLiteral("找不到可执行文件路径")));
    emit elevatedScanFinished();
    return;
  }
  // The program runs itself with this option as administrator. Quoting keeps a path with spaces
  // one word in the shell command.
  const QString command =
      QString::fromStdString(PrivilegedExecutor::shellQuote(exe)) + QStringLiteral(" --system-scan-json");
  vesk::platform::ProcessRunner* runner = m_services.runner;
  const vesk::platform::Places* places = m_services.places;
  struct Elevated {
    PrivilegedExecutor::ScriptResult run;
    std::optional<SystemScan> scan;
  };
  Lane::of(lanes::cleanScan).run(
      this,
      [command, runner, places] {
        Elevated e{PrivilegedExecutor::runScript(command, *runner), std::nullopt};
        // The scan stays empty both when the script fails and when its output does not decode;
        // run.ok tells the two apart for the message.
        if (e.run.ok) e.scan = parseElevatedOutput(e.run.output);
        // The cache is written here, off the GUI thread; only a decoded scan
        // reaches it.
        if (e.scan) SystemScanCache::save(*e.scan, *places);
        return e;
      },
      [this](const Elevated& e) {
        // Either failure sets only the error text and leaves the system scan already shown in
        // place.
        if (!e.run.ok) {
          setSystemScanError(e.run.output.isEmpty() ? L10n::t(QStringLiteral("未获得管理员权限")) : e.run.output);
        } else if (!e.scan) {
          setSystemScanError(L10n::t(QStringLiteral("提权扫描返回的数据无法解析")));
        } else {
          applySystemScan(*e.scan);
          setSystemScanElevated(true);
          setSystemScanError(std::nullopt);
        }
        // Emitted after success and failure alike, once the state is set.
        emit elevatedScanFinished();
      });
}
