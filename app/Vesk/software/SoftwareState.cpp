/*
 * Holds the software page's shared data and runs its slow work: loading applications, Homebrew
 * lookups, leftover scans, uninstalls and feed checks. Each flow copies what it needs, runs a job
 * on a named lane and publishes the result through the setters, whose signals drive the views.
 * Flags such as m_isLoadingApps and m_isUninstalling turn away a second start while a flow is
 * under way. Scans and uninstalls over several applications are chains in which each result starts
 * the next job.
 */
#include "software/SoftwareState.h"

#include <QFileInfo>
#include <algorithm>

#include "L10n.h"
#include "TextFormat.h"
#include "services/LifetimeCounters.h"
#include "services/RawEnum.h"
#include "services/Lanes.h"
#include "services/AppcastChecker.h"
#include "services/VersionCompare.h"

// The text is also the key that softwareSubTabFromRawValue() hands to enumFromRaw, so it is not
// translated here, and changing one changes what that lookup accepts.
QString SoftwareState::rawValue(SoftwareSubTab v) {
  switch (v) {
    case SoftwareSubTab::Uninstall: return QStringLiteral("卸载");
    case SoftwareSubTab::Update: return QStringLiteral("更新");
    case SoftwareSubTab::Startup: return QStringLiteral("启动项");
  }
  return {};
}

QString SoftwareState::rawValue(AppSortColumn v) {
  switch (v) {
    case AppSortColumn::name: return QStringLiteral("名称");
    case AppSortColumn::size: return QStringLiteral("占用体积");
    case AppSortColumn::lastUsed: return QStringLiteral("最近使用");
    case AppSortColumn::installDate: return QStringLiteral("安装日期");
  }
  return {};
}

std::optional<SoftwareState::SoftwareSubTab> SoftwareState::softwareSubTabFromRawValue(const QString& raw) {
  return enumFromRaw<SoftwareSubTab>(raw, allSoftwareSubTabs, &SoftwareState::rawValue);
}

std::optional<SoftwareState::AppSortColumn> SoftwareState::appSortColumnFromRawValue(const QString& raw) {
  return enumFromRaw<AppSortColumn>(raw, allAppSortColumns, &SoftwareState::rawValue);
}

SoftwareState::SoftwareState(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
  // selectedAppBytes() is summed on demand from the list and the selection, so a change of either
  // must announce it.
  connect(this, &SoftwareState::installedAppsChanged, this, &SoftwareState::selectedAppBytesChanged);
  connect(this, &SoftwareState::appSelectionChanged, this, &SoftwareState::selectedAppBytesChanged);
  m_appModel = new InstalledAppModel(*this, this);
  m_leftoverMonitor = new AppLeftoverMonitor(m_services.leftovers, this);
}

SoftwareState::~SoftwareState() = default;

quint64 SoftwareState::selectedAppBytes() const {
  quint64 sum = 0;
  for (const InstalledApp& app : m_installedApps) {
    if (m_appSelection.contains(app.bundleId)) sum += app.sizeBytes;
  }
  return sum;
}

// ---- Flows. Work runs off the GUI thread; results are published here, in
// the order the flow awaits them.

namespace {

// Homebrew and the package inventory answer through child processes, each
// waited for on this lane's own threads.
Lane& childLane() { return Lane::of(lanes::softwareChildren); }

}  // namespace

// Calls back at once when the answer is cached, otherwise after a job. Callers that arrive before
// the first answer each start a job of their own, but the first result published is kept and all
// of them receive that one.
void SoftwareState::withBrewEnvironment(std::function<void(const BrewEnv&)> then) {
  if (m_brewEnvCache) {
    then(*m_brewEnvCache);
    return;
  }
  const BrewUpdates::Environment env = m_services.brew;
  childLane().run(
      this,
      [env] {
        const QSet<QString> casks = BrewUpdates::installedCasks(env);
        return BrewEnv{casks, BrewUpdates::caskAppMap(env)};
      },
      [this, then = std::move(then)](const BrewEnv& fetched) {
        // An empty environment (no Homebrew) is kept like any other.
        if (!m_brewEnvCache) setBrewEnvCache(fetched);
        then(*m_brewEnvCache);
      });
}

void SoftwareState::findBrew() {
  const BrewUpdates::Environment env = m_services.brew;
  childLane().run(
      this, [env] { return BrewUpdates::executable(env).has_value(); }, [this](bool found) { setBrewInstalled(found); });
}

