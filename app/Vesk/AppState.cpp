/*
 * Builds the root state of the window and joins the features to the system beneath them.
 * softwareServices() and cleanServices() fill structs of pointers and callbacks, the main
 * constructor adds the root itself as the counter store, and each feature object then becomes a
 * child of the root. The analyzer reaches the clean feature through ShellCleanLink. Tab, language
 * and counters change through methods that announce by Qt signals; the language and the counters
 * are also written to QSettings. setShared() has to run before QML calls create().
 */
#include "AppState.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QQmlEngine>
#include <QSettings>
#include <limits>

#include "aitools/AIToolsState.h"
#include "analyze/AnalyzeState.h"
#include "clean/CleanState.h"
#include "optimize/OptimizeState.h"
#include "platform/app_folders.h"
#include "platform/fs_events.h"
#include "platform/places.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "platform/running_copies.h"
#include "platform/workspace.h"
#include "services/Notifier.h"
#include "services/PrivilegedExecutor.h"
#include "services/TrashCan.h"
#include "services/TrashScan.h"
#include "services/TrashService.h"
#include "software/InstalledAppsSupplier.h"
#include "software/SoftwareState.h"
#include "VeskApp.h"
#include "services/SettingsKeys.h"
#include "services/Notifier.h"
#include "services/TrashService.h"
#include "services/VeskEngine.h"

namespace {

// Set through setShared() and cleared when the instance it points to is destroyed. It owns
// nothing.
AppState* g_shared = nullptr;

// ---- The software feature over the system's layers, the engine, the Trash
// and the desktop's notifier.
SoftwareState::Services softwareServices() {
  using namespace vesk::platform;
  // Held by reference because its address goes into the returned services, which are used after
  // this function has ended.
  const Places& places = Places::system();
  SoftwareState::Services s;
  s.inventory.folders = &AppFolders::system();
  s.inventory.places = &places;
  s.inventory.runner = &ProcessRunner::system();
  s.brew.runner = &ProcessRunner::system();
  s.brew.home = QString::fromStdString(places.home());
  s.runningApps = &RunningApps::system();
  s.startupRunner = &ProcessRunner::system();

  UninstallServices& u = s.uninstall;
  u.protection = [](const std::string& bundleId) -> std::optional<Protection> {
    // Whatever is thrown while asking the engine or decoding its reply ends here, so the caller
    // has one form of failure to handle: the empty optional.
    try {
      return VeskEngine::takeAndDecode<Protection>(VeskEngine::exports().protectionCheck(bundleId.c_str()));
    } catch (...) {
      return std::nullopt;  // no readable reply: nothing is removed
    }
  };
  u.scanApp = [](const std::string& id, const std::string& name) { return VeskEngine::scanApp(id, name, false, true); };
  u.executionPlan = [](const Plan& plan) { return VeskEngine::executionPlan(plan, true); };
  // The lambda keeps its own copy of `s.brew`, since `s` is a local that is gone when it runs.
  // That copy is taken here, so runner and home must be filled in above. The same holds for
  // `s.inventory` on the next line.
  u.uninstallCask = [brew = s.brew](const QString& token) { return BrewUpdates::uninstallCask(token, brew); };
  u.entryUses = [inventory = s.inventory] { return InstalledApp::entryUses(inventory); };
  // trashListed() receives the identity recorded with the listing along with the path, and the
  // actual move as a callback, so this way and trashRequest both end in TrashService::trashOne().
  u.trashPath = [](const QString& path, const std::optional<Identity>& listed) {
    return Uninstaller::trashListed(path, listed, [](const ExecutionRequest& r) { return TrashService::trashOne(r); });
  };
  u.trashRequest = [](const ExecutionRequest& r) { return Uninstaller::asMove(TrashService::trashOne(r)); };
  u.running = &RunningCopies::system();
  u.home = QString::fromStdString(places.home());
  u.dataHome = QString::fromStdString(places.applicationSupport());

  AppLeftoverMonitor::Services& m = s.leftovers;
  // Collected anew on each call, entry folders first and bundle folders after them, so the list
  // follows what AppFolders reports at that moment.
  m.folders = [] {
    const AppFolders& folders = AppFolders::system();
    QStringList out;
    for (const EntryFolder& f : folders.entryFolders()) out << QString::fromStdString(f.path);
    for (const std::string& b : folders.bundleFolders()) out << QString::fromStdString(b);
    return out;
  };
  // The id is left empty, so this scan has only the name to go by.
  m.scan = [](const QString& name) { return VeskEngine::scanApp("", name.toStdString(), false, true); };
  m.notify = Notifier::send;
  m.nowMs = [] {
    // The timer starts at the first call and is shared by later ones, so only differences between
    // readings mean anything: the first gives about 0, one taken 1500 ms later about 1500.
    static const QElapsedTimer clock = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return clock.elapsed();
  };
  m.events = makeLinuxFsEventSource(FsEventKind::inotify);
  return s;
}

const QString kLanguageKey = SettingsKeys::language.name();

// A missing key yields an invalid QVariant, whose conversion fails just as unreadable text does;
// both give 0.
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
  // Looking at the text catches a minus sign that a direct conversion would lose: a QVariant
  // holding the integer -1 turns into 18446744073709551615 with `ok` set. Here "-1" gives 0, while
  // " 42 " is trimmed and gives 42.
  if (text.startsWith(QLatin1Char('-'))) return 0;
  bool ok = false;
  const qulonglong u = text.toULongLong(&ok);
  return ok ? u : 0;
}

