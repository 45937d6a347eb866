/*
 * Filters the desktop entries under the data folders down to visible applications, turns them into
 * InstalledApp records without path or size, and sorts these by name.
 */
#include "software/DesktopApplications.h"

#include <QCollator>
#include <algorithm>

#include "platform/desktop_entries.h"
#include "platform/places.h"

namespace DesktopApplications {

QList<InstalledApp> scan(const vesk::platform::Places& places) {
  QList<InstalledApp> apps;
  for (const auto& e : vesk::platform::loadDesktopEntries(places.dataDirs())) {
    if (!e.isApplication || e.hidden || e.noDisplay || e.id.empty()) continue;
    InstalledApp app;
    app.bundleId = QString::fromStdString(e.id);
    // An entry without a Name shows its identifier, so no row is blank.
    app.name = e.name.empty() ? app.bundleId : QString::fromStdString(e.name);
    app.version = QStringLiteral("—");
    apps.push_back(std::move(app));
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stable, so entries with equal names keep the order they were loaded in.
  std::stable_sort(apps.begin(), apps.end(),
                   [&](const InstalledApp& a, const InstalledApp& b) { return collator.compare(a.name, b.name) < 0; });
  return apps;
}

}  // namespace DesktopApplications
