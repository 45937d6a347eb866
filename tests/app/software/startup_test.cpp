// Startup items on fixture folders: which entries and units are listed, in
// which scope and state and order; switching an autostart entry rewrites
// it; switching a unit runs the fake systemctl, whose exit status alone
// decides; a system item runs nothing.
#include <QTest>
#include <gtest/gtest.h>

#include "platform/process_runner.h"
#include "software/StartupItem.h"
#include "startup_fixture.h"

namespace {

vesk::platform::ProcessRunner& runner() { return vesk::platform::ProcessRunner::system(); }

const QByteArray kService = "[Unit]\nDescription=x\n[Service]\nExecStart=";

// Sets up the mixed tree most tests read.
void populate(StartupFixture& f) {
  f.autostart(f.userAutostart, "zeta.desktop", "Type=Application\nName=Zeta\nExec=\"/opt/my zeta/run\" --daemon\n");
  f.autostart(f.userAutostart, "Alpha.desktop", "Type=Application\nExec=alpha\nHidden=true\n");
  f.autostart(f.userAutostart, "gnome-off.desktop", "Type=Application\nExec=g\nX-GNOME-Autostart-enabled=false\n");
  f.write(f.userAutostart + "/notes.txt", "[Desktop Entry]\nExec=n\n");
  f.write(f.userAutostart + "/broken.desktop", "no group here\n");
  f.autostart(f.xdg1 + "/autostart", "zeta.desktop", "Type=Application\nExec=system-zeta\n");  // shadowed
  f.autostart(f.xdg1 + "/autostart", "beta.desktop", "Type=Application\nExec=beta\n");
  f.autostart(f.xdg2 + "/autostart", "beta.desktop", "Type=Application\nExec=other-beta\nHidden=true\n");  // shadowed

  f.unit(f.userUnits, "sync.service", kService + "-/usr/bin/sync-daemon --watch\n[Install]\nWantedBy=default.target\n");
  StartupFixture::link(f.userUnits, "default.target.wants", f.userUnits + "/sync.service");
  f.unit(f.userUnits, "noinstall.service", kService + "/bin/true\n");
  f.unit(f.userUnits, "timer-only.service", kService + "/bin/t\n[Install]\nAlso=t.timer\n");

  f.unit(f.etcUnits, "admin.service", kService + "/usr/bin/admin\n[Install]\nWantedBy=default.target\n");
  StartupFixture::link(f.etcUnits, "default.target.wants", f.etcUnits + "/admin.service");
  f.unit(f.libUnits, "admin.service", kService + "/usr/bin/shadowed\n[Install]\nWantedBy=default.target\n");
  f.unit(f.libUnits, "pipewire.service",
         kService + "/usr/bin/pipewire\n[Install]\nWantedBy=default.target\n");
  StartupFixture::link(f.userUnits, "default.target.wants", f.libUnits + "/pipewire.service");
  f.unit(f.libUnits, "masked.service", kService + "/usr/bin/m\n[Install]\nWantedBy=default.target\n");
  StartupFixture::link(f.userUnits, "default.target.wants", f.libUnits + "/masked.service");
  QFile::link("/dev/null", f.userUnits + "/masked.service");
  f.unit(f.libUnits, "plain.service", kService + "/usr/bin/plain\n[Install]\nRequiredBy=x.target\n");
}

struct Expected {
  const char* label;
  const char* program;
  bool runAtLoad;
  StartupItem::Scope scope;
  bool enabled;
};

TEST(StartupItems, StatesScopesShadowingAndOrder) {
  StartupFixture f;
  populate(f);
  const QList<StartupItem> items = StartupItem::scan();
  using S = StartupItem::Scope;
  const std::vector<Expected> expected = {
      {"admin", "/usr/bin/admin", true, S::system, true},     // /etc hides /usr/lib
      {"Alpha", "alpha", true, S::user, false},               // Hidden=true
      {"beta", "beta", true, S::system, true},                // the first system folder wins
      {"gnome-off", "g", true, S::user, false},               // GNOME's own switch
      {"masked", "/usr/bin/m", true, S::user, false},         // linked, but masked
      {"pipewire", "/usr/bin/pipewire", true, S::user, true},  // a system unit the user enabled
      {"plain", "/usr/bin/plain", false, S::system, false},   // no link anywhere
      {"sync", "/usr/bin/sync-daemon …", true, S::user, true},
      {"timer-only", "/bin/t", false, S::user, false},
      {"zeta", "/opt/my zeta/run …", true, S::user, true},  // the user's entry hides the system one
  };
  ASSERT_EQ(items.size(), qsizetype(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(items[qsizetype(i)].label, expected[i].label);
    EXPECT_EQ(items[qsizetype(i)].program, expected[i].program);
    EXPECT_EQ(items[qsizetype(i)].runAtLoad, expected[i].runAtLoad);
    EXPECT_EQ(items[qsizetype(i)].scope, expected[i].scope);
    EXPECT_EQ(items[qsizetype(i)].isEnabled, expected[i].enabled);
  }
  EXPECT_EQ(items[0].path, f.etcUnits + "/admin.service");
  EXPECT_EQ(items[5].path, f.libUnits + "/pipewire.service");
  EXPECT_EQ(StartupControl::disabledLabels(), (QSet<QString>{"Alpha", "gnome-off", "masked", "timer-only"}));
}

TEST(StartupItems, MissingFoldersGiveAnEmptyList) {
  StartupFixture f;
  QDir(f.configHome).removeRecursively();
  QDir(f.sysroot).removeRecursively();
  EXPECT_TRUE(StartupItem::scan().isEmpty());
}

TEST(StartupItems, SwitchingAnAutostartEntryRewritesItAndKeepsTheRest) {
  StartupFixture f;
  populate(f);
  auto find = [](const QString& label) {
    for (const StartupItem& i : StartupItem::scan()) {
      if (i.label == label) return i;
    }
    return StartupItem{};
  };
  const StartupItem zeta = find("zeta");
  EXPECT_EQ(said(StartupControl::setEnabled(zeta, false, runner())), said(OutcomeKind::done, "已停用"));
  QFile file(zeta.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("# kept comment")) << text.constData();
  EXPECT_TRUE(text.contains("Name=Zeta")) << text.constData();
  EXPECT_TRUE(text.contains("Hidden=true")) << text.constData();
  EXPECT_FALSE(find("zeta").isEnabled);  // the rescan reads what was written

  for (const char* label : {"Alpha", "gnome-off"}) {
    EXPECT_EQ(said(StartupControl::setEnabled(find(label), true, runner())), said(OutcomeKind::done, "已启用"));
    EXPECT_TRUE(find(label).isEnabled) << label;
  }
  EXPECT_TRUE(f.logged().isEmpty());  // entries are files: systemctl is not asked
}

// The desktop reads the user's autostart folder before the system's, and a
// user entry of the same name with Hidden=true hides the system one: that is
// how a system entry is switched, its own file never written.
TEST(StartupItems, ASystemEntryIsSwitchedByTheUsersCopyOfIt) {
  StartupFixture f;
  populate(f);
  f.autostart(f.xdg1 + "/autostart", "system-off.desktop", "Type=Application\nExec=s\nHidden=true\n");
  auto find = [](const QString& label) {
    for (const StartupItem& i : StartupItem::scan()) {
      if (i.label == label) return i;
    }
    return StartupItem{};
  };
  const StartupItem beta = find("beta");
  ASSERT_EQ(beta.scope, StartupItem::Scope::system);
  EXPECT_TRUE(beta.switchable());
  QFile systemFile(beta.path);
  ASSERT_TRUE(systemFile.open(QIODevice::ReadOnly));
  const QByteArray systemText = systemFile.readAll();
  systemFile.close();

  EXPECT_EQ(said(StartupControl::setEnabled(beta, false, runner())), said(OutcomeKind::done, "已停用"));
  QFile copy(f.userAutostart + "/beta.desktop");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray copied = copy.readAll();
  copy.close();
  EXPECT_TRUE(copied.contains("Exec=beta")) << copied.constData();
  EXPECT_TRUE(copied.contains("Hidden=true")) << copied.constData();
  ASSERT_TRUE(systemFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(systemFile.readAll(), systemText);
  systemFile.close();
  EXPECT_FALSE(find("beta").isEnabled);

  // Switching the same listed item on again changes the copy it made.
  EXPECT_EQ(said(StartupControl::setEnabled(beta, true, runner())), said(OutcomeKind::done, "已启用"));
  EXPECT_TRUE(find("beta").isEnabled);
  // A system entry that is off by its own file is switched on by a copy too.
  EXPECT_FALSE(find("system-off").isEnabled);
  EXPECT_EQ(said(StartupControl::setEnabled(find("system-off"), true, runner())), said(OutcomeKind::done, "已启用"));
  EXPECT_TRUE(find("system-off").isEnabled);
  EXPECT_TRUE(f.logged().isEmpty());

  // Without a user folder yet, it is made.
  QDir(f.userAutostart).removeRecursively();
  EXPECT_EQ(said(StartupControl::setEnabled(find("beta"), false, runner())), said(OutcomeKind::done, "已停用"));
  EXPECT_FALSE(find("beta").isEnabled);
}

TEST(StartupItems, UnitSwitchesGoThroughSystemctlAndItsExitStatus) {
  StartupFixture f;
  populate(f);
  QHash<QString, StartupItem> byLabel;
  for (const StartupItem& i : StartupItem::scan()) byLabel.insert(i.label, i);

  // systemctl reports its success on standard error.
  f.answer(0, "Created symlink /x -> /y.");
  EXPECT_EQ(said(StartupControl::setEnabled(byLabel["sync"], false, runner())), said(OutcomeKind::done, "已停用"));
  EXPECT_EQ(said(StartupControl::setEnabled(byLabel["timer-only"], true, runner())), said(OutcomeKind::done, "已启用"));
  EXPECT_EQ(f.logged(), "--user disable sync.service\n--user enable timer-only.service\n");

  f.answer(1, "  Failed to enable unit: Unit file masked.service is masked.  ");
  EXPECT_EQ(said(StartupControl::setEnabled(byLabel["masked"], true, runner())), said(OutcomeKind::failed, "Failed to enable unit: Unit file masked.service is masked."));

  // A system unit runs nothing at all.
  QFile::remove(f.log);
  const Outcome locked = StartupControl::setEnabled(byLabel["plain"], true, runner());
  EXPECT_EQ(locked.kind, OutcomeKind::refused);
  EXPECT_EQ(locked.reason, "needs-admin");
  EXPECT_TRUE(locked.message.startsWith("系统级启动项需要管理员权限"));
  EXPECT_TRUE(f.logged().isEmpty());

  // A hung systemctl ends at the time-out instead of locking the switch.
  f.answer(0, "", "sleep 30\n");
  QElapsedTimer t;
  t.start();
  const Outcome hung =
      StartupControl::setEnabled(byLabel["sync"], true, runner(), std::chrono::milliseconds(300));
  EXPECT_EQ(hung.kind, OutcomeKind::failed);
  EXPECT_FALSE(hung.message.isEmpty());
  EXPECT_LT(t.elapsed(), 10000);

  // No systemctl at all.
  QFile::remove(f.bin + "/systemctl");
  qputenv("PATH", QFile::encodeName(f.bin));
  const Outcome missing = StartupControl::setEnabled(byLabel["sync"], true, runner());
  EXPECT_FALSE(missing.succeeded());
  EXPECT_FALSE(missing.message.isEmpty());
}

}  // namespace
