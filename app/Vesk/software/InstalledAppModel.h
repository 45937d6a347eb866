// InstalledAppModel (AppState.software.appModel): one row per installed
// application, in the state's order, with whether it is selected and the
// newer version the update check found. Follows SoftwareState's
// installedApps, appSelection and appUpdates.
#ifndef VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_
#define VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_

#include <QtQml/qqmlregistration.h>

#include "services/StateListModel.h"

class SoftwareState;

class InstalledAppModel : public StateListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("reached through AppState.software.appModel")

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    BundleIdRole,
    PathRole,
    VersionRole,
    InstallDateRole,  // invalid date when unknown
    SizeBytesRole,
    LastUsedRole,  // invalid date when unknown
    AdvisoriesRole,
    BrewTokenRole,  // empty when the application is no cask
    HasFeedRole,
    SelectedRole,
    UpdateVersionRole,  // empty when no newer version is known
  };
  Q_ENUM(Role)

  InstalledAppModel(const SoftwareState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  const SoftwareState& m_state;
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_
