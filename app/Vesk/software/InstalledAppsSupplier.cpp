/*
 * Hands the software state's list of installed applications to a caller as pairs of bundle id and
 * name in standard strings, once that state has a loaded list.
 */
#include "software/InstalledAppsSupplier.h"

#include "software/SoftwareState.h"

InstalledAppsSupplier::InstalledAppsSupplier(SoftwareState& software, QObject* parent)
    : QObject(parent), m_software(software) {}

void InstalledAppsSupplier::whenInstalledAppsLoaded(QObject* receiver, Ready ready) {
  m_software.withInstalledApps(receiver, [ready = std::move(ready)](const QList<InstalledApp>& list) {
    Apps apps;
    apps.reserve(static_cast<size_t>(list.size()));
    for (const InstalledApp& a : list) apps.emplace_back(a.bundleId.toStdString(), a.name.toStdString());
    ready(apps);
  });
}
