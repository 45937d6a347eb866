// CleanState (AppState.clean): the clean page's scan, its results, the
// never-clean rules and the clean run, with the values derived from them.
// The scan and run flows that change it come with the clean feature.
//
// Announcements follow StateProperty.h. Construction reads the never-clean
// rules from the settings and announces nothing. Main thread only.
#ifndef VESK_APP_CLEAN_CLEANSTATE_H_
#define VESK_APP_CLEAN_CLEANSTATE_H_

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>
#include <optional>

#include "CleanExclusions.h"
#include "EngineRecords.h"
#include "PrivilegedExecutor.h"
#include "StateProperty.h"
#include "TrashService.h"

#include "clean/CleanCategoryModel.h"
#include "clean/CleanItemModel.h"

class LifetimeCounters;

class CleanState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.clean")

 public:
  enum class ScanPhase { idle, scanning, results, cleaning, done };
  Q_ENUM(ScanPhase)

  // One group of clean results, identified by `id`.
  struct CleanCategory {
    QString id;
    QString title;
    QString subtitle;
    QString symbol;
    QColor tint;
    QList<ScanItem> items;
    QSet<QString> selectedPaths;
    std::optional<QString> note;
    bool displayOnly = false;  // shown for information; skipped by the totals

    // Bytes of the items whose path is selected, an item listed twice twice.
    quint64 selectedBytes() const;
    // true: every item that is not dangerous; false: nothing. Replaces the selection.
    void selectAll(bool on);
    // Only the safe items. Replaces the selection.
    void selectSafe();
  };

  // A running application that holds caches among the results.
  struct CacheHolder {
    qint32 pid = 0;
    QString name;
    std::optional<QString> bundleId;
  };

  // A running task's cancel flag; the clean scan sets it to stop the task.
  using TaskHandle = std::shared_ptr<std::atomic<bool>>;
  using RuleByPath = QHash<QString, QString>;  // result path -> system rule id

  // The counters are the root's; the clean run adds its freed bytes to them.
  explicit CleanState(LifetimeCounters& lifetime, QObject* parent = nullptr);
  ~CleanState() override;

  LifetimeCounters& lifetime() const { return m_lifetime; }

  // Scan and results.
  VESK_ON_CHANGE_PROPERTY(ScanPhase, phase, Phase, ScanPhase::idle)
  VESK_ON_CHANGE_PROPERTY(quint64, scanBytes, ScanBytes)
  VESK_ON_CHANGE_PROPERTY(qint64, scannedItemCount, ScannedItemCount)
  VESK_ON_CHANGE_PROPERTY(QString, livePath, LivePath)
  VESK_ON_CHANGE_PROPERTY(QStringList, livePathHistory, LivePathHistory)
  VESK_ALWAYS(QList<CleanCategory>, categories, Categories)
  VESK_ON_CHANGE(std::optional<QString>, expandedCategory, ExpandedCategory)
  VESK_ON_CHANGE(std::optional<QString>, cleanFocusPath, CleanFocusPath)
  VESK_ON_CHANGE(CleanExclusions, exclusions, Exclusions)
  VESK_ON_CHANGE_PROPERTY(qint64, excludedItemCount, ExcludedItemCount)
  VESK_ALWAYS(QList<CacheHolder>, cacheHolders, CacheHolders)
  VESK_ALWAYS(SystemScan, systemScan, SystemScan, SystemScan::empty())
  VESK_ON_CHANGE_PROPERTY(bool, systemScanElevated, SystemScanElevated)
  VESK_ON_CHANGE(std::optional<QString>, systemScanError, SystemScanError)
  VESK_ON_CHANGE(RuleByPath, systemRuleByPath, SystemRuleByPath)
  VESK_ON_CHANGE_PROPERTY(QStringList, snapshotNames, SnapshotNames)
  VESK_ON_CHANGE(std::optional<QString>, trashIssue, TrashIssue)
  VESK_ON_CHANGE_PROPERTY(qint64, unreadableCount, UnreadableCount)

  // The clean run.
  VESK_ON_CHANGE_PROPERTY(bool, isCleaning, IsCleaning)
  VESK_ON_CHANGE_PROPERTY(double, cleanProgress, CleanProgress)
  VESK_ON_CHANGE_PROPERTY(qint64, cleanDoneCount, CleanDoneCount)
  VESK_ON_CHANGE_PROPERTY(qint64, cleanTotalCount, CleanTotalCount)
  VESK_ALWAYS(std::optional<TrashService::Summary>, trashSummary, TrashSummary)
  VESK_ALWAYS(std::optional<PrivilegedExecutor::Summary>, privilegedSummary, PrivilegedSummary)
  VESK_ON_CHANGE(std::optional<QString>, cleanNotice, CleanNotice)

  Q_PROPERTY(quint64 selectedBytes READ selectedBytes NOTIFY categoriesChanged)
  Q_PROPERTY(qint64 selectedCount READ selectedCount NOTIFY categoriesChanged)
  Q_PROPERTY(quint64 totalBytes READ totalBytes NOTIFY categoriesChanged)
  Q_PROPERTY(int activeCategoryCount READ activeCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(int selectedCategoryCount READ selectedCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(QStringList topAppNames READ topAppNames NOTIFY categoriesChanged)
  Q_PROPERTY(CleanCategoryModel* categoryModel READ categoryModel CONSTANT)
  Q_PROPERTY(CleanItemModel* itemModel READ itemModel CONSTANT)

 public:
  // Not observed: the scan's own business.
  const TaskHandle& liveTask() const { return m_liveTask; }
  void setLiveTask(TaskHandle task) { m_liveTask = std::move(task); }

  // Derived values, computed afresh on every read.
  int selectedSystemCount() const;
  int reportTrashed() const;
  int reportFailed() const;
  quint64 reportFreedBytes() const;
  quint64 selectedBytes() const;
  qint64 selectedCount() const;
  quint64 totalBytes() const;
  int activeCategoryCount() const;
  int selectedCategoryCount() const;
  QStringList topAppNames() const;

  // The categories, in order.
  CleanCategoryModel* categoryModel() const { return m_categoryModel; }
  // The items of the expanded category (none when no category is expanded).
  CleanItemModel* itemModel() const { return m_itemModel; }

  // The expanded category, or null.
  const CleanCategory* expanded() const;

 private:
  LifetimeCounters& m_lifetime;
  TaskHandle m_liveTask;
  CleanCategoryModel* m_categoryModel = nullptr;  // owned (child)
  CleanItemModel* m_itemModel = nullptr;          // owned (child)
};

#endif  // VESK_APP_CLEAN_CLEANSTATE_H_
