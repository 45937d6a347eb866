/*
 * Measures the AI tools' data and trashes or compacts it, each action being one job queued through
 * later() and one follow-up on this object. The follow-up of a load publishes the scan, while that
 * of an action that had something to work on starts another load and hands `done` to it. An action
 * that finds nothing to do calls `done` straight away. Cache cleaning takes its paths from the
 * published reports, so it needs an earlier load, whereas sessions and databases are looked up by
 * tool id.
 */
#include "aitools/AIToolsState.h"

#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <sys/stat.h>

#include "services/EngineRecords.h"
#include "L10n.h"
#include "TextFormat.h"
#include "services/VeskEngine.h"
#include "services/DiskAnalyzer.h"
#include "services/TrashService.h"
#include "services/Lanes.h"

namespace {

// Built wholly on the worker and handed over as one value, so that the reports and the summaries
// published together come from the same pass.
struct Loaded {
  QList<AITools::Report> reports;
  QHash<QString, AIToolsState::DatabaseSummary> summaries;
};

// The clean run's path to the Trash: the engine plans (caution items
// included, so that old sessions are not refused for their risk) and
// TrashService re-checks and moves each request.
TrashService::Summary trashItems(std::vector<ScanItem> items) {
  const ExecutionPlan plan = VeskEngine::executionPlan(Plan{std::move(items), {}}, /*includeCaution=*/true);
  // The callback tells TrashService whether to go on: it turns false once the lane is stopping.
  return TrashService::trash(plan, {}, [] { return !Lane::stopping(); });
}

}  // namespace

AIToolsState::AIToolsState(QObject* parent) : QObject(parent) {
  // entrySubtitle is computed from the reports but notifies through textsChanged, so each change
  // of the reports has to be passed on to that signal.
  connect(this, &AIToolsState::aiReportsChanged, this, &AIToolsState::textsChanged);
}

AIToolsState::~AIToolsState() = default;

template <class Work, class Then>
void AIToolsState::later(Work work, Then then) {
  // Loads and cleans may overlap: a load is matched to its generation, a
  // clean to the tool it cleaned.
  Lane::of(lanes::aitools).run(this, std::move(work), std::move(then));
}

quint64 AIToolsState::aiCleanableBytes() const {
  quint64 sum = 0;
  for (const AITools::Report& r : m_aiReports) sum += r.cacheBytes;
  return sum;
}

QString AIToolsState::sizeText(quint64 bytes) {
  constexpr quint64 kMax = static_cast<quint64>(std::numeric_limits<qint64>::max());
  return QString::fromStdString(byteCountText(std::min(bytes, kMax)));
}

QString AIToolsState::entrySubtitle() const {
  if (m_aiReports.isEmpty()) return L10n::t(QStringLiteral("Claude / Codex / Cursor / Ollama 的数据与缓存"));
  return kit::fillFormat(L10n::t(QStringLiteral("%d 个工具 · 可清理 %@")),
                         {reportCount(), sizeText(aiCleanableBytes())});
}

void AIToolsState::loadAITools(std::function<void()> done) {
  // Taken when the load is asked for, not when it runs, so the order of the calls decides. If
  // loads 1 and 2 are under way and 1 ends last, 1 no longer equals m_loadGeneration and its
  // figures are dropped.
  const quint64 generation = ++m_loadGeneration;
  later(
      [] {
        Loaded l;
        l.reports = AITools::scan(kBudgetPerPath);
        // The compaction rows read this summary instead of searching on the
        // GUI thread each time the sheet is drawn.
        for (const AITools::Report& r : l.reports) {
          const QList<AITools::Database> found = AITools::databases(r.tool.id, AITools::kDatabaseLimit);
          // No entry is stored here; databaseSummary() then falls back to a default summary, and
          // the running test is saved.
          if (found.isEmpty()) continue;
          DatabaseSummary s;
          s.count = static_cast<int>(found.size());
          for (const AITools::Database& d : found) s.bytes += d.bytes;
          s.running = AITools::isRunning(r.tool.id);
          l.summaries.insert(r.tool.id, s);
        }
        return l;
      },
      [this, generation, done](const Loaded& l) {
        if (generation == m_loadGeneration) {
          // Set before the reports, because setAiReports announces the change and whoever reads
          // databaseSummary() in answer must find the new values.
          m_summaries = l.summaries;
          setAiReports(l.reports);
        }
        // Called for an outdated load too, so that a chained action still gets its answer. It
        // tells that the load ended, not that its figures were published.
        if (done) done();
      });
}

