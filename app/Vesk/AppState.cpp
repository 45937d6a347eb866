#include "AppState.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QSettings>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/places.h"
#include "platform/workspace.h"

namespace {

AppState* g_shared = nullptr;

const QString kLanguageKey = QStringLiteral("vesk.language");

qint64 storedInteger(const QSettings& s, const char* key) {
  bool ok = false;
  const qint64 v = s.value(QLatin1String(key)).toLongLong(&ok);
  return ok ? v : 0;
}

// A counter written by another build (or by hand) may hold a negative or
// unreadable number; the byte counter is unsigned, so such a value reads 0.
quint64 storedUnsigned(const QSettings& s, const char* key) {
  const QVariant v = s.value(QLatin1String(key));
  const QString text = v.toString().trimmed();
  if (text.startsWith(QLatin1Char('-'))) return 0;
  bool ok = false;
  const qulonglong u = text.toULongLong(&ok);
  return ok ? u : 0;
}

template <class E, size_t N>
std::optional<E> fromRaw(const QString& raw, const std::array<E, N>& all, QString (*name)(E)) {
  for (E e : all) {
    if (name(e) == raw) return e;
  }
  return std::nullopt;
}

QString parentName(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return {};
  const QString parent = path.left(slash);
  return parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1);
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

QString AppState::rawValue(SoftwareSubTab v) {
  switch (v) {
    case SoftwareSubTab::uninstall: return QStringLiteral("卸载");
    case SoftwareSubTab::update: return QStringLiteral("更新");
    case SoftwareSubTab::startup: return QStringLiteral("启动项");
  }
  return {};
}

QString AppState::rawValue(AppSortColumn v) {
  switch (v) {
    case AppSortColumn::name: return QStringLiteral("名称");
    case AppSortColumn::size: return QStringLiteral("占用体积");
    case AppSortColumn::lastUsed: return QStringLiteral("最近使用");
    case AppSortColumn::installDate: return QStringLiteral("安装日期");
  }
  return {};
}

QString AppState::rawValue(AnalyzeSubTab v) {
  switch (v) {
    case AnalyzeSubTab::directory: return QStringLiteral("当前的目录");
    case AnalyzeSubTab::largest: return QStringLiteral("最大文件");
  }
  return {};
}

std::optional<AppState::SoftwareSubTab> AppState::softwareSubTabFromRawValue(const QString& raw) {
  return fromRaw<SoftwareSubTab>(raw, allSoftwareSubTabs, &AppState::rawValue);
}

std::optional<AppState::AppSortColumn> AppState::appSortColumnFromRawValue(const QString& raw) {
  return fromRaw<AppSortColumn>(raw, allAppSortColumns, &AppState::rawValue);
}

std::optional<AppState::AnalyzeSubTab> AppState::analyzeSubTabFromRawValue(const QString& raw) {
  return fromRaw<AnalyzeSubTab>(raw, allAnalyzeSubTabs, &AppState::rawValue);
}

quint64 AppState::CleanCategory::selectedBytes() const {
  quint64 sum = 0;
  for (const ScanItem& item : items) {
    if (selectedPaths.contains(QString::fromStdString(item.path))) sum += item.bytes;
  }
  return sum;
}

void AppState::CleanCategory::selectAll(bool on) {
  QSet<QString> next;
  if (on) {
    for (const ScanItem& item : items) {
      if (item.risk != RiskLevel::dangerous) next.insert(QString::fromStdString(item.path));
    }
  }
  selectedPaths = std::move(next);
}

void AppState::CleanCategory::selectSafe() {
  QSet<QString> next;
  for (const ScanItem& item : items) {
    if (item.risk == RiskLevel::safe) next.insert(QString::fromStdString(item.path));
  }
  selectedPaths = std::move(next);
}

RizovaRizer::Tab AppState::startTab() {
  const QByteArray env = qgetenv("VESK_START_TAB");
  if (!env.isNull()) {
    if (auto t = RizovaRizer::tabFromRawValue(QString::fromUtf8(env))) return *t;
  }
  const QVariant stored = QSettings().value(QStringLiteral("vesk.startTab"));
  if (stored.typeId() == QMetaType::QString) {
    if (auto t = RizovaRizer::tabFromRawValue(stored.toString())) return *t;
  }
  return RizovaRizer::Tab::clean;
}

AppState::AppState(QObject* parent) : QObject(parent) {
  m_tab = startTab();
  m_language = L10n::storedLanguage();
  m_monitor = new SystemMonitor(this);
  const QSettings settings;
  m_lifetimeCleanedBytes = storedUnsigned(settings, "vesk.lifetimeCleanedBytes");
  m_lifetimeUninstalled = storedInteger(settings, "vesk.lifetimeUninstalled");
  m_lifetimeOptimized = storedInteger(settings, "vesk.lifetimeOptimized");
  m_exclusions = CleanExclusions::load(settings);
}

AppState::~AppState() {
  if (g_shared == this) g_shared = nullptr;
}

void AppState::setShared(AppState* state) { g_shared = state; }

AppState* AppState::shared() { return g_shared; }

AppState* AppState::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT(g_shared != nullptr);
  QJSEngine::setObjectOwnership(g_shared, QJSEngine::CppOwnership);
  return g_shared;
}

