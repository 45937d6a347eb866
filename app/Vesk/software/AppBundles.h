// AppBundles: reading one application bundle for the inventory.
#ifndef VESK_APP_SOFTWARE_APPBUNDLES_H_
#define VESK_APP_SOFTWARE_APPBUNDLES_H_

#include <QString>
#include <optional>
#include <set>

#include "software/InstalledApp.h"

namespace AppBundles {

// The bundle `entryName` of `folder`: nothing when its Info.plist does not
// read, names no identifier, or names one already in `seen` (which then
// gains it). Measures its size and reads its advisories.
std::optional<InstalledApp> readBundle(const QString& folder, const QString& entryName, std::set<QString>& seen);

}  // namespace AppBundles

#endif  // VESK_APP_SOFTWARE_APPBUNDLES_H_
