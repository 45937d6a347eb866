// BrewUpdates: Vesk's only way to talk to Homebrew. Finds `brew`, runs it
// through the process runner (argument vector, own process group, deadline
// that ends the group) with a fixed search path, and reads its output.
//
// The operations that start `brew` block their thread until it ends or its
// time-out passes: call them on a thread of their own, never the GUI's and
// never a pool's. caskToken() starts nothing. No state is kept.
#ifndef VESK_APP_SOFTWARE_BREWUPDATES_H_
#define VESK_APP_SOFTWARE_BREWUPDATES_H_

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

#include "services/Outcome.h"

namespace vesk::platform {
class ProcessRunner;
}

namespace BrewUpdates {

// One outdated formula or cask. "—" stands for a version Homebrew omits.
struct Package {
  QString name;
  QString installed;
  QString latest;
  bool isCask = false;
  QString id() const { return name; }
  bool operator==(const Package&) const = default;
};

// What every operation runs `brew` with; the runner is required.
struct Environment {
  vesk::platform::ProcessRunner* runner = nullptr;
  // Where `brew` is looked for first; null: this process's PATH.
  std::optional<QString> searchPath;
  // The home folder for ~/.linuxbrew; empty: none is looked at.
  QString home;
  // Replaces every operation's own time-out when set (tests).
  std::optional<std::chrono::milliseconds> timeout;
};

// `brew` on the search path, else the first executable of
// /home/linuxbrew/.linuxbrew/bin/brew, ~/.linuxbrew/bin/brew,
// /opt/homebrew/bin/brew, /usr/local/bin/brew. Asked afresh on each call.
std::optional<QString> executable(const Environment& env);

// Tokens of the installed casks; empty when `brew` is missing or fails.
QSet<QString> installedCasks(const Environment& env);
// Application entry ("Foo.app") → token, from one `brew info` per cask run
// one after another; a cask whose answer fails or does not parse adds nothing.
QHash<QString, QString> caskAppMap(const Environment& env);
// The token of one application, from the map or its names; starts nothing.
std::optional<QString> caskToken(const QString& fileName, const QString& appName,
                                 const QHash<QString, QString>& appMap, const QSet<QString>& casks);
// Outdated formulae then casks, sorted by name (code point order).
QList<Package> outdated(const Environment& env);
// done when upgraded; failed (reason "no-brew" without `brew`) otherwise,
// with Homebrew's last lines or the failure as the message.
Outcome upgrade(const Package& package, const Environment& env);
// deleted when Homebrew removed the cask; failed otherwise (reason "no-brew"
// without `brew`, "not-installed" for a cask Homebrew does not hold).
Outcome uninstallCask(const QString& token, const Environment& env);

}  // namespace BrewUpdates

#endif  // VESK_APP_SOFTWARE_BREWUPDATES_H_
