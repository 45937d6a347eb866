// AppState: the one observable state of the interface: navigation and
// sheets, the clean page, the software page, the optimize tasks, the disk
// analyzer, the monitor, the lifetime counters and the interface language.
// The flows that change it are added by the features that own them.
//
// Announcements (the xChanged signal of property x):
//  - values with equality announce an assignment only when the new value
//    differs from the stored one;
//  - values without equality (summaries, reports, task lists, categories)
//    announce every assignment;
//  - an in-place change through modifyX() always announces;
//  - `language` additionally writes `vesk.language` on every assignment.
//
// Construction reads the environment (VESK_START_TAB) and the settings, and
// announces nothing. Main thread only.
#ifndef VESK_APP_APPSTATE_H_
#define VESK_APP_APPSTATE_H_

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "AITools.h"
#include "CleanExclusions.h"
#include "DiskNode.h"
#include "EngineRecords.h"
#include "software/InstalledApp.h"
#include "L10n.h"
#include "OptimizeTask.h"
#include "PrivilegedExecutor.h"
#include "SystemMonitor.h"
#include "Theme.h"
#include "TrashService.h"

namespace vesk::platform {
class Workspace;
class Places;
}  // namespace vesk::platform

class QQmlEngine;
class QJSEngine;

class AppState : public QObject {
  Q_OBJECT

 public:
  enum class ScanPhase { idle, scanning, results, cleaning, done };
  Q_ENUM(ScanPhase)
  enum class SoftwareSubTab { uninstall, update, startup };
  Q_ENUM(SoftwareSubTab)
  enum class AppSortColumn { name, size, lastUsed, installDate };
  Q_ENUM(AppSortColumn)
  enum class AnalyzeSubTab { directory, largest };
  Q_ENUM(AnalyzeSubTab)

  // Raw values are the Chinese labels; an unknown text gives nothing.
  static QString rawValue(SoftwareSubTab v);
  static QString rawValue(AppSortColumn v);
  static QString rawValue(AnalyzeSubTab v);
  static std::optional<SoftwareSubTab> softwareSubTabFromRawValue(const QString& raw);
  static std::optional<AppSortColumn> appSortColumnFromRawValue(const QString& raw);
  static std::optional<AnalyzeSubTab> analyzeSubTabFromRawValue(const QString& raw);
  static constexpr std::array<SoftwareSubTab, 3> allSoftwareSubTabs{
      SoftwareSubTab::uninstall, SoftwareSubTab::update, SoftwareSubTab::startup};
  static constexpr std::array<AppSortColumn, 4> allAppSortColumns{
      AppSortColumn::name, AppSortColumn::size, AppSortColumn::lastUsed, AppSortColumn::installDate};
  static constexpr std::array<AnalyzeSubTab, 2> allAnalyzeSubTabs{AnalyzeSubTab::directory,
                                                                  AnalyzeSubTab::largest};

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

  struct UninstallOutcome {
    QUuid id;
    QString appName;
    QString bundleId;
    QString path;
    bool success = false;
    QString message;
    quint64 appBytes = 0;
    int residueCount = 0;
    quint64 residueBytes = 0;
    int preservedCount = 0;  // the only field that changes after creation
  };

  // Installed cask tokens, and application file name -> cask token.
  using BrewEnv = std::pair<QSet<QString>, QHash<QString, QString>>;
  // A running task's cancel flag; the clean scan sets it to stop the task.
  using TaskHandle = std::shared_ptr<std::atomic<bool>>;

