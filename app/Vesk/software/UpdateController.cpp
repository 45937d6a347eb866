/*
 * Turns two kinds of background work, feed checks and Homebrew runs, into rows and texts for the
 * update page. Each run copies what it needs on the main thread, hands the copy to a lane, and
 * comes back to a callback that writes the results into this object's change-signalling state. The
 * signals wired up in the constructor then refresh the role values, the Homebrew rows and the
 * derived texts. Busy flags and the set of packages being upgraded keep the same work from being
 * started twice.
 */
#include "software/UpdateController.h"

#include <algorithm>

#include "L10n.h"
#include "kit/TextFormat.h"
#include "services/Lanes.h"
#include "services/AppcastChecker.h"
#include "software/InstalledAppModel.h"
#include "software/SoftwareState.h"

namespace {

// Homebrew answers through child processes, each waited for on this lane's
// own threads.
Lane& childLane() { return Lane::of(lanes::softwareChildren); }

// A text of the application's own string tables (not L10n's).
QString bundleText(const char* key) { return L10n::t(QString::fromUtf8(key)); }

}  // namespace

// The signal wiring here keeps the computed properties current: none of them is stored, so a
// property that comes to depend on another field needs a connection to that field's signal as
// well.
UpdateController::UpdateController(SoftwareState& state, QObject* parent) : QObject(parent), m_state(&state) {
  m_apps = new InstalledAppProxy(*state.appModel(), state.installedApps(), this);
  // These role values are worked out on each read from m_updateChecks and m_answered, so the proxy
  // can't tell when they change; whoever changes either has to call touch() for the three roles.
  m_apps->setExtraRoles({{CheckRole, "check"}, {LatestRole, "latest"}, {PageUrlRole, "pageUrl"}},
                        [this](const InstalledApp& app, int role) -> QVariant {
                          const auto check = m_updateChecks.constFind(app.bundleId);
                          const bool newer = check != m_updateChecks.cend();
                          switch (role) {
                            // A recorded newer version wins; otherwise an answered feed means the
                            // installed version is current, and no answer gives None. An app whose
                            // feed failed is therefore not shown as up to date.
                            case CheckRole:
                              return static_cast<int>(newer                   ? FeedCheck::Newer
                                                      : answered(app.bundleId) ? FeedCheck::Current
                                                                               : FeedCheck::None);
                            case LatestRole: return newer ? check->latestVersion : QString();
                            case PageUrlRole: return newer && check->pageURL ? check->pageURL->toString() : QString();
                            default: return {};
                          }
                        });
  // The same condition as in updatableApps(), so the rows listed and the number in the title
  // agree.
  m_apps->setAccept([](const InstalledApp& app, qsizetype) { return app.feedURL.has_value(); });
  m_packages = new SoftwareRows({{PackageNameRole, "name"},
                                 {PackageVersionsRole, "versions"},
                                 {PackageIsCaskRole, "isCask"},
                                 {PackageBrewingRole, "brewing"}},
                                this);

  // The title and canCheckUpdates both count the apps with a feed, so a new inventory can change
  // either.
  connect(&state, &SoftwareState::installedAppsChanged, this, [this] {
    emit updateTitleChanged();
    emit canCheckUpdatesChanged();
  });
  connect(this, &UpdateController::isCheckingChanged, this, &UpdateController::canCheckUpdatesChanged);
  for (auto signal : {&UpdateController::lastCheckedChanged, &UpdateController::updateChecksChanged,
                      &UpdateController::checkedCountChanged}) {
    connect(this, signal, this, &UpdateController::updateStatusLineChanged);
  }
  connect(this, &UpdateController::updateChecksChanged, this, [this] {
    for (int role : {CheckRole, LatestRole, PageUrlRole}) m_apps->touch(role);
  });
  connect(&state, &SoftwareState::brewInstalledChanged, this, &UpdateController::brewAvailableChanged);
  // A row mixes package data with its upgrade mark, so a change to either one rebuilds the rows.
  for (auto signal : {&UpdateController::brewPackagesChanged, &UpdateController::brewingPackagesChanged}) {
    connect(this, signal, this, &UpdateController::showPackages);
  }
}