void AppState::setTab(RizovaRizer::Tab tab) {
  if (m_tab == tab) return;
  m_tab = tab;
  emit tabChanged();
}

QString AppState::tabName() const { return RizovaRizer::rawValue(m_tab); }

void AppState::setTabName(const QString& raw) {
  if (auto t = RizovaRizer::tabFromRawValue(raw)) setTab(*t);
}

void AppState::setLanguage(L10n::Language language) {
  if (m_language == language) {
    QSettings().setValue(kLanguageKey, L10n::rawValue(language));
    return;
  }
  m_language = language;
  QSettings().setValue(kLanguageKey, L10n::rawValue(language));
  emit languageChanged();
}

QString AppState::languageName() const { return L10n::rawValue(m_language); }

void AppState::setLanguageName(const QString& raw) {
  if (auto l = L10n::languageFromRawValue(raw)) setLanguage(*l);
}

void AppState::openSettings() { setShowSettings(true); }

void AppState::setShowSettings(bool value) {
  if (m_showSettings == value) return;
  m_showSettings = value;
  emit showSettingsChanged();
}

void AppState::setShowAITools(bool value) {
  if (m_showAITools == value) return;
  m_showAITools = value;
  emit showAIToolsChanged();
}

void AppState::setShowExclusions(bool value) {
  if (m_showExclusions == value) return;
  m_showExclusions = value;
  emit showExclusionsChanged();
}

void AppState::setShowSafetyLab(bool value) {
  if (m_showSafetyLab == value) return;
  m_showSafetyLab = value;
  emit showSafetyLabChanged();
}

void AppState::setPhase(ScanPhase value) {
  if (m_phase == value) return;
  m_phase = value;
  emit phaseChanged();
}

void AppState::setScanBytes(quint64 value) {
  if (m_scanBytes == value) return;
  m_scanBytes = value;
  emit scanBytesChanged();
}

void AppState::setScannedItemCount(qint64 value) {
  if (m_scannedItemCount == value) return;
  m_scannedItemCount = value;
  emit scannedItemCountChanged();
}

void AppState::setLivePath(const QString& value) {
  if (m_livePath == value) return;
  m_livePath = value;
  emit livePathChanged();
}

void AppState::setLivePathHistory(const QStringList& value) {
  if (m_livePathHistory == value) return;
  m_livePathHistory = value;
  emit livePathHistoryChanged();
}

void AppState::setCategories(const QList<CleanCategory>& value) {
  m_categories = value;
  emit categoriesChanged();
}

void AppState::setExpandedCategory(const std::optional<QString>& value) {
  if (m_expandedCategory == value) return;
  m_expandedCategory = value;
  emit expandedCategoryChanged();
}

void AppState::setCleanFocusPath(const std::optional<QString>& value) {
  if (m_cleanFocusPath == value) return;
  m_cleanFocusPath = value;
  emit cleanFocusPathChanged();
}

void AppState::setExclusions(const CleanExclusions& value) {
  if (m_exclusions == value) return;
  m_exclusions = value;
  emit exclusionsChanged();
}

void AppState::setExcludedItemCount(qint64 value) {
  if (m_excludedItemCount == value) return;
  m_excludedItemCount = value;
  emit excludedItemCountChanged();
}

void AppState::setCacheHolders(const QList<CacheHolder>& value) {
  m_cacheHolders = value;
  emit cacheHoldersChanged();
}

void AppState::setSystemScan(const SystemScan& value) {
  m_systemScan = value;
  emit systemScanChanged();
}

void AppState::setSystemScanElevated(bool value) {
  if (m_systemScanElevated == value) return;
  m_systemScanElevated = value;
  emit systemScanElevatedChanged();
}

void AppState::setSystemScanError(const std::optional<QString>& value) {
  if (m_systemScanError == value) return;
  m_systemScanError = value;
  emit systemScanErrorChanged();
}