// Without includeBrew the scan gets an empty environment and needn't wait for Homebrew;
// enrichBrewTokens() can fill in the tokens afterwards.
void SoftwareState::loadInstalledApps(bool includeBrew) {
  if (m_isLoadingApps) return;
  setIsLoadingApps(true);
  auto scan = [this](const BrewEnv& brew) {
    const InventoryEnvironment inv = m_services.inventory;
    childLane().run(
        this, [brew, inv] { return InstalledApp::scan(brew.first, brew.second, inv); },
        [this](const QList<InstalledApp>& apps) {
          m_appsLoaded = true;
          // The list is set before the flag drops, because withInstalledApps() and the page wait
          // for the flag and read the list at once.
          setInstalledApps(apps);
          setIsLoadingApps(false);
        });
  };
  if (includeBrew) {
    withBrewEnvironment(scan);
  } else {
    scan(BrewEnv{});
  }
}

// Answers at once from a finished load, even if that load found nothing. Otherwise it waits for
// the flag to drop; if a load already runs, the call at the end returns early and the caller
// simply joins it.
void SoftwareState::withInstalledApps(QObject* receiver, std::function<void(const QList<InstalledApp>&)> then) {
  if (m_appsLoaded && !m_isLoadingApps) {
    then(m_installedApps);
    return;
  }
  // The handler must cut its own connection, which is known only after connect() returns, so both
  // share a holder that is filled afterwards.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(this, &SoftwareState::isLoadingAppsChanged, receiver, [this, once, then] {
    if (m_isLoadingApps) return;
    // Cut before the callback runs, so that a load started from inside it cannot answer the same
    // request twice.
    disconnect(*once);
    then(m_installedApps);
  });
  loadInstalledApps(false);
}

void SoftwareState::enrichBrewTokens() {
  if (m_installedApps.isEmpty()) return;
  if (std::all_of(m_installedApps.cbegin(), m_installedApps.cend(),
                  [](const InstalledApp& a) { return a.brewToken.has_value(); })) {
    return;
  }
  withBrewEnvironment([this](const BrewEnv& env) {
    // Read when the answer arrives, not when it was asked for, so a list reloaded or shortened in
    // the meantime isn't overwritten by an older copy.
    QList<InstalledApp> apps = m_installedApps;
    for (InstalledApp& app : apps) {
      app.brewToken = BrewUpdates::caskToken(QFileInfo(app.path).fileName(), app.name, env.second, env.first);
    }
    setInstalledApps(apps);
  });
}

void SoftwareState::scanSelectedApps() {
  if (m_appSelection.isEmpty() || m_isScanningApp) return;
  setIsScanningApp(true);
  scanNext(QStringList(m_appSelection.cbegin(), m_appSelection.cend()));
}

// Scans the first id still in the inventory and returns; the result's handler calls this again
// with the ids left. Ids whose application has gone are skipped by the loop, and the flag drops
// once none remain.
void SoftwareState::scanNext(QStringList ids) {
  while (!ids.isEmpty()) {
    const QString id = ids.takeFirst();
    auto app = std::find_if(m_installedApps.cbegin(), m_installedApps.cend(),
                            [&](const InstalledApp& a) { return a.bundleId == id; });
    if (app == m_installedApps.cend()) continue;
    // Copied, because the job runs elsewhere while m_installedApps may be replaced.
    const InstalledApp target = *app;
    const UninstallServices services = m_services.uninstall;
    Lane::of(lanes::softwareResidue)
        .run(
            this, [target, services] { return Uninstaller::scanLeftovers(target, services); },
            [this, id, ids](const Plan& plan) {
              modifyAppScanResults([&](PlanByBundle& results) { results.insert(id, plan); });
              scanNext(ids);
            });
    return;
  }
  setIsScanningApp(false);
}

void SoftwareState::uninstallSelectedApps() {
  if (m_isUninstalling || m_appSelection.isEmpty()) return;
  setIsUninstalling(true);
  setUninstallOutcomes({});
  setUninstallProgress(0);
  setUninstallStatus(QString());
  // The targets are fixed here, in inventory order, so later changes of the selection don't affect
  // this run. If no selected id is in the list, uninstallNext() gets zero targets and goes
  // straight to its closing branch.
  QList<InstalledApp> targets;
  for (const InstalledApp& app : m_installedApps) {
    if (m_appSelection.contains(app.bundleId)) targets.push_back(app);
  }
  uninstallNext(targets, 0, {}, 0);
}