  Q_PROPERTY(QString tab READ tabName WRITE setTabName NOTIFY tabChanged)
  Q_PROPERTY(QString language READ languageName WRITE setLanguageName NOTIFY languageChanged)
  Q_PROPERTY(SystemMonitor* monitor READ monitor CONSTANT)
  Q_PROPERTY(quint64 selectedBytes READ selectedBytes NOTIFY categoriesChanged)
  Q_PROPERTY(qint64 selectedCount READ selectedCount NOTIFY categoriesChanged)
  Q_PROPERTY(quint64 totalBytes READ totalBytes NOTIFY categoriesChanged)
  Q_PROPERTY(int activeCategoryCount READ activeCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(int selectedCategoryCount READ selectedCategoryCount NOTIFY categoriesChanged)
  Q_PROPERTY(QStringList topAppNames READ topAppNames NOTIFY categoriesChanged)
  Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
  Q_PROPERTY(bool showAITools READ showAITools WRITE setShowAITools NOTIFY showAIToolsChanged)
  Q_PROPERTY(bool showExclusions READ showExclusions WRITE setShowExclusions NOTIFY showExclusionsChanged)
  Q_PROPERTY(bool showSafetyLab READ showSafetyLab WRITE setShowSafetyLab NOTIFY showSafetyLabChanged)
  Q_PROPERTY(ScanPhase phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(quint64 scanBytes READ scanBytes WRITE setScanBytes NOTIFY scanBytesChanged)
  Q_PROPERTY(qint64 scannedItemCount READ scannedItemCount WRITE setScannedItemCount NOTIFY scannedItemCountChanged)
  Q_PROPERTY(QString livePath READ livePath WRITE setLivePath NOTIFY livePathChanged)
  Q_PROPERTY(QStringList livePathHistory READ livePathHistory WRITE setLivePathHistory NOTIFY livePathHistoryChanged)
  Q_PROPERTY(qint64 excludedItemCount READ excludedItemCount WRITE setExcludedItemCount NOTIFY excludedItemCountChanged)
  Q_PROPERTY(bool systemScanElevated READ systemScanElevated WRITE setSystemScanElevated NOTIFY systemScanElevatedChanged)
  Q_PROPERTY(QStringList snapshotNames READ snapshotNames WRITE setSnapshotNames NOTIFY snapshotNamesChanged)
  Q_PROPERTY(qint64 unreadableCount READ unreadableCount WRITE setUnreadableCount NOTIFY unreadableCountChanged)
  Q_PROPERTY(bool isCleaning READ isCleaning WRITE setIsCleaning NOTIFY isCleaningChanged)
  Q_PROPERTY(double cleanProgress READ cleanProgress WRITE setCleanProgress NOTIFY cleanProgressChanged)
  Q_PROPERTY(qint64 cleanDoneCount READ cleanDoneCount WRITE setCleanDoneCount NOTIFY cleanDoneCountChanged)
  Q_PROPERTY(qint64 cleanTotalCount READ cleanTotalCount WRITE setCleanTotalCount NOTIFY cleanTotalCountChanged)
  Q_PROPERTY(bool isLoadingApps READ isLoadingApps WRITE setIsLoadingApps NOTIFY isLoadingAppsChanged)
  Q_PROPERTY(bool isScanningApp READ isScanningApp WRITE setIsScanningApp NOTIFY isScanningAppChanged)
  Q_PROPERTY(QString appSearch READ appSearch WRITE setAppSearch NOTIFY appSearchChanged)
  Q_PROPERTY(SoftwareSubTab softwareSubTab READ softwareSubTab WRITE setSoftwareSubTab NOTIFY softwareSubTabChanged)
  Q_PROPERTY(AppSortColumn sortColumn READ sortColumn WRITE setSortColumn NOTIFY sortColumnChanged)
  Q_PROPERTY(bool sortAscending READ sortAscending WRITE setSortAscending NOTIFY sortAscendingChanged)
  Q_PROPERTY(bool isUninstalling READ isUninstalling WRITE setIsUninstalling NOTIFY isUninstallingChanged)
  Q_PROPERTY(double uninstallProgress READ uninstallProgress WRITE setUninstallProgress NOTIFY uninstallProgressChanged)
  Q_PROPERTY(QString uninstallStatus READ uninstallStatus WRITE setUninstallStatus NOTIFY uninstallStatusChanged)
  Q_PROPERTY(bool isCheckingAppUpdates READ isCheckingAppUpdates WRITE setIsCheckingAppUpdates NOTIFY isCheckingAppUpdatesChanged)
  Q_PROPERTY(qint64 updatableAppCount READ updatableAppCount WRITE setUpdatableAppCount NOTIFY updatableAppCountChanged)
  Q_PROPERTY(bool isOptimizing READ isOptimizing WRITE setIsOptimizing NOTIFY isOptimizingChanged)
  Q_PROPERTY(qint64 optimizeDoneCount READ optimizeDoneCount WRITE setOptimizeDoneCount NOTIFY optimizeDoneCountChanged)
  Q_PROPERTY(qint64 optimizeTotalCount READ optimizeTotalCount WRITE setOptimizeTotalCount NOTIFY optimizeTotalCountChanged)
  Q_PROPERTY(quint64 analyzeVolumeUsed READ analyzeVolumeUsed WRITE setAnalyzeVolumeUsed NOTIFY analyzeVolumeUsedChanged)
  Q_PROPERTY(quint64 analyzeVolumeTotal READ analyzeVolumeTotal WRITE setAnalyzeVolumeTotal NOTIFY analyzeVolumeTotalChanged)
  Q_PROPERTY(qint64 analysisGeneration READ analysisGeneration WRITE setAnalysisGeneration NOTIFY analysisGenerationChanged)
  Q_PROPERTY(qint64 analysisPending READ analysisPending WRITE setAnalysisPending NOTIFY analysisPendingChanged)
  Q_PROPERTY(bool isAnalyzing READ isAnalyzing WRITE setIsAnalyzing NOTIFY isAnalyzingChanged)
  Q_PROPERTY(AnalyzeSubTab analyzeSubTab READ analyzeSubTab WRITE setAnalyzeSubTab NOTIFY analyzeSubTabChanged)
  Q_PROPERTY(quint64 lifetimeCleanedBytes READ lifetimeCleanedBytes WRITE setLifetimeCleanedBytes NOTIFY lifetimeCleanedBytesChanged)
  Q_PROPERTY(qint64 lifetimeUninstalled READ lifetimeUninstalled WRITE setLifetimeUninstalled NOTIFY lifetimeUninstalledChanged)
  Q_PROPERTY(qint64 lifetimeOptimized READ lifetimeOptimized WRITE setLifetimeOptimized NOTIFY lifetimeOptimizedChanged)
  Q_PROPERTY(QString probePath READ probePath WRITE setProbePath NOTIFY probePathChanged)

 public:
  // Reads the start tab, the stored language, the lifetime counters and the
  // exclusions from the process environment and the settings (QSettings()).
  explicit AppState(QObject* parent = nullptr);
  ~AppState() override;

  // The instance QML's `AppState` singleton answers with; the scene builder
  // (or a test) sets it before loading QML. Not owned.
  static void setShared(AppState* state);
  static AppState* shared();
  static AppState* create(QQmlEngine*, QJSEngine*);

  // Start tab: VESK_START_TAB if it is a tab's raw value, else the setting
  // `vesk.startTab` if it is one, else clean.
  static RizovaRizer::Tab startTab();

  RizovaRizer::Tab tab() const { return m_tab; }
  void setTab(RizovaRizer::Tab tab);
  QString tabName() const;
  void setTabName(const QString& raw);  // unknown names are ignored

  L10n::Language language() const { return m_language; }
  // Writes `vesk.language` every time; announces only a change.
  void setLanguage(L10n::Language language);
  QString languageName() const;
  void setLanguageName(const QString& raw);  // unknown names are ignored

  SystemMonitor* monitor() const { return m_monitor; }

  const TaskHandle& liveTask() const { return m_liveTask; }
  void setLiveTask(TaskHandle task) { m_liveTask = std::move(task); }

  bool showSettings() const { return m_showSettings; }
  void setShowSettings(bool value);
  template <class F>
  void modifyShowSettings(F&& change) {
    change(m_showSettings);
    emit showSettingsChanged();
  }

  bool showAITools() const { return m_showAITools; }
  void setShowAITools(bool value);
  template <class F>
  void modifyShowAITools(F&& change) {
    change(m_showAITools);
    emit showAIToolsChanged();
  }

  bool showExclusions() const { return m_showExclusions; }
  void setShowExclusions(bool value);
  template <class F>
  void modifyShowExclusions(F&& change) {
    change(m_showExclusions);
    emit showExclusionsChanged();
  }

  bool showSafetyLab() const { return m_showSafetyLab; }
  void setShowSafetyLab(bool value);
  template <class F>
  void modifyShowSafetyLab(F&& change) {
    change(m_showSafetyLab);
    emit showSafetyLabChanged();
  }

  ScanPhase phase() const { return m_phase; }
  void setPhase(ScanPhase value);
  template <class F>
  void modifyPhase(F&& change) {
    change(m_phase);
    emit phaseChanged();
  }

  quint64 scanBytes() const { return m_scanBytes; }
  void setScanBytes(quint64 value);
  template <class F>
  void modifyScanBytes(F&& change) {
    change(m_scanBytes);
    emit scanBytesChanged();
  }

  qint64 scannedItemCount() const { return m_scannedItemCount; }
  void setScannedItemCount(qint64 value);
  template <class F>
  void modifyScannedItemCount(F&& change) {
    change(m_scannedItemCount);
    emit scannedItemCountChanged();
  }

  const QString& livePath() const { return m_livePath; }
  void setLivePath(const QString& value);
  template <class F>
  void modifyLivePath(F&& change) {
    change(m_livePath);
    emit livePathChanged();
  }

  const QStringList& livePathHistory() const { return m_livePathHistory; }
  void setLivePathHistory(const QStringList& value);
  template <class F>
  void modifyLivePathHistory(F&& change) {
    change(m_livePathHistory);
    emit livePathHistoryChanged();
  }

  const QList<CleanCategory>& categories() const { return m_categories; }
  void setCategories(const QList<CleanCategory>& value);
  template <class F>
  void modifyCategories(F&& change) {
    change(m_categories);
    emit categoriesChanged();
  }

  const std::optional<QString>& expandedCategory() const { return m_expandedCategory; }
  void setExpandedCategory(const std::optional<QString>& value);
  template <class F>
  void modifyExpandedCategory(F&& change) {
    change(m_expandedCategory);
    emit expandedCategoryChanged();
  }

  const std::optional<QString>& cleanFocusPath() const { return m_cleanFocusPath; }
  void setCleanFocusPath(const std::optional<QString>& value);
  template <class F>
  void modifyCleanFocusPath(F&& change) {
    change(m_cleanFocusPath);
    emit cleanFocusPathChanged();
  }

  const CleanExclusions& exclusions() const { return m_exclusions; }
  void setExclusions(const CleanExclusions& value);
  template <class F>
  void modifyExclusions(F&& change) {
    change(m_exclusions);
    emit exclusionsChanged();
  }

  qint64 excludedItemCount() const { return m_excludedItemCount; }
  void setExcludedItemCount(qint64 value);
  template <class F>
  void modifyExcludedItemCount(F&& change) {
    change(m_excludedItemCount);
    emit excludedItemCountChanged();
  }

  const QList<CacheHolder>& cacheHolders() const { return m_cacheHolders; }
  void setCacheHolders(const QList<CacheHolder>& value);
  template <class F>
  void modifyCacheHolders(F&& change) {
    change(m_cacheHolders);
    emit cacheHoldersChanged();
  }

  const SystemScan& systemScan() const { return m_systemScan; }
  void setSystemScan(const SystemScan& value);
  template <class F>
  void modifySystemScan(F&& change) {
    change(m_systemScan);
    emit systemScanChanged();
  }

  bool systemScanElevated() const { return m_systemScanElevated; }
  void setSystemScanElevated(bool value);
  template <class F>
  void modifySystemScanElevated(F&& change) {
    change(m_systemScanElevated);
    emit systemScanElevatedChanged();
  }

  const std::optional<QString>& systemScanError() const { return m_systemScanError; }
  void setSystemScanError(const std::optional<QString>& value);
  template <class F>
  void modifySystemScanError(F&& change) {
    change(m_systemScanError);
    emit systemScanErrorChanged();
  }

  const QHash<QString, QString>& systemRuleByPath() const { return m_systemRuleByPath; }
  void setSystemRuleByPath(const QHash<QString, QString>& value);
  template <class F>
  void modifySystemRuleByPath(F&& change) {
    change(m_systemRuleByPath);
    emit systemRuleByPathChanged();
  }

  const QStringList& snapshotNames() const { return m_snapshotNames; }
  void setSnapshotNames(const QStringList& value);
  template <class F>
  void modifySnapshotNames(F&& change) {
    change(m_snapshotNames);
    emit snapshotNamesChanged();
  }

  const std::optional<QString>& trashIssue() const { return m_trashIssue; }
  void setTrashIssue(const std::optional<QString>& value);
  template <class F>
  void modifyTrashIssue(F&& change) {
    change(m_trashIssue);
    emit trashIssueChanged();
  }

  qint64 unreadableCount() const { return m_unreadableCount; }
  void setUnreadableCount(qint64 value);
  template <class F>
  void modifyUnreadableCount(F&& change) {
    change(m_unreadableCount);
    emit unreadableCountChanged();
  }

  bool isCleaning() const { return m_isCleaning; }
  void setIsCleaning(bool value);
  template <class F>
  void modifyIsCleaning(F&& change) {
    change(m_isCleaning);
    emit isCleaningChanged();
  }

  double cleanProgress() const { return m_cleanProgress; }
  void setCleanProgress(double value);
  template <class F>
  void modifyCleanProgress(F&& change) {
    change(m_cleanProgress);
    emit cleanProgressChanged();
  }

  qint64 cleanDoneCount() const { return m_cleanDoneCount; }
  void setCleanDoneCount(qint64 value);
  template <class F>
  void modifyCleanDoneCount(F&& change) {
    change(m_cleanDoneCount);
    emit cleanDoneCountChanged();
  }

  qint64 cleanTotalCount() const { return m_cleanTotalCount; }
  void setCleanTotalCount(qint64 value);
  template <class F>
  void modifyCleanTotalCount(F&& change) {
    change(m_cleanTotalCount);
    emit cleanTotalCountChanged();
  }

  const std::optional<TrashService::Summary>& trashSummary() const { return m_trashSummary; }
  void setTrashSummary(const std::optional<TrashService::Summary>& value);
  template <class F>
  void modifyTrashSummary(F&& change) {
    change(m_trashSummary);
    emit trashSummaryChanged();
  }

  const std::optional<PrivilegedExecutor::Summary>& privilegedSummary() const { return m_privilegedSummary; }
  void setPrivilegedSummary(const std::optional<PrivilegedExecutor::Summary>& value);
  template <class F>
  void modifyPrivilegedSummary(F&& change) {
    change(m_privilegedSummary);
    emit privilegedSummaryChanged();
  }

  const std::optional<QString>& cleanNotice() const { return m_cleanNotice; }
  void setCleanNotice(const std::optional<QString>& value);
  template <class F>
  void modifyCleanNotice(F&& change) {
    change(m_cleanNotice);
    emit cleanNoticeChanged();
  }

  const QList<AITools::Report>& aiReports() const { return m_aiReports; }
  void setAiReports(const QList<AITools::Report>& value);
  template <class F>
  void modifyAiReports(F&& change) {
    change(m_aiReports);
    emit aiReportsChanged();
  }

  const QList<InstalledApp>& installedApps() const { return m_installedApps; }
  void setInstalledApps(const QList<InstalledApp>& value);
  template <class F>
  void modifyInstalledApps(F&& change) {
    change(m_installedApps);
    emit installedAppsChanged();
  }

  bool isLoadingApps() const { return m_isLoadingApps; }
  void setIsLoadingApps(bool value);
  template <class F>
  void modifyIsLoadingApps(F&& change) {
    change(m_isLoadingApps);
    emit isLoadingAppsChanged();
  }

  const std::optional<BrewEnv>& brewEnvCache() const { return m_brewEnvCache; }
  void setBrewEnvCache(const std::optional<BrewEnv>& value);
  template <class F>
  void modifyBrewEnvCache(F&& change) {
    change(m_brewEnvCache);
    emit brewEnvCacheChanged();
  }

  const QSet<QString>& appSelection() const { return m_appSelection; }
  void setAppSelection(const QSet<QString>& value);
  template <class F>
  void modifyAppSelection(F&& change) {
    change(m_appSelection);
    emit appSelectionChanged();
  }

  const QHash<QString, Plan>& appScanResults() const { return m_appScanResults; }
  void setAppScanResults(const QHash<QString, Plan>& value);
  template <class F>
  void modifyAppScanResults(F&& change) {
    change(m_appScanResults);
    emit appScanResultsChanged();
  }

  bool isScanningApp() const { return m_isScanningApp; }
  void setIsScanningApp(bool value);
  template <class F>
  void modifyIsScanningApp(F&& change) {
    change(m_isScanningApp);
    emit isScanningAppChanged();
  }

  const QString& appSearch() const { return m_appSearch; }
  void setAppSearch(const QString& value);
  template <class F>
  void modifyAppSearch(F&& change) {
    change(m_appSearch);
    emit appSearchChanged();
  }

  SoftwareSubTab softwareSubTab() const { return m_softwareSubTab; }
  void setSoftwareSubTab(SoftwareSubTab value);
  template <class F>
  void modifySoftwareSubTab(F&& change) {
    change(m_softwareSubTab);
    emit softwareSubTabChanged();
  }

  AppSortColumn sortColumn() const { return m_sortColumn; }
  void setSortColumn(AppSortColumn value);
  template <class F>
  void modifySortColumn(F&& change) {
    change(m_sortColumn);
    emit sortColumnChanged();
  }

  bool sortAscending() const { return m_sortAscending; }
  void setSortAscending(bool value);
  template <class F>
  void modifySortAscending(F&& change) {
    change(m_sortAscending);
    emit sortAscendingChanged();
  }

  const QSet<QString>& browserDeletePersonal() const { return m_browserDeletePersonal; }
  void setBrowserDeletePersonal(const QSet<QString>& value);
  template <class F>
  void modifyBrowserDeletePersonal(F&& change) {
    change(m_browserDeletePersonal);
    emit browserDeletePersonalChanged();
  }

  bool isUninstalling() const { return m_isUninstalling; }
  void setIsUninstalling(bool value);
  template <class F>
  void modifyIsUninstalling(F&& change) {
    change(m_isUninstalling);
    emit isUninstallingChanged();
  }

  double uninstallProgress() const { return m_uninstallProgress; }
  void setUninstallProgress(double value);
  template <class F>
  void modifyUninstallProgress(F&& change) {
    change(m_uninstallProgress);
    emit uninstallProgressChanged();
  }

  const QString& uninstallStatus() const { return m_uninstallStatus; }
  void setUninstallStatus(const QString& value);
  template <class F>
  void modifyUninstallStatus(F&& change) {
    change(m_uninstallStatus);
    emit uninstallStatusChanged();
  }

  const QList<UninstallOutcome>& uninstallOutcomes() const { return m_uninstallOutcomes; }
  void setUninstallOutcomes(const QList<UninstallOutcome>& value);
  template <class F>
  void modifyUninstallOutcomes(F&& change) {
    change(m_uninstallOutcomes);
    emit uninstallOutcomesChanged();
  }

  const QHash<QString, QString>& appUpdates() const { return m_appUpdates; }
  void setAppUpdates(const QHash<QString, QString>& value);
  template <class F>
  void modifyAppUpdates(F&& change) {
    change(m_appUpdates);
    emit appUpdatesChanged();
  }

  bool isCheckingAppUpdates() const { return m_isCheckingAppUpdates; }
  void setIsCheckingAppUpdates(bool value);
  template <class F>
  void modifyIsCheckingAppUpdates(F&& change) {
    change(m_isCheckingAppUpdates);
    emit isCheckingAppUpdatesChanged();
  }

  const std::optional<QDateTime>& appUpdatesCheckedAt() const { return m_appUpdatesCheckedAt; }
  void setAppUpdatesCheckedAt(const std::optional<QDateTime>& value);
  template <class F>
  void modifyAppUpdatesCheckedAt(F&& change) {
    change(m_appUpdatesCheckedAt);
    emit appUpdatesCheckedAtChanged();
  }

  qint64 updatableAppCount() const { return m_updatableAppCount; }
  void setUpdatableAppCount(qint64 value);
  template <class F>
  void modifyUpdatableAppCount(F&& change) {
    change(m_updatableAppCount);
    emit updatableAppCountChanged();
  }

  const QList<OptimizeTask>& optimizeTasks() const { return m_optimizeTasks; }
  void setOptimizeTasks(const QList<OptimizeTask>& value);
  template <class F>
  void modifyOptimizeTasks(F&& change) {
    change(m_optimizeTasks);
    emit optimizeTasksChanged();
  }

  const QSet<QString>& optimizeSelected() const { return m_optimizeSelected; }
  void setOptimizeSelected(const QSet<QString>& value);
  template <class F>
  void modifyOptimizeSelected(F&& change) {
    change(m_optimizeSelected);
    emit optimizeSelectedChanged();
  }

  const QHash<QString, OptimizeRunState>& optimizeStates() const { return m_optimizeStates; }
  void setOptimizeStates(const QHash<QString, OptimizeRunState>& value);
  template <class F>
  void modifyOptimizeStates(F&& change) {
    change(m_optimizeStates);
    emit optimizeStatesChanged();
  }

  bool isOptimizing() const { return m_isOptimizing; }
  void setIsOptimizing(bool value);
  template <class F>
  void modifyIsOptimizing(F&& change) {
    change(m_isOptimizing);
    emit isOptimizingChanged();
  }

  const std::optional<QString>& optimizeRunningTitle() const { return m_optimizeRunningTitle; }
  void setOptimizeRunningTitle(const std::optional<QString>& value);
  template <class F>
  void modifyOptimizeRunningTitle(F&& change) {
    change(m_optimizeRunningTitle);
    emit optimizeRunningTitleChanged();
  }

  qint64 optimizeDoneCount() const { return m_optimizeDoneCount; }
  void setOptimizeDoneCount(qint64 value);
  template <class F>
  void modifyOptimizeDoneCount(F&& change) {
    change(m_optimizeDoneCount);
    emit optimizeDoneCountChanged();
  }

  qint64 optimizeTotalCount() const { return m_optimizeTotalCount; }
  void setOptimizeTotalCount(qint64 value);
  template <class F>
  void modifyOptimizeTotalCount(F&& change) {
    change(m_optimizeTotalCount);
    emit optimizeTotalCountChanged();
  }

  const std::optional<DiskNode>& diskRoot() const { return m_diskRoot; }
  void setDiskRoot(const std::optional<DiskNode>& value);
  template <class F>
  void modifyDiskRoot(F&& change) {
    change(m_diskRoot);
    emit diskRootChanged();
  }

  const std::optional<DiskNode>& diskCurrent() const { return m_diskCurrent; }
  void setDiskCurrent(const std::optional<DiskNode>& value);
  template <class F>
  void modifyDiskCurrent(F&& change) {
    change(m_diskCurrent);
    emit diskCurrentChanged();
  }

  quint64 analyzeVolumeUsed() const { return m_analyzeVolumeUsed; }
  void setAnalyzeVolumeUsed(quint64 value);
  template <class F>
  void modifyAnalyzeVolumeUsed(F&& change) {
    change(m_analyzeVolumeUsed);
    emit analyzeVolumeUsedChanged();
  }

  quint64 analyzeVolumeTotal() const { return m_analyzeVolumeTotal; }
  void setAnalyzeVolumeTotal(quint64 value);
  template <class F>
  void modifyAnalyzeVolumeTotal(F&& change) {
    change(m_analyzeVolumeTotal);
    emit analyzeVolumeTotalChanged();
  }

  qint64 analysisGeneration() const { return m_analysisGeneration; }
  void setAnalysisGeneration(qint64 value);
  template <class F>
  void modifyAnalysisGeneration(F&& change) {
    change(m_analysisGeneration);
    emit analysisGenerationChanged();
  }

  qint64 analysisPending() const { return m_analysisPending; }
  void setAnalysisPending(qint64 value);
  template <class F>
  void modifyAnalysisPending(F&& change) {
    change(m_analysisPending);
    emit analysisPendingChanged();
  }

  bool isAnalyzing() const { return m_isAnalyzing; }
  void setIsAnalyzing(bool value);
  template <class F>
  void modifyIsAnalyzing(F&& change) {
    change(m_isAnalyzing);
    emit isAnalyzingChanged();
  }

  AnalyzeSubTab analyzeSubTab() const { return m_analyzeSubTab; }
  void setAnalyzeSubTab(AnalyzeSubTab value);
  template <class F>
  void modifyAnalyzeSubTab(F&& change) {
    change(m_analyzeSubTab);
    emit analyzeSubTabChanged();
  }

  quint64 lifetimeCleanedBytes() const { return m_lifetimeCleanedBytes; }
  void setLifetimeCleanedBytes(quint64 value);
  template <class F>
  void modifyLifetimeCleanedBytes(F&& change) {
    change(m_lifetimeCleanedBytes);
    emit lifetimeCleanedBytesChanged();
  }

  qint64 lifetimeUninstalled() const { return m_lifetimeUninstalled; }
  void setLifetimeUninstalled(qint64 value);
  template <class F>
  void modifyLifetimeUninstalled(F&& change) {
    change(m_lifetimeUninstalled);
    emit lifetimeUninstalledChanged();
  }

  qint64 lifetimeOptimized() const { return m_lifetimeOptimized; }
  void setLifetimeOptimized(qint64 value);
  template <class F>
  void modifyLifetimeOptimized(F&& change) {
    change(m_lifetimeOptimized);
    emit lifetimeOptimizedChanged();
  }

  const QString& probePath() const { return m_probePath; }
  void setProbePath(const QString& value);
  template <class F>
  void modifyProbePath(F&& change) {
    change(m_probePath);
    emit probePathChanged();
  }

  const std::optional<Verdict>& probeVerdict() const { return m_probeVerdict; }
  void setProbeVerdict(const std::optional<Verdict>& value);
  template <class F>
  void modifyProbeVerdict(F&& change) {
    change(m_probeVerdict);
    emit probeVerdictChanged();
  }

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
  QList<OptimizeTask> runnableOptimizeTasks() const;
  quint64 selectedAppBytes() const;

  // Opens the system's Full Disk Access settings; on Linux there is no such
  // place, so nothing happens.
  Q_INVOKABLE void openFullDiskAccessSettings();
  // Shows the user's Trash folder in the file manager.
  Q_INVOKABLE void openTrashInFinder();
  // Tests hand in fakes; the defaults are the system's.
  void setPlatform(vesk::platform::Workspace* workspace, const vesk::platform::Places* places);

  // Sets showSettings, writing only when it is false.
  Q_INVOKABLE void openSettings();

 signals:
  void tabChanged();
  void languageChanged();
  void showSettingsChanged();
  void showAIToolsChanged();
  void showExclusionsChanged();
  void showSafetyLabChanged();
  void phaseChanged();
  void scanBytesChanged();
  void scannedItemCountChanged();
  void livePathChanged();
  void livePathHistoryChanged();
  void categoriesChanged();
  void expandedCategoryChanged();
  void cleanFocusPathChanged();
  void exclusionsChanged();
  void excludedItemCountChanged();
  void cacheHoldersChanged();
  void systemScanChanged();
  void systemScanElevatedChanged();
  void systemScanErrorChanged();
  void systemRuleByPathChanged();
  void snapshotNamesChanged();
  void trashIssueChanged();
  void unreadableCountChanged();
  void isCleaningChanged();
  void cleanProgressChanged();
  void cleanDoneCountChanged();
  void cleanTotalCountChanged();
  void trashSummaryChanged();
  void privilegedSummaryChanged();
  void cleanNoticeChanged();
  void aiReportsChanged();
  void installedAppsChanged();
  void isLoadingAppsChanged();
  void brewEnvCacheChanged();
  void appSelectionChanged();
  void appScanResultsChanged();
  void isScanningAppChanged();
  void appSearchChanged();
  void softwareSubTabChanged();
  void sortColumnChanged();
  void sortAscendingChanged();
  void browserDeletePersonalChanged();
  void isUninstallingChanged();
  void uninstallProgressChanged();
  void uninstallStatusChanged();
  void uninstallOutcomesChanged();
  void appUpdatesChanged();
  void isCheckingAppUpdatesChanged();
  void appUpdatesCheckedAtChanged();
  void updatableAppCountChanged();
  void optimizeTasksChanged();
  void optimizeSelectedChanged();
  void optimizeStatesChanged();
  void isOptimizingChanged();
  void optimizeRunningTitleChanged();
  void optimizeDoneCountChanged();
  void optimizeTotalCountChanged();
  void diskRootChanged();
  void diskCurrentChanged();
  void analyzeVolumeUsedChanged();
  void analyzeVolumeTotalChanged();
  void analysisGenerationChanged();
  void analysisPendingChanged();
  void isAnalyzingChanged();
  void analyzeSubTabChanged();
  void lifetimeCleanedBytesChanged();
  void lifetimeUninstalledChanged();
  void lifetimeOptimizedChanged();
  void probePathChanged();
  void probeVerdictChanged();

 private:
  RizovaRizer::Tab m_tab = RizovaRizer::Tab::clean;
  L10n::Language m_language = L10n::Language::system;
  SystemMonitor* m_monitor = nullptr;  // owned (child)
  TaskHandle m_liveTask;
  vesk::platform::Workspace* m_workspace = nullptr;
  const vesk::platform::Places* m_places = nullptr;
  bool m_showSettings = false;
  bool m_showAITools = false;
  bool m_showExclusions = false;
  bool m_showSafetyLab = false;
  ScanPhase m_phase = ScanPhase::idle;
  quint64 m_scanBytes = 0;
  qint64 m_scannedItemCount = 0;
  QString m_livePath{};
  QStringList m_livePathHistory{};
  QList<CleanCategory> m_categories{};
  std::optional<QString> m_expandedCategory{};
  std::optional<QString> m_cleanFocusPath{};
  CleanExclusions m_exclusions{};
  qint64 m_excludedItemCount = 0;
  QList<CacheHolder> m_cacheHolders{};
  SystemScan m_systemScan{};
  bool m_systemScanElevated = false;
  std::optional<QString> m_systemScanError{};
  QHash<QString, QString> m_systemRuleByPath{};
  QStringList m_snapshotNames{};
  std::optional<QString> m_trashIssue{};
  qint64 m_unreadableCount = 0;
  bool m_isCleaning = false;
  double m_cleanProgress = 0;
  qint64 m_cleanDoneCount = 0;
  qint64 m_cleanTotalCount = 0;
  std::optional<TrashService::Summary> m_trashSummary{};
  std::optional<PrivilegedExecutor::Summary> m_privilegedSummary{};
  std::optional<QString> m_cleanNotice{};
  QList<AITools::Report> m_aiReports{};
  QList<InstalledApp> m_installedApps{};
  bool m_isLoadingApps = false;
  std::optional<BrewEnv> m_brewEnvCache{};
  QSet<QString> m_appSelection{};
  QHash<QString, Plan> m_appScanResults{};
  bool m_isScanningApp = false;
  QString m_appSearch{};
  SoftwareSubTab m_softwareSubTab = SoftwareSubTab::uninstall;
  AppSortColumn m_sortColumn = AppSortColumn::name;
  bool m_sortAscending = true;
  QSet<QString> m_browserDeletePersonal{};
  bool m_isUninstalling = false;
  double m_uninstallProgress = 0;
  QString m_uninstallStatus{};
  QList<UninstallOutcome> m_uninstallOutcomes{};
  QHash<QString, QString> m_appUpdates{};
  bool m_isCheckingAppUpdates = false;
  std::optional<QDateTime> m_appUpdatesCheckedAt{};
  qint64 m_updatableAppCount = 0;
  QList<OptimizeTask> m_optimizeTasks{};
  QSet<QString> m_optimizeSelected{};
  QHash<QString, OptimizeRunState> m_optimizeStates{};
  bool m_isOptimizing = false;
  std::optional<QString> m_optimizeRunningTitle{};
  qint64 m_optimizeDoneCount = 0;
  qint64 m_optimizeTotalCount = 0;
  std::optional<DiskNode> m_diskRoot{};
  std::optional<DiskNode> m_diskCurrent{};
  quint64 m_analyzeVolumeUsed = 0;
  quint64 m_analyzeVolumeTotal = 0;
  qint64 m_analysisGeneration = 0;
  qint64 m_analysisPending = 0;
  bool m_isAnalyzing = false;
  AnalyzeSubTab m_analyzeSubTab = AnalyzeSubTab::directory;
  quint64 m_lifetimeCleanedBytes = 0;
  qint64 m_lifetimeUninstalled = 0;
  qint64 m_lifetimeOptimized = 0;
  QString m_probePath{};
  std::optional<Verdict> m_probeVerdict{};
};

// QML's `AppState` singleton: the process's instance (AppState::shared()),
// never a fresh one. A wrapper, because QML would otherwise construct the
// class itself rather than ask create().
struct AppStateSingleton {
  Q_GADGET
  QML_FOREIGN(AppState)
  QML_NAMED_ELEMENT(AppState)
  QML_SINGLETON

 public:
  static AppState* create(QQmlEngine* engine, QJSEngine* js) { return AppState::create(engine, js); }
};

#endif  // VESK_APP_APPSTATE_H_
