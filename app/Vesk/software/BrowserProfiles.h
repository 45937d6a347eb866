// BrowserProfiles: tells whether an application is a web browser and sorts
// a browser's leftover paths by what they hold, so an uninstall keeps the
// user's bookmarks, passwords and wallets unless asked otherwise.
// Pure functions over fixed marker tables; callable from any thread.
#ifndef VESK_APP_SOFTWARE_BROWSERPROFILES_H_
#define VESK_APP_SOFTWARE_BROWSERPROFILES_H_

#include <QString>
#include <array>

namespace BrowserProfiles {

enum class Kind { cache, personal, sensitive, shared, system, unverified };
inline constexpr std::array<Kind, 6> allKinds{Kind::cache,  Kind::personal, Kind::sensitive,
                                              Kind::shared, Kind::system,   Kind::unverified};

QString rawValue(Kind kind);
// Only personal and sensitive data may be chosen for deletion.
bool isUserSelectable(Kind kind);
QString label(Kind kind);
QString explanation(Kind kind);

bool isBrowser(const QString& bundleId, const QString& name, const QString& path);
bool isPersonalProfile(const QString& path, bool browser);
// Never answers `unverified`.
Kind classify(const QString& path, bool browser);

}  // namespace BrowserProfiles

#endif  // VESK_APP_SOFTWARE_BROWSERPROFILES_H_