void AppState::setSystemRuleByPath(const QHash<QString, QString>& value) {
  if (m_systemRuleByPath == value) return;
  m_systemRuleByPath = value;
  emit systemRuleByPathChanged();
}

void AppState::setSnapshotNames(const QStringList& value) {
  if (m_snapshotNames == value) return;
  m_snapshotNames = value;
  emit snapshotNamesChanged();
}

void AppState::setTrashIssue(const std::optional<QString>& value) {
  if (m_trashIssue == value) return;
  m_trashIssue = value;
  emit trashIssueChanged();
}

void AppState::setUnreadableCount(qint64 value) {
  if (m_unreadableCount == value) return;
  m_unreadableCount = value;
  emit unreadableCountChanged();
}

void AppState::setIsCleaning(bool value) {
  if (m_isCleaning == value) return;
  m_isCleaning = value;
  emit isCleaningChanged();
}

void AppState::setCleanProgress(double value) {
  if (m_cleanProgress == value) return;
  m_cleanProgress = value;
  emit cleanProgressChanged();
}

void AppState::setCleanDoneCount(qint64 value) {
  if (m_cleanDoneCount == value) return;
  m_cleanDoneCount = value;
  emit cleanDoneCountChanged();
}

void AppState::setCleanTotalCount(qint64 value) {
  if (m_cleanTotalCount == value) return;
  m_cleanTotalCount = value;
  emit cleanTotalCountChanged();
}

void AppState::setTrashSummary(const std::optional<TrashService::Summary>& value) {
  m_trashSummary = value;
  emit trashSummaryChanged();
}

void AppState::setPrivilegedSummary(const std::optional<PrivilegedExecutor::Summary>& value) {
  m_privilegedSummary = value;
  emit privilegedSummaryChanged();
}

void AppState::setCleanNotice(const std::optional<QString>& value) {
  if (m_cleanNotice == value) return;
  m_cleanNotice = value;
  emit cleanNoticeChanged();
}

void AppState::setAiReports(const QList<AITools::Report>& value) {
  m_aiReports = value;
  emit aiReportsChanged();
}

void AppState::setInstalledApps(const QList<InstalledApp>& value) {
  if (m_installedApps == value) return;
  m_installedApps = value;
  emit installedAppsChanged();
}

void AppState::setIsLoadingApps(bool value) {
  if (m_isLoadingApps == value) return;
  m_isLoadingApps = value;
  emit isLoadingAppsChanged();
}

void AppState::setBrewEnvCache(const std::optional<BrewEnv>& value) {
  m_brewEnvCache = value;
  emit brewEnvCacheChanged();
}

void AppState::setAppSelection(const QSet<QString>& value) {
  if (m_appSelection == value) return;
  m_appSelection = value;
  emit appSelectionChanged();
}

void AppState::setAppScanResults(const QHash<QString, Plan>& value) {
  m_appScanResults = value;
  emit appScanResultsChanged();
}

void AppState::setIsScanningApp(bool value) {
  if (m_isScanningApp == value) return;
  m_isScanningApp = value;
  emit isScanningAppChanged();
}

void AppState::setAppSearch(const QString& value) {
  if (m_appSearch == value) return;
  m_appSearch = value;
  emit appSearchChanged();
}

void AppState::setSoftwareSubTab(SoftwareSubTab value) {
  if (m_softwareSubTab == value) return;
  m_softwareSubTab = value;
  emit softwareSubTabChanged();
}

void AppState::setSortColumn(AppSortColumn value) {
  if (m_sortColumn == value) return;
  m_sortColumn = value;
  emit sortColumnChanged();
}

void AppState::setSortAscending(bool value) {
  if (m_sortAscending == value) return;
  m_sortAscending = value;
  emit sortAscendingChanged();
}

void AppState::setBrowserDeletePersonal(const QSet<QString>& value) {
  if (m_browserDeletePersonal == value) return;
  m_browserDeletePersonal = value;
  emit browserDeletePersonalChanged();
}

void AppState::setIsUninstalling(bool value) {
  if (m_isUninstalling == value) return;
  m_isUninstalling = value;
  emit isUninstallingChanged();
}

void AppState::setUninstallProgress(double value) {
  if (m_uninstallProgress == value) return;
  m_uninstallProgress = value;
  emit uninstallProgressChanged();
}

void AppState::setUninstallStatus(const QString& value) {
  if (m_uninstallStatus == value) return;
  m_uninstallStatus = value;
  emit uninstallStatusChanged();
}

