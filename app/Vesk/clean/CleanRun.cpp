#include "clean/CleanRun.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>

#include "L10n.h"
#include "services/PrivilegedExecutor.h"
#include "services/Lanes.h"
#include "services/LifetimeCounters.h"

namespace {

constexpr const char* kNothingToClean = "没有可清理的项目：选中的条目可能正在使用，或已被安全规则跳过。";
constexpr const char* kNothingDeleted = "没有实际删除任何内容：选中项都不可清理，或正在被使用。";

std::string resolved(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return {};
  std::string out(r);
  std::free(r);
  return out;
}

std::pair<std::string, std::string> parentAndName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {{}, path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether a failed removal may be finished by an administrator: refused by
// the system for lack of access, inside one of the Trash folders (also after resolving
// links). `path` is the entry's raw path, never its text.
bool retryCandidate(const Outcome& o, const std::string& path, const std::vector<std::string>& roots) {
  if (o.kind != OutcomeKind::permission) return false;
  for (const std::string& root : roots) {
    if (path.rfind(root, 0) != 0) continue;
    const std::string realRoot = resolved(root);
    const std::string realParent = resolved(parentAndName(path).first);
    return !realRoot.empty() && (realParent == realRoot || realParent.rfind(realRoot + "/", 0) == 0);
  }
  return false;
}

}  // namespace

int CleanOutcomes::succeeded() const {
  int n = 0;
  for (const Outcome& o : outcomes) n += o.succeeded() ? 1 : 0;
  return n;
}

quint64 CleanOutcomes::freedBytes() const {
  quint64 sum = 0;
  for (const Outcome& o : outcomes) sum += o.succeeded() ? o.bytes : 0;
  return sum;
}

quint64 CleanOutcomes::bytesOf(OutcomeKind kind) const {
  quint64 sum = 0;
  for (const Outcome& o : outcomes) sum += o.succeeded() && o.kind == kind ? o.bytes : 0;
  return sum;
}

Outcome CleanOutcomes::of(const TrashService::Outcome& o) {
  Outcome out;
  out.path = o.path;
  out.bytes = o.bytes;
  out.kind = o.kind;
  out.error = o.error;
  out.message = o.message;
  out.destination = o.trashedTo;
  return out;
}

Outcome CleanOutcomes::of(const PrivilegedExecutor::Outcome& o) {
  Outcome out;
  out.path = o.path;
  out.bytes = o.bytes;
  out.kind = o.kind;
  out.message = o.message;
  return out;
}

CleanOutcomes CleanOutcomes::of(const TrashService::Summary& summary) {
  CleanOutcomes out;
  for (const TrashService::Outcome& o : summary.outcomes) out.outcomes.append(of(o));
  return out;
}

CleanOutcomes CleanOutcomes::of(const PrivilegedExecutor::Summary& summary) {
  CleanOutcomes out;
  for (const PrivilegedExecutor::Outcome& o : summary.outcomes) out.outcomes.append(of(o));
  out.cancelled = summary.cancelled;
  return out;
}

int CleanSelection::rulePathCount() const {
  int n = 0;
  for (const auto& [id, paths] : ruleGroups) n += static_cast<int>(paths.size());
  return n;
}

CleanRun::CleanRun(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

// The worker stops after the item under way; nothing it posts reaches a run
// that is gone (its Delivery's receiver).
CleanRun::~CleanRun() { m_abandoned->store(true); }

void CleanRun::setProgress(const Progress& progress) {
  if (progress == m_progress) return;
  m_progress = progress;
  emit progressChanged();
}

void CleanRun::changeProgress(const std::function<void(Progress&)>& change) {
  Progress next = m_progress;
  change(next);
  setProgress(next);
}

void CleanRun::setReport(const std::optional<CleanOutcomes>& trash, const std::optional<CleanOutcomes>& privileged) {
  m_trash = trash;
  m_privileged = privileged;
  emit reportChanged();
}

void CleanRun::setNotice(const std::optional<QString>& notice) {
  if (notice == m_notice) return;
  m_notice = notice;
  emit reportChanged();
}

void CleanRun::start(CleanSelection selection) {
  if (isCleaning()) return;
  changeProgress([](Progress& p) {
    p.cleaning = true;
    p.fraction = 0;
    p.done = 0;
  });
  // The administrator's part of the last report goes as a run starts.
  m_privileged.reset();
  emit reportChanged();
  const quint64 generation = ++m_generation;
  if (selection.empty()) {
    m_handledAny = false;
    m_notice = L10n::t(QString::fromUtf8(kNothingToClean));
    emit reportChanged();
    changeProgress([](Progress& p) { p.cleaning = false; });
    emit finished();
    return;
  }
  if (selection.engineItems.empty()) {
    const qint64 total = selection.rulePathCount() + static_cast<qint64>(selection.trashEntries.size());
    changeProgress([total](Progress& p) { p.total = total; });
  }
  // A fresh flag per run: a run that follows an abandoned one starts clean.
  m_abandoned->store(true);
  m_abandoned = std::make_shared<std::atomic<bool>>(false);
  const Worker worker{Delivery(this), this, generation, m_abandoned};
  Lane::of(lanes::cleanRun).run(
      this,
      [worker, services = m_services, selection = std::move(selection)]() mutable {
        return work(worker, services, std::move(selection));
      },
      [this, generation](const Result& result) { finish(generation, result.trash, result.privileged); });
}

CleanRun::Result CleanRun::work(const Worker& worker, const Services& services, CleanSelection selection) {
  const quint64 generation = worker.generation;
  CleanRun* const run = worker.run;  // reached only in posted calls, while it lives
  const auto post = [&worker](std::function<void()> call) { worker.delivery.post(std::move(call)); };
  const auto keepGoing = [&worker] { return !worker.abandoned->load() && !Lane::stopping(); };
  const qint64 rulePaths = selection.rulePathCount();
  const qint64 trashEntries = static_cast<qint64>(selection.trashEntries.size());

  CleanOutcomes moved;
  if (!selection.engineItems.empty()) {
    const Plan plan{selection.engineItems, {}};
    const ExecutionPlan exec = services.executionPlan(plan);
    const qint64 total = rulePaths + exec.count() + trashEntries;
    post([run, total] { run->changeProgress([total](Progress& p) { p.total = total; }); });
    moved = CleanOutcomes::of(services.trash(
        exec, [&](int done, int) { post([run, generation, done] { run->applyDone(generation, done); }); },
        keepGoing));
  }

  CleanOutcomes removed;
  qint64 done = moved.outcomes.size();
  std::vector<ScanItem> handledEntries;
  for (const ScanItem& entry : selection.trashEntries) {
    if (!keepGoing()) break;
    handledEntries.push_back(entry);
    // A folder of many files: its progress is posted as its files go. One
    // count waits on the GUI thread at a time, the latest: the page follows
    // as fast as it draws, and a folder of a million files posts no more.
    const qint64 before = done;
    const qint64 entries = static_cast<qint64>(entry.entries);
    const auto latest = std::make_shared<std::atomic<qint64>>(-1);
    const auto counted = [&, latest](uint64_t gone) {
      if (entries < 2 || latest->exchange(static_cast<qint64>(gone)) >= 0) return;
      post([run, generation, before, entries, latest] {
        run->applyWithin(generation, before, latest->exchange(-1), entries);
      });
    };
    removed.outcomes.append(CleanOutcomes::of(services.removeForGood(entry, counted)));
    ++done;
    post([run, generation, done] { run->applyDone(generation, done); });
  }

  // One administrator deletion (one prompt) for the entries the user could
  // not remove; only those it reports deleted change. Entries are matched by
  // their raw path bytes: two names that read alike as text stay apart.
  std::map<std::string, size_t> retried;  // raw path → index of its outcome
  ExecutionPlan retry;
  for (size_t i = 0; i < handledEntries.size(); ++i) {
    const ScanItem& entry = handledEntries[i];
    const Outcome& o = removed.outcomes[static_cast<qsizetype>(i)];
    if (!retryCandidate(o, entry.path, services.trashRoots) || !retried.emplace(entry.path, i).second) continue;
    retry.requests.push_back({entry.path, o.bytes, RiskLevel::safe, entry.identity});
  }
  if (!retry.requests.empty() && services.deletePlan && keepGoing()) {
    const PrivilegedExecutor::Summary done = services.deletePlan(retry);
    for (const PrivilegedExecutor::Outcome& d : done.outcomes) {
      const auto hit = retried.find(d.raw);
      if (hit == retried.end()) continue;
      Outcome& o = removed.outcomes[static_cast<qsizetype>(hit->second)];
      if (d.kind != OutcomeKind::deleted) {
        // An entry that was already gone is no longer a permission failure;
        // a description it left behind goes.
        if (d.kind == OutcomeKind::vanished) {
          o.kind = OutcomeKind::vanished;
          o.error = ENOENT;
          o.message = d.message;
          if (services.forgetDescription) services.forgetDescription(d.raw);
        }
        continue;
      }
      o.kind = OutcomeKind::deleted;
      o.error = 0;
      o.message = QStringLiteral("已由管理员删除");
      o.destination.clear();
      // The administrator removed the entry only: its description goes now.
      if (services.forgetDescription) services.forgetDescription(d.raw);
    }
  }

  CleanOutcomes trash;
  trash.outcomes = moved.outcomes + removed.outcomes;
  post([run, trash] {
    run->m_trash = trash;
    emit run->reportChanged();
  });

  CleanOutcomes privileged;
  for (const auto& [ruleId, paths] : selection.ruleGroups) {
    if (!keepGoing()) break;
    const ExecutionPlan plan = services.ruleExecutionPlan(ruleId, paths);
    CleanOutcomes group;
    if (services.deletePlan) {
      group = CleanOutcomes::of(services.deletePlan(plan));
    } else {
      for (const ExecutionRequest& r : plan.requests) {
        Outcome o;
        o.path = QString::fromStdString(r.path);
        o.bytes = r.bytes;
        o.message = QStringLiteral("执行未返回结果");
        group.outcomes.append(o);
      }
    }
    privileged.outcomes += group.outcomes;
    const qint64 handled = trash.outcomes.size() + privileged.outcomes.size();
    post([run, generation, handled] { run->applyDone(generation, handled); });
    if (group.cancelled) {
      privileged.cancelled = true;
      break;
    }
  }
  return {trash, privileged};
}

void CleanRun::applyDone(quint64 generation, qint64 done) {
  if (generation != m_generation || done < m_progress.done) return;
  changeProgress([done](Progress& p) {
    p.done = done;
    p.itemRemoved = 0;
    p.itemEntries = 0;
    p.fraction = p.total >= 1 ? static_cast<double>(done) / static_cast<double>(p.total) : 1.0;
  });
}

void CleanRun::applyWithin(quint64 generation, qint64 done, qint64 removed, qint64 entries) {
  // A count of an entry already finished (its done count posted) changes nothing.
  if (generation != m_generation || done != m_progress.done || entries < 1) return;
  const double part = std::min(1.0, static_cast<double>(removed) / static_cast<double>(entries));
  changeProgress([&](Progress& p) {
    p.itemRemoved = std::min(removed, entries);
    p.itemEntries = entries;
    if (p.total >= 1) p.fraction = (static_cast<double>(done) + part) / static_cast<double>(p.total);
  });
}

void CleanRun::finish(quint64 generation, const CleanOutcomes& trash, const CleanOutcomes& privileged) {
  if (generation != m_generation) return;
  m_privileged = privileged;
  m_handledAny = privileged.cancelled || !trash.outcomes.isEmpty() || !privileged.outcomes.isEmpty();
  if (m_handledAny) {
    const quint64 freed = trash.freedBytes() + privileged.freedBytes();
    m_services.lifetime->addCleanedBytes(freed);
    // Only what was really cleaned is counted in the notification.
    if (m_services.notify) m_services.notify(freed, trash.succeeded() + privileged.succeeded());
  } else {
    m_notice = L10n::t(QString::fromUtf8(kNothingDeleted));
  }
  emit reportChanged();
  changeProgress([](Progress& p) { p.cleaning = false; });
  emit finished();
}

int CleanRun::reportTrashed() const {
  return (m_trash ? m_trash->succeeded() : 0) + (m_privileged ? m_privileged->succeeded() : 0);
}

int CleanRun::reportFailed() const {
  return (m_trash ? m_trash->failed() : 0) + (m_privileged ? m_privileged->failed() : 0);
}

quint64 CleanRun::reportMovedBytes() const {
  return (m_trash ? m_trash->bytesOf(OutcomeKind::moved) : 0) +
         (m_privileged ? m_privileged->bytesOf(OutcomeKind::moved) : 0);
}

quint64 CleanRun::reportDeletedBytes() const {
  return (m_trash ? m_trash->bytesOf(OutcomeKind::deleted) : 0) +
         (m_privileged ? m_privileged->bytesOf(OutcomeKind::deleted) : 0);
}

quint64 CleanRun::reportFreedBytes() const {
  return (m_trash ? m_trash->freedBytes() : 0) + (m_privileged ? m_privileged->freedBytes() : 0);
}