// The clean feature's services on this system: the engine, the Trash, the
// administrator, the notifier and this user's places.
CleanState::Services cleanServices() {
  namespace platform = vesk::platform;
  const platform::Places& places = platform::Places::system();
  CleanState::Services s;
  s.places = &places;
  s.runner = &platform::ProcessRunner::system();
  s.runningApps = &platform::RunningApps::system();
  s.workspace = &platform::Workspace::system();
  CleanRun::Services& run = s.run;
  run.executionPlan = [](const Plan& plan) { return VeskEngine::executionPlan(plan, /*includeCaution=*/true); };
  run.ruleExecutionPlan = [](const std::string& id, const std::vector<std::string>& paths) {
    return VeskEngine::ruleExecutionPlan(id, paths);
  };
  run.trash = [](const ExecutionPlan& plan, const std::function<void(int, int)>& progress,
                 const std::function<bool()>& keepGoing) { return TrashService::trash(plan, progress, keepGoing); };
  run.removeForGood = [](const ScanItem& entry, const std::function<void(uint64_t)>& progress) {
    return TrashService::removeForGood(entry, progress);
  };
  run.forgetDescription = &TrashCan::forgetDescription;
  run.deletePlan = [](const ExecutionPlan& plan) { return PrivilegedExecutor::deletePlan(plan); };
  run.notify = &Notifier::cleanDone;
  // The home Trash as places name it and as the scan lists it (the folder
  // holding it resolved).
  run.trashRoots = {places.trashFiles() + "/", TrashScan::places(places).front().files + "/",
                    places.home() + "/Library/Mobile Documents/.Trash/"};
  return s;
}

// The analyzer's way to the clean results and the clean page.
class ShellCleanLink final : public CleanLink {
 public:
  // Child of the root, like the CleanState it refers to, and it owns neither. The CleanState has
  // to exist before the link is made. Its categoriesChanged is passed on as resultsChanged, so the
  // analyzer needs no knowledge of CleanState.
  ShellCleanLink(CleanState& clean, AppState& root) : CleanLink(&root), m_clean(clean), m_root(root) {
    connect(&clean, &CleanState::categoriesChanged, this, &CleanLink::resultsChanged);
  }
  QList<CleanableGroup> cleanableItems(const QString& folder) const override {
    // The leading :: picks the free function; without it the name would find this member, which
    // takes one argument.
    return ::cleanableItems(m_clean.categories(), folder);
  }
  bool hasResults() const override { return !m_clean.categories().isEmpty(); }
  bool scanning() const override { return m_clean.phase() == CleanState::ScanPhase::Scanning; }
  void startScan() override { m_clean.startScan(); }
  void focusCleanPage(const QString& folder) override {
    // The folder is set before the tab changes, so it is already in place when tabChanged is
    // announced.
    m_clean.setCleanFocusPath(folder);
    m_root.setTab(RizovaRizer::Tab::clean);
  }