// Gives an empty list once the state object is gone, which also makes canCheckUpdates() false.
QList<InstalledApp> UpdateController::updatableApps() const {
  QList<InstalledApp> out;
  if (!m_state) return out;
  for (const InstalledApp& app : m_state->installedApps()) {
    if (app.feedURL) out.push_back(app);
  }
  return out;
}

void UpdateController::showPackages() {
  // The row function keeps its own copies, so the row count handed to show() and the list read by
  // packages.at(row) stay in step until the next call, even after the members change.
  const Packages packages = m_brewPackages;
  const QSet<QString> brewing = m_brewingPackages;
  m_packages->show(int(packages.size()), [packages, brewing](int row, int role) -> QVariant {
    const BrewUpdates::Package& p = packages.at(row);
    switch (role) {
      case PackageNameRole: return p.name;
      case PackageVersionsRole: return p.installed + QStringLiteral(" → ") + p.latest;
      case PackageIsCaskRole: return p.isCask;
      case PackageBrewingRole: return brewing.contains(p.name);
      default: return {};
    }
  });
}

QString UpdateController::updateTitle() const {
  return kit::fillFormat(bundleText("%@ 个应用带更新源"), {qlonglong(updatableApps().size())});
}

// The cases are tested in order: no check yet, at least one newer version, no feed that answered,
// and last everything current. With two updates found, the count is shown whatever m_checkedCount
// says.
QString UpdateController::updateStatusLine() const {
  if (!m_lastChecked) return L10n::t(QStringLiteral("读取各 App 的更新源，与本机版本比较"));
  const QString time = L10n::timeText(m_lastChecked->toLocalTime().time());
  if (!m_updateChecks.isEmpty()) {
    return kit::fillFormat(L10n::t(QStringLiteral("发现 %d 个更新 · 已检查 %@")), {m_updateChecks.size(), time});
  }
  if (m_checkedCount < 1) return kit::fillFormat(L10n::t(QStringLiteral("部分源未能检查 · 已检查 %@")), {time});
  return kit::fillFormat(L10n::t(QStringLiteral("所有 App 都是最新版本 · 已检查 %@")), {time});
}

bool UpdateController::canCheckUpdates() const { return !m_isChecking && !updatableApps().isEmpty(); }

QString UpdateController::brewHeading() const {
  return kit::fillFormat(L10n::t(QStringLiteral("Homebrew 待更新 %d 个")), {int(m_brewPackages.size())});
}

bool UpdateController::brewAvailable() const { return m_state && m_state->brewInstalled(); }

// Does nothing while a check is running, so one set of results can't overwrite another. The feed
// list is built here, on the main thread, and the worker sees only that copy.
void UpdateController::checkUpdates() {
  if (m_isChecking || !m_state) return;
  setIsChecking(true);
  QList<AppcastChecker::Feed> feeds;
  for (const InstalledApp& app : updatableApps()) feeds.push_back({app.bundleId, QUrl(*app.feedURL)});
  Lane::of(lanes::softwareFeeds).run(this, [feeds] { return AppcastChecker::fetchAll(feeds); },
                                     [this](const AppcastChecker::Results& results) {
    UpdateChecks checks;
    QSet<QString> answered;
    // The list may have changed while the feeds were read.
    for (const InstalledApp& app : updatableApps()) {
      auto r = results.constFind(app.bundleId);
      // A feed without a result leaves its app out of the answered set, so the app's CheckRole
      // reads None.
      if (r == results.cend()) continue;
      answered.insert(app.bundleId);
      // Compared with the version installed now, not the one at the start: an app updated from 1.0
      // to 1.1 during the check gets no entry when the feed offers 1.1.
      if (SoftwareState::isVersionNewer(r->latestVersion, app.version)) {
        checks.insert(app.bundleId, UpdateCheck{app.bundleId, app.name, r->latestVersion, app.version, r->pageURL});
      }
    }
    // Set before setUpdateChecks(), whose signal makes the rows read answered() again.
    m_answered = answered;
    setUpdateChecks(checks);
    // m_answered has no signal of its own. When nothing newer is found the checks can stay empty
    // while rows still move from None to Current, so the roles are touched here too.
    for (int role : {CheckRole, LatestRole, PageUrlRole}) m_apps->touch(role);
    setLastChecked(QDateTime::currentDateTime());
    setCheckedCount(results.size());
    // Cleared after the results are stored, so a listener to this or to updatesChecked reads the
    // finished check.
    setIsChecking(false);
    emit updatesChecked();
  });
}

