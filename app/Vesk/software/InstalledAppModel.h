// InstalledAppModel (AppState.software.appModel): one row per installed
// application, in the state's order, with whether it is selected, the newer
// version the update check found, and the texts a row shows. Follows
// SoftwareState's installedApps, appSelection and appUpdates. The software
// page's sub-tabs show it through proxies that filter and sort it.
#ifndef VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_
#define VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_

#include <QtQml/qqmlregistration.h>

#include "services/StateListModel.h"

struct InstalledApp;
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
    IdLineRole,         // "bundle id · version"
    IconUrlRole,        // the icon's image address; empty without an icon
    SizeTextRole,
    AdvisoryTipRole,    // every advisory, "title：text", an empty line between; empty without
    BrewRole,           // installed by a Homebrew cask
  };
  Q_ENUM(Role)

  InstalledAppModel(const SoftwareState& state, QObject* parent);

  QVariant data(const QModelIndex& index, int role) const override;
  // The application of a row.
  const InstalledApp* app(int row) const;
  QHash<int, QByteArray> roleNames() const override;

 private:
  QStringList currentKeys() const override;
  const SoftwareState& m_state;
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPPMODEL_H_
