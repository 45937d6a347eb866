// The uninstall run end to end: AppState's software flows with the real
// engine and the real Trash service over a fixture HOME. Only the user's own
// application goes, with its leftovers, into the fixture's Trash; everything
// else stays byte for byte.
#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "AppState.h"
#include "fixture.h"
#include "software/SoftwareState.h"

namespace {

// Every file below a folder with its contents, to show what did not change.
QMap<QString, QByteArray> snapshot(const QString& root) {
  QMap<QString, QByteArray> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    out.insert(p, f.readAll());
  }
  return out;
}

TEST(UninstallEndToEnd, OnlyTheUsersOwnAppGoesWithItsLeftovers) {
  SoftwareFixture f;
  // The user's own application: an AppImage, its entry, its settings.
  const QString program = f.home + "/Apps/Foo.AppImage";
  QDir().mkpath(f.home + "/Apps");
  ASSERT_TRUE(QFile::copy("/bin/sleep", program));
  const QString entry = f.dataHome + "/applications/org.example.Foo.desktop";
  f.homeEntry("org.example.Foo.desktop", "Type=Application\nName=Foo\nExec=" + program.toUtf8() + " 60\n");
  SoftwareFixture::write(f.home + "/.config/Foo/settings.ini", "a=1\n");
  // A shared interpreter launched by a second home entry, not selected.
  SoftwareFixture::write(f.home + "/miniconda3/bin/python", "x", 0755);
  f.homeEntry("notebook.desktop",
              "Type=Application\nName=Notebook\nExec=" + f.home.toUtf8() + "/miniconda3/bin/python -m nb\n");
  // A packaged application and a protected identifier.
  f.systemEntry("dpkgapp.desktop", "Type=Application\nName=Dpkg App\nExec=/bin/true\n");
  f.tool("dpkg-query",
         "case \"$1\" in -S) shift; for p; do case \"$p\" in */dpkgapp.desktop) echo \"dpkgapp: $p\";; esac; done;;"
         " -W) printf 'dpkgapp\\t1\\t4\\n';; esac\n");
  SoftwareFixture::write(f.home + "/Apps/Safari/safari", "x", 0755);
  f.homeEntry("com.apple.Safari.desktop",
              "Type=Application\nName=Safari\nExec=" + f.home.toUtf8() + "/Apps/Safari/safari\n");
  SoftwareFixture::write(f.home + "/.config/Safari/prefs", "keep\n");

  QProcess running;
  running.start(program, {"60"});
  ASSERT_TRUE(running.waitForStarted());

  const QString trash = f.dataHome + "/Trash";
  const QMap<QString, QByteArray> before = snapshot(f.root);

  AppState state;
  const qint64 uninstalledBefore = state.lifetimeUninstalled();
  SoftwareState& s = *state.software();
  s.loadInstalledApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoadingApps(); }, 10000));
  QStringList ids;
  for (const InstalledApp& a : s.installedApps()) ids << a.bundleId;
  ASSERT_TRUE(ids.contains("org.example.Foo") && ids.contains("dpkgapp") && ids.contains("com.apple.Safari")) << ids.join(",");

  s.setAppSelection({"org.example.Foo", "dpkgapp", "com.apple.Safari"});
  s.uninstallSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isUninstalling(); }, 30000));

  QMap<QString, UninstallOutcome> outcomes;
  for (const UninstallOutcome& o : s.uninstallOutcomes()) outcomes.insert(o.bundleId, o);
  ASSERT_EQ(outcomes.size(), 3);
  const UninstallOutcome foo = outcomes["org.example.Foo"];
  EXPECT_TRUE(foo.success) << foo.message;
  EXPECT_GE(foo.residueCount, 1) << foo.message;
  EXPECT_FALSE(outcomes["dpkgapp"].success);
  EXPECT_EQ(outcomes["dpkgapp"].message, QStringLiteral("系统或软件包管理器安装的应用，请用安装它的工具卸载"));
  EXPECT_FALSE(outcomes["com.apple.Safari"].success);
  EXPECT_TRUE(outcomes["com.apple.Safari"].message.startsWith(QStringLiteral("受保护应用（")))
      << outcomes["com.apple.Safari"].message;

  // The running copy was ended before its program moved.
  EXPECT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(2000));

  // Program, entry and settings are in the Trash, each with its description.
  for (const QString& gone : {program, entry, f.home + "/.config/Foo"}) {
    const QString name = QFileInfo(gone).fileName();
    EXPECT_FALSE(QFileInfo::exists(gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/" + name)) << name;
    QFile info(trash + "/info/" + name + ".trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name;
    EXPECT_TRUE(info.readAll().contains("Path=")) << name;
  }
  EXPECT_EQ(snapshot(trash + "/files/Foo")[trash + "/files/Foo/settings.ini"], "a=1\n");

  // Counters count the one success; only the uninstalled app left the list.
  EXPECT_EQ(state.lifetimeUninstalled(), uninstalledBefore + 1);
  ids.clear();
  for (const InstalledApp& a : s.installedApps()) ids << a.bundleId;
  EXPECT_FALSE(ids.contains("org.example.Foo"));
  EXPECT_TRUE(ids.contains("dpkgapp") && ids.contains("com.apple.Safari") && ids.contains("notebook"));

  // Nothing else in the fixture changed.
  QMap<QString, QByteArray> after = snapshot(f.root);
  QMap<QString, QByteArray> expected = before;
  expected.remove(program);
  expected.remove(entry);
  expected.remove(f.home + "/.config/Foo/settings.ini");
  for (auto it = after.begin(); it != after.end();) {
    it = it.key().startsWith(trash + "/") ? after.erase(it) : std::next(it);
  }
  EXPECT_EQ(after.keys(), expected.keys());
  EXPECT_TRUE(after == expected);
}

}  // namespace
