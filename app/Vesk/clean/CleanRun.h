// CleanRun: carries out a confirmed clean selection.
//
// The selection splits into three kinds of work, done one after another on
// the serial "clean.run" lane: ordinary items become an engine execution plan whose
// requests are re-checked and moved to the Trash; entries of the Trash are
// deleted for good (those refused for permission retried once by the
// privileged executor, which deletes under the folder it checked); paths of system clean rules are planned per rule
// and deleted by the privileged executor, rule by rule, stopping at a
// cancelled password prompt.
//
// The run owns its progress (AppState.clean.run): the worker posts counts
// to the GUI thread in order, and the run alone assigns them, never lowering
// the done count of the current run. A Trash folder of many files moves the progress
// as its files go, not only once it is gone. Every blocking call (engine, file system, the
// administrator prompt) happens on the worker, never on the GUI thread. A run
// destroyed, or an application going, stops the worker after the item under
// way; nothing is posted to a destroyed run.
//
// Its properties announce in two groups: `progressChanged` (whether a run
// is going and how far it is) and `reportChanged` (what the last run did,
// and its notice). The services come in CleanRun::Services, so tests hand
// in fakes.
#ifndef VESK_APP_CLEAN_CLEANRUN_H_
#define VESK_APP_CLEAN_CLEANRUN_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"
#include "services/Lane.h"
#include "services/Outcome.h"
#include "services/PrivilegedExecutor.h"
#include "services/TrashService.h"

// One side of a run's outcomes (the Trash's, or the administrator's), in the
// order handled. What succeeded is read from each outcome's kind.
// No equality: every assignment is news.
struct CleanOutcomes {
  QList<Outcome> outcomes;
  bool cancelled = false;  // the administrator prompt was dismissed

  int succeeded() const;
  int failed() const { return static_cast<int>(outcomes.size()) - succeeded(); }
  quint64 freedBytes() const;
  // The bytes of the succeeded outcomes of `kind`.
  quint64 bytesOf(OutcomeKind kind) const;

  // The services' records as outcomes: where a Trash move went becomes the
  // destination.
  static Outcome of(const TrashService::Outcome& o);
  static Outcome of(const PrivilegedExecutor::Outcome& o);
  static CleanOutcomes of(const TrashService::Summary& summary);
  static CleanOutcomes of(const PrivilegedExecutor::Summary& summary);
};

// The selected work of one run, in selection order.
struct CleanSelection {
  std::vector<ScanItem> engineItems;
  std::vector<ScanItem> trashEntries;
  std::map<std::string, std::vector<std::string>> ruleGroups;  // rule id → paths; ordered by id
  int rulePathCount() const;
  bool empty() const { return engineItems.empty() && trashEntries.empty() && ruleGroups.empty(); }

  // Walks the categories in order and each one's items in order, taking the
  // selected ones: the "trash" category's to the Trash entries, paths of a
  // system rule to that rule's group, the rest to the engine items.
  // `Category` has `id`, `items` (ScanItem) and `selectedPaths` (a QSet of
  // raw path bytes).
  template <class Categories>
  static CleanSelection split(const Categories& categories, const QHash<QString, QString>& systemRuleByPath);
};

class LifetimeCounters;

