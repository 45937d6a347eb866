// InstalledAppsSupplier: answers another feature's request for the installed
// applications from the software state's list, through the state's own loader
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
  Apps current() const;
  void deliver();

  SoftwareState& m_software;
  std::vector<std::pair<QPointer<QObject>, Ready>> m_waiting;
};

#endif  // VESK_APP_SOFTWARE_INSTALLEDAPPSSUPPLIER_H_