 private:
  CleanState& m_clean;
  AppState& m_root;
};

}  // namespace

RizovaRizer::Tab AppState::startTab() {
  const QByteArray env = qgetenv("VESK_START_TAB");
  if (!env.isNull()) {
    if (auto t = RizovaRizer::tabFromRawValue(QString::fromUtf8(env))) return *t;
  }
  const QVariant stored = QSettings().value(SettingsKeys::startTab.name());
  // A value stored as another type is not converted to text; it counts as no setting.
  if (stored.typeId() == QMetaType::QString) {
    if (auto t = RizovaRizer::tabFromRawValue(stored.toString())) return *t;
  }
  return RizovaRizer::Tab::clean;
}

// The order follows the fields of Services: software first, then clean.
AppState::Services AppState::systemServices() { return {softwareServices(), cleanServices()}; }

AppState::AppState(QObject* parent) : AppState(systemServices(), parent) {}

namespace {
// A delegating constructor can only pass on an expression, so the change to the clean services is
// made here, before the main constructor takes them. An empty function leaves them as they are.
AppState::Services adjusted(const std::function<void(CleanState::Services&)>& adjustClean) {
  AppState::Services services = AppState::systemServices();
  if (adjustClean) adjustClean(services.clean);
  return services;
}
}  // namespace

AppState::AppState(const std::function<void(CleanState::Services&)>& adjustClean, QObject* parent)
    : AppState(adjusted(adjustClean), parent) {}

// Members are assigned directly rather than through the setters, so nothing is announced or
// written back. The order of creation matters: the clean feature's application supplier needs
// m_software, and the analyzer's link needs m_clean.
AppState::AppState(Services services, QObject* parent) : AppRoot(parent) {
  m_tab = startTab();
  m_language = L10n::storedLanguage();
  m_monitor = new SystemMonitor(this);
  const QSettings settings;
  m_lifetimeCleanedBytes = storedUnsigned(settings, SettingsKeys::lifetimeCleanedBytes.key);
  m_lifetimeUninstalled = storedInteger(settings, SettingsKeys::lifetimeUninstalled.key);
  m_lifetimeOptimized = storedInteger(settings, SettingsKeys::lifetimeOptimized.key);
  // Set without a check, so a value already in the passed services is replaced. `installedApps`
  // below is filled in only when it is null.
  services.software.lifetime = this;
  m_software = new SoftwareState(std::move(services.software), this);
  CleanState::Services clean = std::move(services.clean);
  clean.lifetime = this;
  // Software owns the installed applications; the clean scan asks it.
  if (clean.installedApps == nullptr) clean.installedApps = new InstalledAppsSupplier(*m_software, m_software);
  m_clean = new CleanState(std::move(clean), this);  // reads the never-clean rules
  m_optimize = new OptimizeState(*this, this);
  m_analyze = new AnalyzeState(*new ShellCleanLink(*m_clean, *this), this);
  m_aiTools = new AIToolsState(this);
  connect(this, &AppState::languageChanged, m_aiTools, &AIToolsState::textsChanged);
  connect(this, &AppState::languageChanged, this, &AppRoot::interfaceLanguageChanged);
  // A change of one counter is also announced as lifetimeTotalsChanged, so a listener that knows
  // only AppRoot can read all three again through lifetimeTotals().
  for (auto counter : {&AppState::lifetimeCleanedBytesChanged, &AppState::lifetimeUninstalledChanged,
                       &AppState::lifetimeOptimizedChanged}) {
    connect(this, counter, this, &AppRoot::lifetimeTotalsChanged);
  }
}