void UpdateController::checkBrew() {
  if (m_isCheckingBrew || !m_state) return;
  setIsCheckingBrew(true);
  const BrewUpdates::Environment env = m_state->services().brew;
  // The list and the presence of the executable are read in one job and arrive together, so the
  // message below is chosen from a matching pair.
  childLane().run(
      this, [env] { return std::make_pair(BrewUpdates::outdated(env), BrewUpdates::executable(env).has_value()); },
      [this](const std::pair<Packages, bool>& listed) {
        // The state may have been destroyed while the job ran, hence the second test of the
        // pointer.
        if (m_state) m_state->setBrewInstalled(listed.second);
        setBrewPackages(listed.first);
        // A missing brew is tested first, since an empty list would otherwise be reported as
        // everything being up to date.
        if (!listed.second) {
          setBrewMessage(L10n::t(QStringLiteral("未找到 brew 可执行文件")));
        } else if (listed.first.isEmpty()) {
          setBrewMessage(L10n::t(QStringLiteral("Homebrew 全部最新")));
        } else {
          setBrewMessage(std::nullopt);
        }
        setIsCheckingBrew(false);
      });
}

// Ignores a name already being upgraded and one not in the current list. Different packages may be
// started while another is still marked.
void UpdateController::upgradeBrew(const QString& name) {
  if (!m_state || m_brewingPackages.contains(name)) return;
  auto package = std::find_if(m_brewPackages.cbegin(), m_brewPackages.cend(),
                              [&](const BrewUpdates::Package& p) { return p.name == name; });
  if (package == m_brewPackages.cend()) return;
  // Copied because a check that ends during the upgrade can replace m_brewPackages.
  const BrewUpdates::Package p = *package;
  modifyBrewingPackages([&](QSet<QString>& s) { s.insert(name); });
  const BrewUpdates::Environment env = m_state->services().brew;
  childLane().run(this, [p, env] { return BrewUpdates::upgrade(p, env); }, [this, name, env](const Outcome& o) {
    setBrewMessage(o.succeeded() ? kit::fillFormat(L10n::t(QStringLiteral("%@ 已升级")), {name})
                                 : kit::fillFormat(L10n::t(QStringLiteral("%@ 升级失败：%@")), {name, L10n::tMessage(o.message)}));
    // A failed upgrade leaves the list as it was and only drops the mark, so the package can be
    // tried again.
    if (!o.succeeded()) {
      modifyBrewingPackages([&](QSet<QString>& s) { s.remove(name); });
      return;
    }
    // After a success the outdated list is read anew, and the package stays marked until that
    // arrives. The new list goes in before the mark is dropped; the other way round, the old row
    // would briefly look ready to upgrade again.
    childLane().run(this, [env] { return BrewUpdates::outdated(env); }, [this, name](const Packages& packages) {
      setBrewPackages(packages);
      modifyBrewingPackages([&](QSet<QString>& s) { s.remove(name); });
    });
  });
}
