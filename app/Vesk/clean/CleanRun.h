// CleanRun: carries out a confirmed clean selection.
//
// The selection splits into three kinds of work, done one after another on
// one worker thread: ordinary items become an engine execution plan whose
// requests are re-checked and moved to the Trash; entries of the Trash are
// deleted for good (those refused for permission retried once with
// administrator rights); paths of system clean rules are planned per rule
// and deleted by the privileged executor, rule by rule, stopping at a
// cancelled password prompt.
//
// The run owns its progress: the worker posts counts to the GUI thread in
// order, and the run alone assigns them to the state, never lowering the done
// count of the current run. Every blocking call (engine, file system, the
// administrator prompt) happens on the worker, never on the GUI thread.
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

#include "EngineRecords.h"
#include "PrivilegedExecutor.h"
#include "clean/TrashService.h"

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
  // `Category` has `id`, `items` (ScanItem) and `selectedPaths` (QSet).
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
    std::function<TrashService::Summary(const ExecutionPlan&, const std::function<void(int, int)>&)> trash;
    std::function<TrashService::Outcome(const ScanItem&)> removeForGood;
    // The privileged executor: one administrator script, and the deletion
    // of a rule plan.
    std::function<std::pair<bool, QString>(const QString& script)> runScript;
    std::function<PrivilegedExecutor::Summary(const ExecutionPlan&)> deletePlan;
    std::function<void(quint64 bytes, int count)> notify;
    // Folders (ending in "/") whose failed entries may be retried as
    // administrator: the user's Trash and the cloud-drive Trash.
    std::vector<std::string> trashRoots;
  };
  // Engine, Trash service, notifier and the Trash roots of this user; the
  // privileged executor's two calls are left for the caller to fill.
  static Services standardServices();

  CleanRun(CleanRunHost& host, Services services, QObject* parent = nullptr);
  ~CleanRun() override;

  // Starts a run of `selection` unless one is running (then nothing
  // changes). Returns at once; `finished` is emitted at the end.
  void start(CleanSelection selection);

  // The administrator retry script for Trash entries that the user could not
  // delete: each one removed relative to its parent folder, entered with
  // `cd -P` and only when it still resolves to the folder resolved when the
  // script was made, so a link swapped into the path since cannot redirect
  // a deletion made as root. A refused or failed path is named on standard
  // error (which makes the executor report the script as failed).
  static QString retryScript(const std::vector<std::string>& paths);

 signals:
  void finished();

 private:
  struct Link;
  struct Work;
  static void work(std::shared_ptr<Link> link, quint64 generation, Services services, CleanSelection selection);
  // Assigns a posted done count of run `generation`: a count of an older
  // run, or one below what is already shown, changes nothing.
  void applyDone(quint64 generation, qint64 done);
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
      const QString path = QString::fromStdString(item.path);
      if (!category.selectedPaths.contains(path)) continue;
      if (category.id == QLatin1String("trash")) {
        s.trashEntries.push_back(item);
      } else if (const auto rule = systemRuleByPath.constFind(path); rule != systemRuleByPath.constEnd()) {
        s.ruleGroups[rule->toStdString()].push_back(item.path);
      } else {
        s.engineItems.push_back(item);
      }
    }
  }
  return s;
}

#endif  // VESK_APP_CLEAN_CLEANRUN_H_
