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
  EXPECT_TRUE(foo.succeeded()) << foo.outcome.message;
  EXPECT_GE(foo.residueCount, 1) << foo.outcome.message;
  EXPECT_FALSE(outcomes["dpkgapp"].succeeded());
  EXPECT_EQ(outcomes["dpkgapp"].outcome.message, QStringLiteral("系统或软件包管理器安装的应用，请用安装它的工具卸载"));
  EXPECT_FALSE(outcomes["com.apple.Safari"].succeeded());
  EXPECT_TRUE(outcomes["com.apple.Safari"].outcome.message.startsWith(QStringLiteral("受保护应用（")))
      << outcomes["com.apple.Safari"].outcome.message;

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

// A program built in a source tree goes alone (the sources and the
// repository stay); the entry's icon and the autostart entry that starts it
// go with it, an icon another entry names stays; and the sizes shown (the
// application's, the result's) are what moved.
TEST(UninstallEndToEnd, AProgramInASourceTreeGoesAloneWithItsIconAndAutostartEntry) {
  SoftwareFixture f;
  const QString tree = f.home + "/src/editor";
  const QString program = tree + "/build/editor";
  SoftwareFixture::write(tree + "/main.c", QByteArray(20000, 'c'));
  SoftwareFixture::write(tree + "/.git/HEAD", "ref: refs/heads/main\n");
  SoftwareFixture::write(program, QByteArray(300000, 'x'), 0755);
  const QString entry = f.dataHome + "/applications/editor.desktop";
  f.homeEntry("editor.desktop", "Type=Application\nName=editor\nExec=" + program.toUtf8() + " %F\nIcon=editor\n");
  const QString icons = f.dataHome + "/icons";
  const QString icon48 = icons + "/hicolor/48x48/apps/editor.png";
  const QString iconSvg = icons + "/hicolor/scalable/apps/editor.svg";
  SoftwareFixture::write(icon48, QByteArray(5000, 'p'));
  SoftwareFixture::write(iconSvg, QByteArray(7000, 's'));
  SoftwareFixture::write(icons + "/hicolor/48x48/apps/editor-other.png", "keep");
  const QString configHome = f.home + "/.config";
  const QString autostart = configHome + "/autostart/editor-daemon.desktop";
  SoftwareFixture::write(autostart, "[Desktop Entry]\nType=Application\nExec=" + program.toUtf8() + " --daemon\n");
  SoftwareFixture::write(configHome + "/autostart/other.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
  // A second application sharing an icon: that icon stays with it.
  SoftwareFixture::write(f.home + "/Apps/Viewer/viewer", "x", 0755);
  SoftwareFixture::write(icons + "/hicolor/48x48/apps/shared.png", "shared");
  f.homeEntry("viewer.desktop", "Type=Application\nName=Viewer\nExec=" + f.home.toUtf8() + "/Apps/Viewer/viewer\nIcon=shared\n");
  f.homeEntry("viewer-tool.desktop",
              "Type=Application\nName=Viewer Tool\nExec=" + f.home.toUtf8() + "/Apps/Viewer/viewer --tool\nIcon=shared\n");

  AppState state;
  SoftwareState& s = *state.software();
  s.loadInstalledApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoadingApps(); }, 10000));
  std::optional<InstalledApp> editor;
  for (const InstalledApp& a : s.installedApps()) {
    if (a.bundleId == "editor") editor = a;
  }
  ASSERT_TRUE(editor);
  // The size shown is what an uninstall moves: the program and its entry.
  EXPECT_EQ(editor->sizeBytes, InstalledApp::bundleSize(program) + InstalledApp::bundleSize(entry));
  ASSERT_TRUE(editor->owned);
  EXPECT_EQ(editor->owned->kind, OwnedProgram::Kind::programAlone);

  // The plan lists the icons and the autostart entry and says the program goes alone.
  s.setAppSelection({"editor"});
  s.scanSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isScanningApp(); }, 30000));
  QStringList planned;
  quint64 plannedBytes = 0;
  for (const ScanItem& i : s.appScanResults().value("editor").items) {
    planned << QString::fromStdString(i.path);
    plannedBytes += i.bytes;
  }
  for (const QString& p : {icon48, iconSvg, autostart}) EXPECT_TRUE(planned.contains(p)) << p << " in " << planned.join(",");
  EXPECT_FALSE(planned.contains(icons + "/hicolor/48x48/apps/shared.png"));

  s.uninstallSelectedApps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isUninstalling(); }, 30000));
  ASSERT_EQ(s.uninstallOutcomes().size(), 1);
  const UninstallOutcome o = s.uninstallOutcomes().first();
  EXPECT_TRUE(o.succeeded()) << o.outcome.message;
  EXPECT_TRUE(o.outcome.message.contains(QStringLiteral("只移走了程序文件"))) << o.outcome.message;

  for (const QString& gone : {program, entry, icon48, iconSvg, autostart}) EXPECT_FALSE(QFileInfo::exists(gone)) << gone;
  for (const QString& kept : {tree + "/main.c", tree + "/.git/HEAD", tree + "/build", icons + "/hicolor/48x48/apps/editor-other.png",
                              icons + "/hicolor/48x48/apps/shared.png", configHome + "/autostart/other.desktop"}) {
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept;
  }
  // The result's size is what went to the Trash.
  quint64 trashed = 0;
  QDirIterator it(f.dataHome + "/Trash/files", QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) trashed += InstalledApp::bundleSize(it.next());
  EXPECT_EQ(o.appBytes + o.residueBytes, trashed);
  EXPECT_GE(o.appBytes, quint64(300000));
}

}  // namespace
