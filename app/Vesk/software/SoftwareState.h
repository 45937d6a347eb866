// SoftwareState (AppState.software): the software page: the installed
// applications, their selection and leftover scans, the uninstall run and
// the update check. The flows that change it come with the software feature.
//
// Announcements follow StateProperty.h. Main thread only.
#ifndef VESK_APP_SOFTWARE_SOFTWARESTATE_H_
#define VESK_APP_SOFTWARE_SOFTWARESTATE_H_

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "services/EngineRecords.h"
#include "software/InstalledApp.h"
#include "services/StateProperty.h"
#include "software/InstalledAppModel.h"
#include "software/AppLeftoverMonitor.h"
#include "software/Uninstaller.h"

class LifetimeCounters;
namespace vesk::platform {
class ProcessRunner;
class RunningApps;
}  // namespace vesk::platform

class SoftwareState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.software")

 public:
  // Capitalised, so that QML reads the keys (SoftwareState.Update).
  enum class SoftwareSubTab { Uninstall, Update, Startup };
  Q_ENUM(SoftwareSubTab)
  enum class AppSortColumn { name, size, lastUsed, installDate };
  Q_ENUM(AppSortColumn)

  // Raw values are the Chinese labels; an unknown text gives nothing.
  static QString rawValue(SoftwareSubTab v);
  static QString rawValue(AppSortColumn v);
  static std::optional<SoftwareSubTab> softwareSubTabFromRawValue(const QString& raw);
  static std::optional<AppSortColumn> appSortColumnFromRawValue(const QString& raw);
  static constexpr std::array<SoftwareSubTab, 3> allSoftwareSubTabs{
      SoftwareSubTab::Uninstall, SoftwareSubTab::Update, SoftwareSubTab::Startup};
  static constexpr std::array<AppSortColumn, 4> allAppSortColumns{
      AppSortColumn::name, AppSortColumn::size, AppSortColumn::lastUsed, AppSortColumn::installDate};

  // One application's uninstall result (Uninstaller.h).
  using UninstallOutcome = ::UninstallOutcome;

  // Installed cask tokens, and application file name -> cask token.
  using BrewEnv = std::pair<QSet<QString>, QHash<QString, QString>>;
  using PlanByBundle = QHash<QString, Plan>;
  using VersionByBundle = QHash<QString, QString>;

  // What the feature uses from outside, every pointer required: AppState
  // builds the system's, each test its fakes. The sub-tabs' controllers and
  // the leftover monitor the state makes use the same.
  struct Services {
    LifetimeCounters* lifetime = nullptr;  // the root's; the uninstall run adds to them
    InventoryEnvironment inventory;        // the installed applications
    BrewUpdates::Environment brew;         // Homebrew
    UninstallServices uninstall;           // the engine, the Trash, running copies
    vesk::platform::RunningApps* runningApps = nullptr;  // the running badge
    vesk::platform::ProcessRunner* startupRunner = nullptr;  // systemctl, for the startup items
    AppLeftoverMonitor::Services leftovers;  // applications removed outside Vesk
  };

  explicit SoftwareState(Services services, QObject* parent = nullptr);
  ~SoftwareState() override;

  const Services& services() const { return m_services; }
  LifetimeCounters& lifetime() const { return *m_services.lifetime; }
  // Notices applications removed outside Vesk; the shell starts it.
  AppLeftoverMonitor* leftoverMonitor() const { return m_leftoverMonitor; }

  // Loads the inventory into installedApps; with `includeBrew` the Homebrew
  // environment is fetched first. Does nothing while a load runs.
  Q_INVOKABLE void loadInstalledApps(bool includeBrew = false);
  // The one way other features get the installed applications: `then` gets
  // the list at once when a load has completed and none runs, else when the
  // load under way (or the one this starts) ends. Nothing reaches a
  // `receiver` that is gone by then.
  void withInstalledApps(QObject* receiver, std::function<void(const QList<InstalledApp>&)> then);
  // Gives every application its cask token, when one lacks it.
  Q_INVOKABLE void enrichBrewTokens();
  // Scans each selected application for leftovers into appScanResults.
  Q_INVOKABLE void scanSelectedApps();
  // Uninstalls the selected applications one after another, in inventory order.
  Q_INVOKABLE void uninstallSelectedApps();
  // Asks every application with a feed whether a newer version exists.
  Q_INVOKABLE void checkAppUpdates();
  // True when `candidate` is a newer version than `installed` (the one rule
  // of VersionCompare.h).
  static bool isVersionNewer(const QString& candidate, const QString& installed);
  // Calls `then` with the Homebrew environment, fetched once per state (off
  // the GUI thread the first time).
  void withBrewEnvironment(std::function<void(const BrewEnv&)> then);
  // Looks for `brew` off the GUI thread and sets brewInstalled.
  void findBrew();

  // Properties the flows own are read-only to QML; the views set only the
  // search and the sub-tab, and choose the sort through the uninstall tab.
  VESK_ON_CHANGE(QList<InstalledApp>, installedApps, InstalledApps)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isLoadingApps, IsLoadingApps)
  VESK_ALWAYS(std::optional<BrewEnv>, brewEnvCache, BrewEnvCache)
  VESK_ON_CHANGE(QSet<QString>, appSelection, AppSelection)
  VESK_ALWAYS(PlanByBundle, appScanResults, AppScanResults)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isScanningApp, IsScanningApp)
  VESK_ON_CHANGE_PROPERTY(QString, appSearch, AppSearch)
  VESK_ON_CHANGE_PROPERTY(SoftwareSubTab, softwareSubTab, SoftwareSubTab, SoftwareSubTab::Uninstall)
  VESK_ON_CHANGE_READONLY_PROPERTY(AppSortColumn, sortColumn, SortColumn, AppSortColumn::name)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, sortAscending, SortAscending, true)
  VESK_ON_CHANGE(QSet<QString>, browserDeletePersonal, BrowserDeletePersonal)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isUninstalling, IsUninstalling)
  VESK_ON_CHANGE_READONLY_PROPERTY(double, uninstallProgress, UninstallProgress)
  VESK_ON_CHANGE_READONLY_PROPERTY(QString, uninstallStatus, UninstallStatus)
  VESK_ALWAYS(QList<UninstallOutcome>, uninstallOutcomes, UninstallOutcomes)
  VESK_ON_CHANGE(VersionByBundle, appUpdates, AppUpdates)
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, isCheckingAppUpdates, IsCheckingAppUpdates)
  VESK_ON_CHANGE(std::optional<QDateTime>, appUpdatesCheckedAt, AppUpdatesCheckedAt)
  VESK_ON_CHANGE_READONLY_PROPERTY(qint64, updatableAppCount, UpdatableAppCount)
  // Whether `brew` was found the last time it was looked for: what needs
  // Homebrew is offered only then.
  VESK_ON_CHANGE_READONLY_PROPERTY(bool, brewInstalled, BrewInstalled)

  Q_PROPERTY(quint64 selectedAppBytes READ selectedAppBytes NOTIFY selectedAppBytesChanged)
  Q_PROPERTY(InstalledAppModel* appModel READ appModel CONSTANT)

 public:
  // Derived, computed afresh on every read.
  quint64 selectedAppBytes() const;

  // The installed applications in the state's order.
  InstalledAppModel* appModel() const { return m_appModel; }

 signals:
  // The applications or the selection changed.
  void selectedAppBytesChanged();

 private:
  void uninstallNext(QList<InstalledApp> targets, int index, QList<UninstallOutcome> outcomes, quint64 freed);
  void scanNext(QStringList ids);

  Services m_services;
  InstalledAppModel* m_appModel = nullptr;  // owned (child)
  AppLeftoverMonitor* m_leftoverMonitor = nullptr;  // owned (child)
  bool m_appsLoaded = false;  // a load has delivered its list
};

#endif  // VESK_APP_SOFTWARE_SOFTWARESTATE_H_
