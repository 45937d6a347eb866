#include "software/InstalledAppsSupplier.h"

#include "software/SoftwareState.h"

InstalledAppsSupplier::InstalledAppsSupplier(SoftwareState& software, QObject* parent)
    : QObject(parent), m_software(software) {
  connect(&software, &SoftwareState::isLoadingAppsChanged, this, [this] {
    if (!m_software.isLoadingApps()) deliver();
  });
}

void InstalledAppsSupplier::whenInstalledAppsLoaded(QObject* receiver, Ready ready) {
  if (!m_software.isLoadingApps() && !m_software.installedApps().isEmpty()) {
    ready(current());
    return;
  }
  m_waiting.emplace_back(receiver, std::move(ready));
  if (!m_software.isLoadingApps()) m_software.loadInstalledApps();
}

InstalledAppsSource::Apps InstalledAppsSupplier::current() const {
  Apps apps;
  for (const InstalledApp& a : m_software.installedApps()) {
    apps.emplace_back(a.bundleId.toStdString(), a.name.toStdString());
  }
  return apps;
}

void InstalledAppsSupplier::deliver() {
  // A callback may ask again (a new scan): it waits for the next load.
  std::vector<std::pair<QPointer<QObject>, Ready>> waiting;
  waiting.swap(m_waiting);
  if (waiting.empty()) return;
  const Apps apps = current();
  for (auto& [receiver, ready] : waiting) {
    if (receiver) ready(apps);
  }
}
