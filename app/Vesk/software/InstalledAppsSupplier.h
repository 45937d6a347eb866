// InstalledAppsSupplier: answers another feature's request for the installed
// applications from the software state's list, through the state's one loader (SoftwareState::withInstalledApps)
// (at most one load at a time, whoever asks).
// Main thread only.
#ifndef VESK_APP_SOFTWARE_INSTALLEDAPPSSUPPLIER_H_
#define VESK_APP_SOFTWARE_INSTALLEDAPPSSUPPLIER_H_

#include <QObject>
#include <QPointer>
#include <vector>

#include "services/InstalledAppsSource.h"

class SoftwareState;

class InstalledAppsSupplier : public QObject, public InstalledAppsSource {
  Q_OBJECT

 public:
  explicit InstalledAppsSupplier(SoftwareState& software, QObject* parent = nullptr);

  void whenInstalledAppsLoaded(QObject* receiver, Ready ready) override;

 private:
  SoftwareState& m_software;
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPPSSUPPLIER_H_
