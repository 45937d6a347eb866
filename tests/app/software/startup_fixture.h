// Startup folders under the software fixture: the user's XDG config folder,
// two system XDG config folders, and systemd's fixed user-unit folders
// re-rooted under the fixture. A fake `systemctl` on PATH logs its arguments
// and answers as the test sets.
#pragma once

#include <unistd.h>

#include <QFile>

#include "fixture.h"
#include "software/StartupItem.h"

class StartupFixture : public SoftwareFixture {
 public:
  StartupFixture() {
    configHome = home + "/.config";
    xdg1 = root + "/xdg1";
    xdg2 = root + "/xdg2";
    setEnv("XDG_CONFIG_HOME", configHome);
    setEnv("XDG_CONFIG_DIRS", xdg1 + ":" + xdg2);
    StartupItem::setTestRootPrefix(sysroot);
    userAutostart = configHome + "/autostart";
    userUnits = configHome + "/systemd/user";
    etcUnits = sysroot + "/etc/systemd/user";
    libUnits = sysroot + "/usr/lib/systemd/user";
    for (const QString& d : {userAutostart, userUnits, etcUnits, libUnits}) QDir().mkpath(d);
    log = root + "/systemctl.log";
    answer(0, "");
  }
  ~StartupFixture() { StartupItem::setTestRootPrefix({}); }

  // The fake systemctl: logs "$*", writes `err` to standard error, exits `code`.
  void answer(int code, const QByteArray& err, const QByteArray& extra = {}) const {
    tool("systemctl", "echo \"$*\" >> '" + log.toUtf8() + "'\n" + extra + "printf '%s\\n' '" + err +
                          "' >&2\nexit " + QByteArray::number(code) + "\n");
  }
  QByteArray logged() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  void autostart(const QString& folder, const QString& file, const QByteArray& body) const {
    write(folder + "/" + file, "# kept comment\n[Desktop Entry]\n" + body);
  }
  void unit(const QString& folder, const QString& file, const QByteArray& body) const { write(folder + "/" + file, body); }
  // A link in `folder`/`target`.wants to the unit file.
  static void link(const QString& folder, const QString& target, const QString& unitPath) {
    const QString wants = folder + "/" + target;
    QDir().mkpath(wants);
    QFile::link(unitPath, wants + "/" + QFileInfo(unitPath).fileName());
  }

  QString configHome, xdg1, xdg2, userAutostart, userUnits, etcUnits, libUnits, log;

};
