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
// The run owns its progress: the worker posts counts to the GUI thread in
// order, and the run alone assigns them to the state, never lowering the done
// count of the current run. A Trash folder of many files moves the progress
// as its files go, not only once it is gone. Every blocking call (engine, file system, the
// administrator prompt) happens on the worker, never on the GUI thread. A run
// destroyed, or an application going, stops the worker after the item under
// way; nothing is posted to a destroyed run.
//
// The state is reached through CleanRunHost (GUI thread only); the services
// through CleanRun::Services, so tests hand in fakes.
#ifndef VESK_APP_CLEAN_CLEANRUN_H_
#define VESK_APP_CLEAN_CLEANRUN_H_

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/EngineRecords.h"
#include "services/PrivilegedExecutor.h"
#include "services/TrashService.h"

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

enum class CleanRunPhase { cleaning, done, results };

// What the run reads and writes of the application state; GUI thread only.
// Setters announce only a change, as the state's own setters do.
class CleanRunHost {
 public:
  virtual ~CleanRunHost() = default;
  virtual bool isCleaning() const = 0;
  virtual void setIsCleaning(bool value) = 0;
  virtual void setPhase(CleanRunPhase phase) = 0;
  virtual void setCleanProgress(double value) = 0;
  // The entry under way: how many of its files and folders are removed so
  // far, of how many (0 and 0 between entries).
  virtual void setCleanItemProgress(qint64 removed, qint64 entries) {
    (void)removed;
    (void)entries;
  }
  virtual qint64 cleanDoneCount() const = 0;
  virtual void setCleanDoneCount(qint64 value) = 0;
  virtual qint64 cleanTotalCount() const = 0;
  virtual void setCleanTotalCount(qint64 value) = 0;
  virtual void setTrashSummary(const TrashService::Summary& value) = 0;
  virtual void setPrivilegedSummary(const std::optional<PrivilegedExecutor::Summary>& value) = 0;
  virtual void setCleanNotice(const QString& value) = 0;
  // Raises the lifetime counter and stores the new total under
  // "vesk.lifetimeCleanedBytes".
  virtual void addLifetimeCleanedBytes(quint64 bytes) = 0;
};

class CleanRun : public QObject {
  Q_OBJECT

 public:
  struct Services {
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
  // Engine, Trash service, privileged executor, notifier and the Trash
  // roots of this user.
  static Services standardServices();

  CleanRun(CleanRunHost& host, Services services, QObject* parent = nullptr);
  ~CleanRun() override;

  // Starts a run of `selection` unless one is running (then nothing
  // changes). Returns at once; `finished` is emitted at the end.
  void start(CleanSelection selection);


 signals:
  void finished();

 private:
  struct Link;
  struct Work;
  static void work(std::shared_ptr<Link> link, quint64 generation, Services services, CleanSelection selection);
  // Assigns a posted done count of run `generation`: a count of an older
  // run, or one below what is already shown, changes nothing.
  void applyDone(quint64 generation, qint64 done);
  // The entry after the `done` ones has `removed` of its `entries` gone.
  void applyWithin(quint64 generation, qint64 done, qint64 removed, qint64 entries);
  void finish(quint64 generation, const TrashService::Summary& trash, const PrivilegedExecutor::Summary& privileged,
              bool cancelled);

  CleanRunHost& m_host;
  Services m_services;
  quint64 m_generation = 0;
  std::shared_ptr<Link> m_link;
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