// One step of the chain: outcomes and freed bytes are passed along by value until index reaches
// the number of targets, and only then are the list, selection and counters updated together.
void SoftwareState::uninstallNext(QList<InstalledApp> targets, int index, QList<UninstallOutcome> outcomes,
                                  quint64 freed) {
  const int n = int(targets.size());
  if (index >= n) {
    setUninstallOutcomes(outcomes);
    setUninstallStatus(QString());
    // Only successes leave the list: with A and B chosen and only A removed, B stays listed,
    // selected and with its scan result.
    QSet<QString> removed;
    for (const UninstallOutcome& o : outcomes) {
      if (o.succeeded()) removed.insert(o.bundleId);
    }
    if (!removed.isEmpty()) {
      lifetime().addUninstalled(qint64(removed.size()));
      lifetime().addCleanedBytes(freed);
      QList<InstalledApp> rest;
      for (const InstalledApp& app : m_installedApps) {
        if (!removed.contains(app.bundleId)) rest.push_back(app);
      }
      setInstalledApps(rest);
      setAppSelection(m_appSelection - removed);
      modifyAppScanResults([&](PlanByBundle& results) {
        for (const QString& id : removed) results.remove(id);
      });
    }
    setIsUninstalling(false);
    return;
  }
  const InstalledApp app = targets[index];
  setUninstallStatus(L10n::t(QStringLiteral("正在卸载 %1（%2/%3）")).arg(app.name).arg(index + 1).arg(n));
  const bool deletePersonal = m_browserDeletePersonal.contains(app.bundleId);
  const UninstallServices services = m_services.uninstall;
  // One app at a time, in order; an application going lets the app under
  // way finish and starts no other.
  Lane::of(lanes::softwareUninstall)
      .run(
          this,
          [app, deletePersonal, services] { return Uninstaller::performUninstall(app, deletePersonal, services); },
          [this, targets, index, outcomes, freed, n](const UninstallOutcome& o) mutable {
            outcomes.push_back(o);
            if (o.succeeded()) freed += o.appBytes + o.residueBytes;
            // Counts finished applications, failed ones included: after the second of three, index
            // is 1 and progress is 2/3.
            setUninstallProgress(double(index + 1) / double(n));
            // Passing n while stopping jumps to the closing branch, so what was already removed is
            // still recorded.
            uninstallNext(targets, Lane::stopping() ? n : index + 1, outcomes, freed);
          });
}

bool SoftwareState::isVersionNewer(const QString& candidate, const QString& installed) {
  // The leading :: reaches the free function; the bare name would find this member, which takes
  // QString.
  return ::isVersionNewer(candidate.toStdString(), installed.toStdString());
}

void SoftwareState::checkAppUpdates() {
  if (m_isCheckingAppUpdates) return;
  QList<InstalledApp> withFeed;
  for (const InstalledApp& app : m_installedApps) {
    if (app.feedURL) withFeed.push_back(app);
  }
  // Counts the applications that have a feed, not those with a newer version.
  setUpdatableAppCount(withFeed.size());
  if (withFeed.isEmpty()) {
    setAppUpdates({});
    // With no feeds to ask, the check still counts as done, so the page doesn't start it again on
    // its next visit.
    setAppUpdatesCheckedAt(QDateTime::currentDateTime());
    return;
  }
  setIsCheckingAppUpdates(true);
  QList<AppcastChecker::Feed> feeds;
  for (const InstalledApp& app : withFeed) feeds.push_back({app.bundleId, QUrl(*app.feedURL)});
  Lane::of(lanes::softwareFeeds).run(this, [feeds] { return AppcastChecker::fetchAll(feeds); },
                                     [this, withFeed](const AppcastChecker::Results& results) {
    VersionByBundle updates;
    for (const InstalledApp& app : withFeed) {
      auto r = results.constFind(app.bundleId);
      // An application without an answer, or whose feed offers the same or an older version, gets
      // no entry. The comparison uses the version it had when the check began.
      if (r != results.cend() && isVersionNewer(r->latestVersion, app.version)) {
        updates.insert(app.bundleId, r->latestVersion);
      }
    }
    setAppUpdates(updates);
    // Set before the flag drops, so there is no moment when the state looks both idle and never
    // checked, which is the page's condition for starting a check.
    setAppUpdatesCheckedAt(QDateTime::currentDateTime());
    setIsCheckingAppUpdates(false);
  });
}