void AppState::setUninstallOutcomes(const QList<UninstallOutcome>& value) {
  m_uninstallOutcomes = value;
  emit uninstallOutcomesChanged();
}

void AppState::setAppUpdates(const QHash<QString, QString>& value) {
  if (m_appUpdates == value) return;
  m_appUpdates = value;
  emit appUpdatesChanged();
}

void AppState::setIsCheckingAppUpdates(bool value) {
  if (m_isCheckingAppUpdates == value) return;
  m_isCheckingAppUpdates = value;
  emit isCheckingAppUpdatesChanged();
}

void AppState::setAppUpdatesCheckedAt(const std::optional<QDateTime>& value) {
  if (m_appUpdatesCheckedAt == value) return;
  m_appUpdatesCheckedAt = value;
  emit appUpdatesCheckedAtChanged();
}

void AppState::setUpdatableAppCount(qint64 value) {
  if (m_updatableAppCount == value) return;
  m_updatableAppCount = value;
  emit updatableAppCountChanged();
}

void AppState::setOptimizeTasks(const QList<OptimizeTask>& value) {
  m_optimizeTasks = value;
  emit optimizeTasksChanged();
}

void AppState::setOptimizeSelected(const QSet<QString>& value) {
  if (m_optimizeSelected == value) return;
  m_optimizeSelected = value;
  emit optimizeSelectedChanged();
}

void AppState::setOptimizeStates(const QHash<QString, OptimizeRunState>& value) {
  if (m_optimizeStates == value) return;
  m_optimizeStates = value;
  emit optimizeStatesChanged();
}

void AppState::setIsOptimizing(bool value) {
  if (m_isOptimizing == value) return;
  m_isOptimizing = value;
  emit isOptimizingChanged();
}

void AppState::setOptimizeRunningTitle(const std::optional<QString>& value) {
  if (m_optimizeRunningTitle == value) return;
  m_optimizeRunningTitle = value;
  emit optimizeRunningTitleChanged();
}

void AppState::setOptimizeDoneCount(qint64 value) {
  if (m_optimizeDoneCount == value) return;
  m_optimizeDoneCount = value;
  emit optimizeDoneCountChanged();
}

void AppState::setOptimizeTotalCount(qint64 value) {
  if (m_optimizeTotalCount == value) return;
  m_optimizeTotalCount = value;
  emit optimizeTotalCountChanged();
}

void AppState::setDiskRoot(const std::optional<DiskNode>& value) {
  if (m_diskRoot == value) return;
  m_diskRoot = value;
  emit diskRootChanged();
}

void AppState::setDiskCurrent(const std::optional<DiskNode>& value) {
  if (m_diskCurrent == value) return;
  m_diskCurrent = value;
  emit diskCurrentChanged();
}

void AppState::setAnalyzeVolumeUsed(quint64 value) {
  if (m_analyzeVolumeUsed == value) return;
  m_analyzeVolumeUsed = value;
  emit analyzeVolumeUsedChanged();
}

void AppState::setAnalyzeVolumeTotal(quint64 value) {
  if (m_analyzeVolumeTotal == value) return;
  m_analyzeVolumeTotal = value;
  emit analyzeVolumeTotalChanged();
}

void AppState::setAnalysisGeneration(qint64 value) {
  if (m_analysisGeneration == value) return;
  m_analysisGeneration = value;
  emit analysisGenerationChanged();
}

void AppState::setAnalysisPending(qint64 value) {
  if (m_analysisPending == value) return;
  m_analysisPending = value;
  emit analysisPendingChanged();
}

void AppState::setIsAnalyzing(bool value) {
  if (m_isAnalyzing == value) return;
  m_isAnalyzing = value;
  emit isAnalyzingChanged();
}

void AppState::setAnalyzeSubTab(AnalyzeSubTab value) {
  if (m_analyzeSubTab == value) return;
  m_analyzeSubTab = value;
  emit analyzeSubTabChanged();
}

void AppState::setLifetimeCleanedBytes(quint64 value) {
  if (m_lifetimeCleanedBytes == value) return;
  m_lifetimeCleanedBytes = value;
  emit lifetimeCleanedBytesChanged();
}

void AppState::setLifetimeUninstalled(qint64 value) {
  if (m_lifetimeUninstalled == value) return;
  m_lifetimeUninstalled = value;
  emit lifetimeUninstalledChanged();
}

