#include "clean/CleanRun.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cerrno>

#include "L10n.h"
#include "services/VeskEngine.h"
#include "services/Notifier.h"
#include "services/PrivilegedExecutor.h"
#include "services/TrashCan.h"
#include "services/TrashScan.h"
#include "platform/places.h"
#include "services/Lanes.h"

// The worker's way back to the run: posts reach the run only while it lives,
// and a run that is destroyed tells its worker to stop after the item under
// way.
struct CleanRun::Link {
  Delivery delivery;
  CleanRun* run = nullptr;  // dereferenced on the GUI thread, only while delivery's receiver lives
  std::atomic<bool> abandoned{false};

  void post(std::function<void(CleanRun&)> change) {
    delivery.post([target = run, change = std::move(change)] { change(*target); });
  }
  // Whether the worker may take the next item.
  bool keepGoing() const { return !abandoned.load() && !Lane::stopping(); }
};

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
bool retryCandidate(const TrashService::Outcome& o, const std::string& path, const std::vector<std::string>& roots) {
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

int CleanSelection::rulePathCount() const {
  int n = 0;
  for (const auto& [id, paths] : ruleGroups) n += static_cast<int>(paths.size());
  return n;
}

CleanRun::Services CleanRun::standardServices() {
  Services s;
  s.executionPlan = [](const Plan& plan) { return VeskEngine::executionPlan(plan, /*includeCaution=*/true); };
  s.ruleExecutionPlan = [](const std::string& id, const std::vector<std::string>& paths) {
    return VeskEngine::ruleExecutionPlan(id, paths);
  };
  s.trash = [](const ExecutionPlan& plan, const std::function<void(int, int)>& progress,
                const std::function<bool()>& keepGoing) { return TrashService::trash(plan, progress, keepGoing); };
  s.removeForGood = [](const ScanItem& entry, const std::function<void(uint64_t)>& progress) {
    return TrashService::removeForGood(entry, progress);
  };
  s.forgetDescription = &TrashCan::forgetDescription;
  s.deletePlan = [](const ExecutionPlan& plan) { return PrivilegedExecutor::deletePlan(plan); };
  s.notify = &Notifier::cleanDone;
  const auto& places = vesk::platform::Places::system();
  // The home Trash as places name it and as the scan lists it (the folder
  // holding it resolved).
  s.trashRoots = {places.trashFiles() + "/", TrashScan::places(places).front().files + "/",
                  places.home() + "/Library/Mobile Documents/.Trash/"};
  return s;
}

CleanRun::CleanRun(CleanRunHost& host, Services services, QObject* parent)
    : QObject(parent), m_host(host), m_services(std::move(services)), m_link(std::make_shared<Link>()) {
  m_link->run = this;
  m_link->delivery = Delivery(this);
}

CleanRun::~CleanRun() { m_link->abandoned = true; }

void CleanRun::start(CleanSelection selection) {
  if (m_host.isCleaning()) return;
  m_host.setIsCleaning(true);
  m_host.setPhase(CleanRunPhase::cleaning);
  m_host.setCleanProgress(0);
  m_host.setCleanDoneCount(0);
  m_host.setPrivilegedSummary(std::nullopt);
  const quint64 generation = ++m_generation;
  if (selection.empty()) {
    m_host.setPhase(CleanRunPhase::results);
    m_host.setCleanNotice(L10n::t(QString::fromUtf8(kNothingToClean)));
    m_host.setIsCleaning(false);
    emit finished();
    return;
  }
  if (selection.engineItems.empty()) {
    m_host.setCleanTotalCount(selection.rulePathCount() + static_cast<qint64>(selection.trashEntries.size()));
  }
  // A fresh link per run: a run that follows an abandoned one starts clean.
  auto link = std::make_shared<Link>();
  link->run = this;
  link->delivery = Delivery(this);
  m_link->abandoned = true;
  m_link = link;
  Lane::of(lanes::cleanRun).start(
      [link, generation, services = m_services, selection = std::move(selection)]() mutable {
        work(link, generation, std::move(services), std::move(selection));
      });
}

void CleanRun::work(std::shared_ptr<Link> link, quint64 generation, Services services, CleanSelection selection) {
  const qint64 rulePaths = selection.rulePathCount();
  const qint64 trashEntries = static_cast<qint64>(selection.trashEntries.size());

  TrashService::Summary moved;
  if (!selection.engineItems.empty()) {
    const Plan plan{selection.engineItems, {}};
    const ExecutionPlan exec = services.executionPlan(plan);
    const qint64 total = rulePaths + exec.count() + trashEntries;
    link->post([total](CleanRun& run) { run.m_host.setCleanTotalCount(total); });
    moved = services.trash(
        exec,
        [&link, generation](int done, int) {
          link->post([generation, done](CleanRun& run) { run.applyDone(generation, done); });
        },
        [&link] { return link->keepGoing(); });
  }

  TrashService::Summary removed;
  qint64 done = moved.outcomes.size();
  std::vector<ScanItem> handledEntries;
  for (const ScanItem& entry : selection.trashEntries) {
    if (!link->keepGoing()) break;
    handledEntries.push_back(entry);
    // A folder of many files: its progress is posted as its files go, a few
    // times a second at most.
    const qint64 before = done;
    const qint64 entries = static_cast<qint64>(entry.entries);
    auto lastPost = std::chrono::steady_clock::now();
    const auto counted = [&](uint64_t gone) {
      const auto now = std::chrono::steady_clock::now();
      if (entries < 2 || now - lastPost < std::chrono::milliseconds(100)) return;
      lastPost = now;
      const qint64 removedSoFar = static_cast<qint64>(gone);
      link->post([generation, before, removedSoFar, entries](CleanRun& run) {
        run.applyWithin(generation, before, removedSoFar, entries);
      });
    };
    removed.outcomes.append(services.removeForGood(entry, counted));
    ++done;
    link->post([generation, done](CleanRun& run) { run.applyDone(generation, done); });
  }

  // One administrator deletion (one prompt) for the entries the user could
  // not remove; only those it reports deleted change. Entries are matched by
  // their raw path bytes: two names that read alike as text stay apart.
  std::map<std::string, size_t> retried;  // raw path → index of its outcome
  ExecutionPlan retry;
  for (size_t i = 0; i < handledEntries.size(); ++i) {
    const ScanItem& entry = handledEntries[i];
    const TrashService::Outcome& o = removed.outcomes[static_cast<qsizetype>(i)];
    if (!retryCandidate(o, entry.path, services.trashRoots) || !retried.emplace(entry.path, i).second) continue;
    retry.requests.push_back({entry.path, o.bytes, RiskLevel::safe, entry.identity});
  }
  if (!retry.requests.empty() && services.deletePlan && link->keepGoing()) {
    const PrivilegedExecutor::Summary done = services.deletePlan(retry);
    for (const PrivilegedExecutor::Outcome& d : done.outcomes) {
      const auto hit = retried.find(d.raw);
      if (hit == retried.end()) continue;
      TrashService::Outcome& o = removed.outcomes[static_cast<qsizetype>(hit->second)];
      if (!d.success) {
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
      o.success = true;
      o.kind = OutcomeKind::deleted;
      o.error = 0;
      o.message = QStringLiteral("已由管理员删除");
      o.trashedTo.clear();
      // The administrator removed the entry only: its description goes now.
      if (services.forgetDescription) services.forgetDescription(d.raw);
    }
  }

  TrashService::Summary trash;
  trash.outcomes = moved.outcomes + removed.outcomes;
  link->post([trash](CleanRun& run) { run.m_host.setTrashSummary(trash); });

  PrivilegedExecutor::Summary privileged;
  bool cancelled = false;
  for (const auto& [ruleId, paths] : selection.ruleGroups) {
    if (!link->keepGoing()) break;
    const ExecutionPlan plan = services.ruleExecutionPlan(ruleId, paths);
    PrivilegedExecutor::Summary group;
    if (services.deletePlan) {
      group = services.deletePlan(plan);
    } else {
      for (const ExecutionRequest& r : plan.requests) {
        group.outcomes.append({QString::fromStdString(r.path), r.bytes, false, QStringLiteral("执行未返回结果"), r.path});
      }
    }
    privileged.outcomes += group.outcomes;
    const qint64 handled = trash.outcomes.size() + privileged.outcomes.size();
    link->post([generation, handled](CleanRun& run) { run.applyDone(generation, handled); });
    if (group.cancelled) {
      cancelled = true;
      break;
    }
  }
  privileged.cancelled = cancelled;
  link->post([generation, trash, privileged, cancelled](CleanRun& run) {
    run.finish(generation, trash, privileged, cancelled);
  });
}

void CleanRun::applyDone(quint64 generation, qint64 done) {
  if (generation != m_generation || done < m_host.cleanDoneCount()) return;
  m_host.setCleanDoneCount(done);
  m_host.setCleanItemProgress(0, 0);
  const qint64 total = m_host.cleanTotalCount();
  m_host.setCleanProgress(total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
}

void CleanRun::applyWithin(quint64 generation, qint64 done, qint64 removed, qint64 entries) {
  // A count of an entry already finished (its done count posted) changes nothing.
  if (generation != m_generation || done != m_host.cleanDoneCount() || entries < 1) return;
  const double part = std::min(1.0, static_cast<double>(removed) / static_cast<double>(entries));
  m_host.setCleanItemProgress(std::min(removed, entries), entries);
  const qint64 total = m_host.cleanTotalCount();
  if (total >= 1) m_host.setCleanProgress((static_cast<double>(done) + part) / static_cast<double>(total));
}

void CleanRun::finish(quint64 generation, const TrashService::Summary& trash,
                      const PrivilegedExecutor::Summary& privileged, bool cancelled) {
  if (generation != m_generation) return;
  m_host.setPrivilegedSummary(privileged);
  if (cancelled || !trash.outcomes.isEmpty() || !privileged.outcomes.isEmpty()) {
    const quint64 freed = trash.freedBytes() + privileged.freedBytes();
    m_host.addLifetimeCleanedBytes(freed);
    m_host.setPhase(CleanRunPhase::done);
    // Only what was really cleaned is counted in the notification.
    if (m_services.notify) m_services.notify(freed, trash.trashed() + privileged.deleted());
  } else {
    m_host.setPhase(CleanRunPhase::results);
    m_host.setCleanNotice(L10n::t(QString::fromUtf8(kNothingDeleted)));
  }
  m_host.setIsCleaning(false);
  emit finished();
}
