// DesktopApplications: the least of the installed-application inventory
// that the clean scan needs on Linux: one InstalledApp per visible
// application entry of the desktop (name = the entry's Name, bundleId = its
// desktop file id), sorted by name. The full inventory comes with software
// management.
// Blocking file-system work: call it off the GUI thread.
#ifndef VESK_APP_SOFTWARE_DESKTOPAPPLICATIONS_H_
#define VESK_APP_SOFTWARE_DESKTOPAPPLICATIONS_H_

#include <QList>

#include "InstalledApp.h"

namespace vesk::platform {
class Places;
}

namespace DesktopApplications {

QList<InstalledApp> scan(const vesk::platform::Places& places);

}  // namespace DesktopApplications

#endif  // VESK_APP_SOFTWARE_DESKTOPAPPLICATIONS_H_