void AIToolsState::cleanAIToolCaches(const std::optional<QString>& toolId, std::function<void()> done) {
  // The paths are copied before the job is queued: the worker then never touches m_aiReports, and
  // a reload in between does not change what this clean covers.
  QStringList paths;
  for (const AITools::Report& r : m_aiReports) {
    if (!toolId || r.tool.id == *toolId) paths << r.tool.cachePaths;
  }
  later(
      [paths] {
        std::vector<ScanItem> items;
        for (const QString& p : paths) {
          // The identity now, as the cache is listed for this clean.
          const std::optional<Identity> identity = AITools::listedIdentity(p);
          // A path without an identity is left out. If that empties the list, the job returns
          // false and no reload follows.
          if (!identity) continue;
          ScanItem item;
          item.path = p.toStdString();
          item.identity = identity;
          // The walk has a budget, so for a very large cache this can be less than the real size.
          item.bytes = DiskAnalyzer::walkTree(item.path, kBudgetPerPath).bytes;
          item.kind = "cache";
          item.root = TargetRoot::user;
          item.risk = RiskLevel::safe;
          item.note = L10n::t(QStringLiteral("AI 工具缓存")).toStdString();
          items.push_back(std::move(item));
        }
        if (items.empty()) return false;
        // Refused, vanished and failed paths are not reported: the sizes
        // after the reload show what stayed.
        trashItems(std::move(items));
        // True means that the items were handed over, not that each of them was moved.
        return true;
      },
      [this, done](bool acted) {
        if (acted) {
          loadAITools(done);
        } else if (done) {
          done();
        }
      });
}

void AIToolsState::listStaleSessions(const QString& toolId, int olderThan,
                                     std::function<void(QList<AITools::SessionFile>)> done) {
  // Passes kSessionLimit along, so cleanAISessions, which trashes what this call lists, works
  // under the same limit.
  later([toolId, olderThan] { return AITools::staleSessions(toolId, olderThan, kSessionLimit); },
        [done](const QList<AITools::SessionFile>& files) {
          if (done) done(files);
        });
}

void AIToolsState::trashSessions(const QList<AITools::SessionFile>& files, int olderThan,
                                 std::function<void(int, quint64)> done) {
  if (files.isEmpty()) {
    if (done) done(0, 0);
    return;
  }
  // One note serves all the items; with olderThan 30 the placeholder becomes 30.
  const std::string note =
      kit::fillFormat(L10n::t(QStringLiteral("AI 会话（%d 天前）")), {olderThan}).toStdString();
  later(
      [files, note, olderThan] {
        std::vector<ScanItem> items;
        for (const AITools::SessionFile& f : files) {
          // A session resumed (or replaced) since the list was shown stays.
          if (!AITools::stillStale(f, olderThan)) continue;
          ScanItem item;
          item.path = f.raw;
          // This is the identity from the listing, not a fresh one as for caches, so the item
          // stands for the file that was shown to the user.
          item.identity = f.identity;
          item.bytes = f.bytes;
          item.kind = "cache";
          item.root = TargetRoot::user;
          item.risk = RiskLevel::caution;
          item.note = note;
          items.push_back(std::move(item));
        }
        // If every session was skipped above, this still runs with an empty list and the reload
        // still follows, unlike in cleanAIToolCaches.
        const TrashService::Summary s = trashItems(std::move(items));
        return std::make_pair(s.trashed(), s.freedBytes());
      },
      [this, done](const std::pair<int, quint64>& moved) {
        // The totals are carried through the reload, so `done` gets the result of this move after
        // the load has ended.
        loadAITools([done, moved] {
          if (done) done(moved.first, moved.second);
        });
      });
}

void AIToolsState::cleanAISessions(const QString& toolId, int olderThan, std::function<void(int, quint64)> done) {
  // Listing and trashing are two separate jobs. A session may be used again between them, which is
  // why trashSessions tests each one once more. An empty listing ends there with (0, 0).
  listStaleSessions(toolId, olderThan, [this, olderThan, done](const QList<AITools::SessionFile>& files) {
    trashSessions(files, olderThan, done);
  });
}

void AIToolsState::compactAIDatabases(const QString& toolId, std::function<void(CompactResult)> done) {
  later(
      [toolId] {
        // The bool returned beside the result tells the follow-up whether databases were worked
        // on, and so whether a reload is due.
        CompactResult r;
        const QList<AITools::Database> found = AITools::databases(toolId, AITools::kDatabaseLimit);
        if (found.isEmpty()) {
          r.message = kNoDatabases;
          return std::make_pair(r, false);
        }
        // Tested once, before the first database: a running tool holds its
        // databases open, and rebuilding them under it would lose its writes.
        if (AITools::isRunning(toolId)) {
          r.message = kQuitFirst;
          return std::make_pair(r, false);
        }
        for (const AITools::Database& d : found) {
          const AITools::Compaction c = AITools::compact(d.path);
          if (c.ok) {
            ++r.count;
            // The sizes are subtracted only when the file did not grow, as an unsigned difference
            // would wrap. From 100 to 120 bytes the database still counts as compacted but adds
            // nothing to `freed`.
            if (c.before >= c.after) r.freed += c.before - c.after;
          } else if (!r.message) {
            r.message = c.message;
          }
        }
        return std::make_pair(r, true);
      },
      [this, done](const std::pair<CompactResult, bool>& outcome) {
        if (!outcome.second) {
          if (done) done(outcome.first);
          return;
        }
        loadAITools([done, outcome] {
          if (done) done(outcome.first);
        });
      });
}
