// StartupItem: what starts when the user logs in, and switching the user's
// own items on and off.
//
// Two kinds of item are listed: XDG autostart entries (the user's folder
// first; a system folder's entry counts only when no earlier folder holds an
// entry of the same file name) and systemd user units with an [Install]
// section (the user's unit folder, then /etc/systemd/user, then
// /usr/lib/systemd/user; an earlier folder's unit hides a later one of the
// same name). A system unit the user has enabled with a link of their own is
// the user's to switch.
//
// scan() and disabledLabels() read files only. setEnabled() rewrites an
// autostart entry in place, or runs `systemctl --user` through the process
// runner, and blocks until it ends: call it off the GUI thread.
#ifndef VESK_APP_SOFTWARE_STARTUPITEM_H_
#define VESK_APP_SOFTWARE_STARTUPITEM_H_

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>

#include "services/Outcome.h"

namespace vesk::platform {
class ProcessRunner;
}

struct StartupItem {
  enum class Scope { user, system };
  enum class Kind { autostart, unit };

  QString label;    // the file name without ".desktop" or ".service"
  QString program;  // the first word of Exec/ExecStart, " …" when more follow; "—" without one
  bool runAtLoad = false;
  Scope scope = Scope::user;
  QString path;  // the entry or unit file; the item's identity
  bool isEnabled = true;
  Kind kind = Kind::autostart;

  bool operator==(const StartupItem&) const = default;

  // Whether the user can switch it: their own items, and every autostart
  // entry (a system one is switched by a copy of the same name in the
  // user's autostart folder, which the desktop reads in its place).
  bool switchable() const { return scope == Scope::user || kind == Kind::autostart; }

  // Where the items are read from; fromEnvironment() gives the folders of
  // this process's XDG variables and systemd's fixed folders.
  struct Folders {
    QString userAutostart;
    QStringList systemAutostart;
    QString userUnits;
    QStringList systemUnits;
    static Folders fromEnvironment();
  };

  // Ordered by label (locale-aware, letter case ignored; equal labels keep
  // the folder order). Never fails: unreadable folders and files are left out.
  static QList<StartupItem> scan(const Folders& folders = Folders::fromEnvironment());

#ifdef VESK_TEST_REROOT
  // Test builds only: systemd's fixed unit folders and the default of
  // XDG_CONFIG_DIRS gain `prefix` in front. Empty undoes it.
  static void setTestRootPrefix(const QString& prefix);
#endif
};

namespace StartupControl {

inline constexpr std::chrono::milliseconds kTimeout{30000};

// Labels of the user's own items that are switched off.
QSet<QString> disabledLabels(const StartupItem::Folders& folders = StartupItem::Folders::fromEnvironment());

// Switches a switchable item: a user entry is rewritten in place; a system
// entry gets (or changes) its copy in the user's autostart folder of
// `folders`, with Hidden=true to switch it off; a unit goes through
// `systemctl --user`. A system unit runs nothing and fails with the
// administrator text. `runner` starts systemctl.
Outcome setEnabled(const StartupItem& item, bool enabled, vesk::platform::ProcessRunner& runner,
                   std::chrono::milliseconds timeout = kTimeout,
                   const StartupItem::Folders& folders = StartupItem::Folders::fromEnvironment());

}  // namespace StartupControl

#endif  // VESK_APP_SOFTWARE_STARTUPITEM_H_