class CleanRun : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean.run")
  Q_PROPERTY(bool isCleaning READ isCleaning NOTIFY progressChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(qint64 doneCount READ doneCount NOTIFY progressChanged)
  Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY progressChanged)
  // The Trash entry under way: its files and folders removed so far, of how
  // many (both 0 between entries).
  Q_PROPERTY(qint64 itemRemoved READ itemRemoved NOTIFY progressChanged)
  Q_PROPERTY(qint64 itemEntries READ itemEntries NOTIFY progressChanged)

 public:
  struct Services {
    // The root's counters: the freed bytes of each run are added (and
    // stored under "vesk.lifetimeCleanedBytes").
    LifetimeCounters* lifetime = nullptr;
    // The engine's execution plan with caution items included.
    std::function<ExecutionPlan(const Plan&)> executionPlan;
    std::function<ExecutionPlan(const std::string& ruleId, const std::vector<std::string>& paths)> ruleExecutionPlan;
    // Moves the plan's requests in order, reporting progress, and stops
    // before a request when keepGoing() says no.
    std::function<TrashService::Summary(const ExecutionPlan&, const std::function<void(int, int)>& progress,
                                        const std::function<bool()>& keepGoing)>
        trash;
    // Deletes a Trash entry for good, telling `progress` how many of its
    // files and folders are gone so far.
    std::function<TrashService::Outcome(const ScanItem&, const std::function<void(uint64_t)>& progress)>
        removeForGood;
    // The privileged executor's deletion of a plan (one prompt): the rule
    // plans, and the retry of Trash entries the user could not remove.
    std::function<PrivilegedExecutor::Summary(const ExecutionPlan&)> deletePlan;
    // Removes a Trash entry's description once the entry is gone (after the
    // administrator removed it); given the entry's raw path.
    std::function<bool(const std::string& entryPath)> forgetDescription;
    std::function<void(quint64 bytes, int count)> notify;
    // Folders (ending in "/") whose failed entries may be retried as
    // administrator: the user's Trash and the cloud-drive Trash.
    std::vector<std::string> trashRoots;
  };
  explicit CleanRun(Services services, QObject* parent = nullptr);
  ~CleanRun() override;

  // Starts a run of `selection` unless one is running (then nothing
  // changes). Returns at once; `finished` is emitted at the end.
  void start(CleanSelection selection);

  // How far the run is; one value, announced as a whole.
  struct Progress {
    bool cleaning = false;
    double fraction = 0;  // of the total count, the entry under way's share included
    qint64 done = 0;
    qint64 total = 0;
    qint64 itemRemoved = 0;
    qint64 itemEntries = 0;
    bool operator==(const Progress&) const = default;
  };
  bool isCleaning() const { return m_progress.cleaning; }
  double progress() const { return m_progress.fraction; }
  qint64 doneCount() const { return m_progress.done; }
  qint64 totalCount() const { return m_progress.total; }
  qint64 itemRemoved() const { return m_progress.itemRemoved; }
  qint64 itemEntries() const { return m_progress.itemEntries; }

  // What the last run did: the Trash's outcomes (set as its Trash part
  // ends) and the administrator's (set at its end; cleared as a run starts).
  const std::optional<CleanOutcomes>& trashSummary() const { return m_trash; }
  const std::optional<CleanOutcomes>& privilegedSummary() const { return m_privileged; }
  // Set both as a whole (a finished run's report shown again, a test).
  void setReport(const std::optional<CleanOutcomes>& trash, const std::optional<CleanOutcomes>& privileged);
  // Why the last run did nothing, for the page; cleared by the page.
  const std::optional<QString>& notice() const { return m_notice; }
  void setNotice(const std::optional<QString>& notice);
  // Whether the last run handled any path (or was stopped at a dismissed
  // administrator prompt): its page then shows what it did, else the
  // results again with the notice.
  bool handledAny() const { return m_handledAny; }

  // The last run's figures.
  int reportTrashed() const;
  int reportFailed() const;
  quint64 reportFreedBytes() const;
  // Of its bytes, those that went to the Trash (still on the disk) and those
  // deleted for good (what the disk got back).
  quint64 reportMovedBytes() const;
  quint64 reportDeletedBytes() const;

 signals:
  void progressChanged();
  void reportChanged();
  void finished();

 private:
  // What the worker needs of its run: where to post (the run, reached only
  // in posted calls), which run it is, and whether its run is gone.
  struct Worker {
    Delivery delivery;
    CleanRun* run;
    quint64 generation;
    std::shared_ptr<std::atomic<bool>> abandoned;
  };
  struct Result {
    CleanOutcomes trash;
    CleanOutcomes privileged;
  };
  static Result work(const Worker& worker, const Services& services, CleanSelection selection);
  // Assigns a posted done count of run `generation`: a count of an older
  // run, or one below what is already shown, changes nothing.
  void applyDone(quint64 generation, qint64 done);
  // The entry after the `done` ones has `removed` of its `entries` gone.
  void applyWithin(quint64 generation, qint64 done, qint64 removed, qint64 entries);
  void finish(quint64 generation, const CleanOutcomes& trash, const CleanOutcomes& privileged);

  void setProgress(const Progress& progress);
  void changeProgress(const std::function<void(Progress&)>& change);

  Services m_services;
  Progress m_progress;
  std::optional<CleanOutcomes> m_trash;
  std::optional<CleanOutcomes> m_privileged;
  std::optional<QString> m_notice;
  bool m_handledAny = false;
  quint64 m_generation = 0;
  std::shared_ptr<std::atomic<bool>> m_abandoned = std::make_shared<std::atomic<bool>>(false);
};

template <class Categories>
CleanSelection CleanSelection::split(const Categories& categories, const QHash<QString, QString>& systemRuleByPath) {
  CleanSelection s;
  for (const auto& category : categories) {
    if (category.selectedPaths.isEmpty()) continue;
    for (const ScanItem& item : category.items) {
      if (!category.selectedPaths.contains(QByteArray::fromStdString(item.path))) continue;
      if (category.id == QLatin1String("trash")) {
        s.trashEntries.push_back(item);
      } else if (const auto rule = systemRuleByPath.constFind(QString::fromStdString(item.path));
                 rule != systemRuleByPath.constEnd()) {
        s.ruleGroups[rule->toStdString()].push_back(item.path);
      } else {
        s.engineItems.push_back(item);
      }
    }
  }
  return s;
}

#endif  // VESK_APP_CLEAN_CLEANRUN_H_