AppState::~AppState() {
  // Only the registered instance withdraws itself; destroying a second AppState leaves the shared
  // one in place. Both pointers are cleared because setShared() sets both.
  if (g_shared == this) {
    g_shared = nullptr;
    AppRoot::setShared(nullptr);
  }
}

void AppState::setShared(AppState* state) {
  g_shared = state;
  AppRoot::setShared(state);
}

AppRoot::Totals AppState::lifetimeTotals() const {
  return {lifetimeCleanedBytes(), lifetimeUninstalled(), lifetimeOptimized()};
}

void AppState::openMainWindow() {
  if (VeskApp* app = VeskApp::instance()) app->openMainWindow();
}

void AppState::startCleanScan() { m_clean->startScan(); }

AppState* AppState::shared() { return g_shared; }

AppState* AppState::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT(g_shared != nullptr);
  // Without this the QML engine would take the singleton for its own and could delete an object
  // that C++ still owns.
  QJSEngine::setObjectOwnership(g_shared, QJSEngine::CppOwnership);
  return g_shared;
}

void AppState::setTab(RizovaRizer::Tab tab) {
  if (m_tab == tab) return;
  // Stored before the signal, so a slot that reads tab() already gets the new value.
  m_tab = tab;
  emit tabChanged();
}

QString AppState::tabName() const { return RizovaRizer::rawValue(m_tab); }

void AppState::setTabName(const QString& raw) {
  if (auto t = RizovaRizer::tabFromRawValue(raw)) setTab(*t);
}

void AppState::setLanguage(L10n::Language language) {
  if (m_language == language) {
    // Nothing is announced, but the key is written all the same, since it may be absent from the
    // settings even though memory holds this language.
    QSettings().setValue(kLanguageKey, L10n::rawValue(language));
    return;
  }
  m_language = language;
  // Written before the announcement, so a slot that reads the setting finds the new language.
  QSettings().setValue(kLanguageKey, L10n::rawValue(language));
  emit languageChanged();
}

QString AppState::languageName() const { return L10n::rawValue(m_language); }

void AppState::setLanguageName(const QString& raw) {
  if (auto l = L10n::languageFromRawValue(raw)) setLanguage(*l);
}

void AppState::openSettings() { setShowSettings(true); }

void AppState::runProbe() { setProbeVerdict(VeskEngine::validate(m_probePath.toStdString())); }

const vesk::platform::Places& AppState::places() const {
  return m_places ? *m_places : vesk::platform::Places::system();
}

void AppState::addCleanedBytes(quint64 bytes) {
  modifyLifetimeCleanedBytes([bytes](quint64& total) {
    // Comparing with the room left avoids a sum that would wrap round. With the total 10 below the
    // maximum, adding 25 gives the maximum, while adding 4 gives the maximum less 6.
    total = bytes > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max() : total + bytes;
  });
  QSettings().setValue(SettingsKeys::lifetimeCleanedBytes.name(), QVariant::fromValue<qulonglong>(m_lifetimeCleanedBytes));
}

void AppState::addUninstalled(qint64 count) {
  modifyLifetimeUninstalled([count](qint64& total) { total += count; });
  QSettings().setValue(SettingsKeys::lifetimeUninstalled.name(), m_lifetimeUninstalled);
}

void AppState::addOptimized(qint64 count) {
  modifyLifetimeOptimized([count](qint64& total) { total += count; });
  QSettings().setValue(SettingsKeys::lifetimeOptimized.name(), m_lifetimeOptimized);
}

// Neither object is owned, so both must outlive their use here. Null for either one brings back
// the system's, independently of the other.
void AppState::setPlatform(vesk::platform::Workspace* workspace, const vesk::platform::Places* places) {
  m_workspace = workspace;
  m_places = places;
}

void AppState::openTrashInFinder() {
  // Looked up on each call, so a setPlatform() made after construction still takes effect.
  vesk::platform::Workspace& ws = m_workspace ? *m_workspace : vesk::platform::Workspace::system();
  const vesk::platform::Places& places = m_places ? *m_places : vesk::platform::Places::system();
  ws.openFolder(places.trashFiles());
}
