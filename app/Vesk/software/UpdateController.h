// UpdateController: the update sub-tab's controller, made with the software
// page (SoftwarePage.updates). It lists the installed applications that name
// an update feed (`apps`, in inventory order, with what the sub-tab's own
// feed check found for each), runs that check, and lists, checks and
// upgrades Homebrew's outdated packages (`packages`). Its results are the
// page's own: a check here leaves SoftwareState's update results alone.
//
// Feeds and Homebrew are read off the GUI thread. Main thread only.
#ifndef VESK_APP_SOFTWARE_UPDATECONTROLLER_H_
#define VESK_APP_SOFTWARE_UPDATECONTROLLER_H_

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "services/StateProperty.h"
#include "software/BrewUpdates.h"
#include "software/InstalledApp.h"
#include "software/InstalledAppProxy.h"
#include "software/SoftwareRows.h"

class SoftwareState;

// One application for which the page's feed check found a newer version.
struct UpdateCheck {
  QString bundleId;
  QString appName;
  QString latestVersion;
  QString currentVersion;
  std::optional<QUrl> pageURL;
  bool operator==(const UpdateCheck&) const = default;
};

class UpdateController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SoftwarePage")

 public:
  // Roles the application list adds to InstalledAppModel's.
  enum Role {
    CheckRole = Qt::UserRole + 100,  // a FeedCheck, as its number
    LatestRole,                      // the newer version; empty without one
    PageUrlRole,                     // the release page; empty without one
  };
  Q_ENUM(Role)
  // What the page's feed check found for an application: not asked or no
  // answer, a newer version, or the installed one is the latest.
  enum class FeedCheck { None, Newer, Current };
  Q_ENUM(FeedCheck)
  // A row of the Homebrew list.
  enum PackageRole { PackageNameRole = Qt::UserRole + 1, PackageVersionsRole, PackageIsCaskRole, PackageBrewingRole };
  Q_ENUM(PackageRole)
  using UpdateChecks = QHash<QString, UpdateCheck>;
  using Packages = QList<BrewUpdates::Package>;

  VESK_ON_CHANGE(UpdateChecks, updateChecks, UpdateChecks)
  VESK_ON_CHANGE(bool, isChecking, IsChecking)
  VESK_ON_CHANGE(std::optional<QDateTime>, lastChecked, LastChecked)
  VESK_ON_CHANGE(qint64, checkedCount, CheckedCount)
  VESK_ON_CHANGE(Packages, brewPackages, BrewPackages)
  VESK_ON_CHANGE(bool, isCheckingBrew, IsCheckingBrew)
  VESK_ON_CHANGE(QSet<QString>, brewingPackages, BrewingPackages)
  VESK_ON_CHANGE(std::optional<QString>, brewMessage, BrewMessage)

 private:
  Q_PROPERTY(InstalledAppProxy* apps READ apps CONSTANT)
  Q_PROPERTY(SoftwareRows* packages READ packages CONSTANT)
  Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
  Q_PROPERTY(bool isCheckingBrew READ isCheckingBrew NOTIFY isCheckingBrewChanged)
  Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY updateTitleChanged)
  Q_PROPERTY(QString updateStatusLine READ updateStatusLine NOTIFY updateStatusLineChanged)
  Q_PROPERTY(bool canCheckUpdates READ canCheckUpdates NOTIFY canCheckUpdatesChanged)
  Q_PROPERTY(QString brewMessageText READ brewMessageText NOTIFY brewMessageChanged)
  Q_PROPERTY(QString brewHeading READ brewHeading NOTIFY brewPackagesChanged)
  // Homebrew's check is offered only where `brew` is installed.
  Q_PROPERTY(bool brewAvailable READ brewAvailable NOTIFY brewAvailableChanged)

 public:
  UpdateController(SoftwareState& state, QObject* parent);

  InstalledAppProxy* apps() const { return m_apps; }
  SoftwareRows* packages() const { return m_packages; }
  // The installed applications with a feed, in list order.
  QList<InstalledApp> updatableApps() const;
  // The feed of the application answered the last check.
  bool answered(const QString& bundleId) const { return m_answered.contains(bundleId); }

  QString updateTitle() const;
  QString updateStatusLine() const;
  bool canCheckUpdates() const;
  QString brewMessageText() const { return m_brewMessage.value_or(QString()); }
  QString brewHeading() const;
  bool brewAvailable() const;

  Q_INVOKABLE void checkUpdates();
  Q_INVOKABLE void checkBrew();
  Q_INVOKABLE void upgradeBrew(const QString& name);

 signals:
  void updateTitleChanged();
  void updateStatusLineChanged();
  void canCheckUpdatesChanged();
  // The feed check has ended.
  void updatesChecked();
  void brewAvailableChanged();

 private:
  void showPackages();

  QPointer<SoftwareState> m_state;
  InstalledAppProxy* m_apps = nullptr;  // owned (child)
  SoftwareRows* m_packages = nullptr;   // owned (child)
  QSet<QString> m_answered;
};

#endif  // VESK_APP_SOFTWARE_UPDATECONTROLLER_H_