void AppState::setLifetimeOptimized(qint64 value) {
  if (m_lifetimeOptimized == value) return;
  m_lifetimeOptimized = value;
  emit lifetimeOptimizedChanged();
}

void AppState::setProbePath(const QString& value) {
  if (m_probePath == value) return;
  m_probePath = value;
  emit probePathChanged();
}

void AppState::setProbeVerdict(const std::optional<Verdict>& value) {
  m_probeVerdict = value;
  emit probeVerdictChanged();
}

int AppState::selectedSystemCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) {
    for (const QString& p : c.selectedPaths) n += m_systemRuleByPath.contains(p) ? 1 : 0;
  }
  return n;
}

int AppState::reportTrashed() const {
  return (m_trashSummary ? m_trashSummary->trashed() : 0) + (m_privilegedSummary ? m_privilegedSummary->deleted() : 0);
}

int AppState::reportFailed() const {
  int n = 0;
  if (m_trashSummary) n += static_cast<int>(m_trashSummary->outcomes.size()) - m_trashSummary->trashed();
  if (m_privilegedSummary) {
    n += static_cast<int>(m_privilegedSummary->outcomes.size()) - m_privilegedSummary->deleted();
  }
  return n;
}

quint64 AppState::reportFreedBytes() const {
  return (m_trashSummary ? m_trashSummary->freedBytes() : 0) +
         (m_privilegedSummary ? m_privilegedSummary->freedBytes() : 0);
}

quint64 AppState::selectedBytes() const {
  quint64 sum = 0;
  for (const CleanCategory& c : m_categories) sum += c.selectedBytes();
  return sum;
}

qint64 AppState::selectedCount() const {
  qint64 n = 0;
  for (const CleanCategory& c : m_categories) n += c.selectedPaths.size();
  return n;
}

quint64 AppState::totalBytes() const {
  quint64 sum = 0;
  for (const CleanCategory& c : m_categories) {
    if (c.displayOnly) continue;
    for (const ScanItem& i : c.items) sum += i.bytes;
  }
  return sum;
}

int AppState::activeCategoryCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) n += (!c.displayOnly && !c.items.isEmpty()) ? 1 : 0;
  return n;
}

int AppState::selectedCategoryCount() const {
  int n = 0;
  for (const CleanCategory& c : m_categories) n += c.selectedPaths.isEmpty() ? 0 : 1;
  return n;
}

QStringList AppState::topAppNames() const {
  // Caches/Foo/data.db is Foo's; Caches/Foo itself is Foo too.
  static const QSet<QString> kContainers{QStringLiteral("Caches"), QStringLiteral("Logs"),
                                         QStringLiteral("Application Support"),
                                         QStringLiteral("Preferences")};
  QHash<QString, quint64> totals;
  for (const CleanCategory& c : m_categories) {
    if (c.displayOnly) continue;
    for (const ScanItem& item : c.items) {
      const QString path = QString::fromStdString(item.path);
      QString name = parentName(path);
      if (kContainers.contains(name)) name = lastComponent(path);
      if (name.isEmpty()) continue;
      totals[name] += item.bytes;
    }
  }
  std::vector<std::pair<QString, quint64>> pairs(totals.constKeyValueBegin(), totals.constKeyValueEnd());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList out;
  for (size_t i = 0; i < pairs.size() && i < 4; ++i) out.push_back(pairs[i].first);
  return out;
}

QList<OptimizeTask> AppState::runnableOptimizeTasks() const {
  QList<OptimizeTask> out;
  for (const OptimizeTask& t : m_optimizeTasks) {
    if (t.action != OptimizeAction::manual) out.push_back(t);
  }
  return out;
}

quint64 AppState::selectedAppBytes() const {
  quint64 sum = 0;
  for (const InstalledApp& app : m_installedApps) {
    if (m_appSelection.contains(app.bundleId)) sum += app.sizeBytes;
  }
  return sum;
}

void AppState::setPlatform(vesk::platform::Workspace* workspace, const vesk::platform::Places* places) {
  m_workspace = workspace;
  m_places = places;
}

void AppState::openFullDiskAccessSettings() {
  // The macOS address (x-apple.systempreferences:...Privacy_AllDiskAccess)
  // names a settings pane that Linux desktops do not have, and no Linux
  // permission gates reading the home folder: there is nothing to open.
}

void AppState::openTrashInFinder() {
  vesk::platform::Workspace& ws = m_workspace ? *m_workspace : vesk::platform::Workspace::system();
  const vesk::platform::Places& places = m_places ? *m_places : vesk::platform::Places::system();
  ws.openFolder(places.trashFiles());
}
