// The installed-application inventory over a fixture HOME: desktop entries
// of every origin, a fake dpkg-query, and application bundles in the
// re-rooted bundle folders.
#include <plist/plist.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <gtest/gtest.h>

#include "fixture.h"
#include "software_services.h"
#include "software/InstalledApp.h"

namespace {

// Builds a small machine in a temporary folder, runs the inventory scan over it and checks what
// comes back. SetUp writes desktop entries, package exports, a fake dpkg-query and bundles before
// each Inventory test; the scan then finds them through the environment variables and folder
// prefix that the fixture has set. The fake tool logs its calls, so a test can check which paths
// were asked about as well as the result. The later tests need less and make their own fixture or
// folder. The dash is the version expected of an application that has none to show.
const QString kDash = QStringLiteral("\u2014");

// The body goes in as it stands, inside one dict: the caller supplies balanced key and value pairs
// and escapes any markup characters.
QByteArray xmlPlist(const QByteArray& dictBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody + "</dict></plist>";
}

// Each value becomes a string node, so a case that needs a number under a key has to use xmlPlist
// instead.
QByteArray binaryPlist(const std::map<std::string, std::string>& strings) {
  plist_t dict = plist_new_dict();
  // The dict takes ownership of each new string node, which is why freeing the dict alone is
  // enough.
  for (const auto& [k, v] : strings) plist_dict_set_item(dict, k.c_str(), plist_new_string(v.c_str()));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(dict, &bin, &len);
  // Binary lists contain zero bytes, so the length must be passed. The bytes are copied here,
  // before the library's buffer is freed.
  QByteArray out(bin, int(len));
  free(bin);
  plist_free(dict);
  return out;
}

// The result points into the list, so the list must outlive it and stay unchanged. It is null when
// no identifier matches, hence the ASSERT_NE before each use.
const InstalledApp* find(const QList<InstalledApp>& apps, const QString& id) {
  for (const InstalledApp& a : apps) {
    if (a.bundleId == id) return &a;
  }
  return nullptr;
}

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program that home entries launch through a link: the resolved target counts.
    f.write(f.root + "/opt/zed/zed-real", QByteArray(5000, 'z'), 0755);
    QFile::link(f.root + "/opt/zed/zed-real", f.bin + "/zed");
    // A bare program name behind env, an assignment and a field code: all three must be stripped
    // before "zed" can be looked up on PATH, where the fixture puts its bin folder first.
    f.homeEntry("zed.desktop", "Type=Application\nName=Zed\nName[de]=Zett\nExec=env FOO=1 zed %U\nIcon=zed\n");
    f.write(f.home + "/Apps/Shadow.AppImage", "AI", 0755);
    // An absolute path in quotes, so that a space in the temporary path would not split it. The
    // program lies under HOME, which is what makes this entry owned while zed is not.
    f.homeEntry("shadow.desktop", "Type=Application\nName=Shadow Home\nExec=\"" + f.home.toUtf8() +
                                      "/Apps/Shadow.AppImage\"\n");
    // The same file name as the home entry gives the same identifier. The home folder ranks first,
    // so this name must not show up.
    f.systemEntry("shadow.desktop", "Type=Application\nName=Shadow System\nExec=/bin/true\n");
    // A hidden first entry hides the identifier; lower entries do not bring it back.
    f.homeEntry("hidden.desktop", "Type=Application\nName=Hidden\nExec=/bin/true\nNoDisplay=true\n");
    f.systemEntry("hidden.desktop", "Type=Application\nName=Hidden System\nExec=/bin/true\n");
    f.systemEntry("gone.desktop", "Type=Application\nName=Gone\nExec=/bin/true\nHidden=true\n");
    // This entry is of another type and the next one has no group line; neither reaches the list.
    f.homeEntry("link.desktop", "Type=Link\nName=A Link\nURL=https://example.com\n");
    f.homeEntry("broken.desktop", "not a key file\n");
    // An entry in a subfolder gets its folder joined on with a dash: kde/okular.desktop becomes
    // "kde-okular".
    f.homeEntry("kde/okular.desktop", "Type=Application\nName=okular\nExec=/bin/true\n");
    f.homeEntry("alpha2.desktop", "Type=Application\nName=ALPHA\nExec=/bin/true\n");
    // System entries: one a package owns, one it does not.
    f.systemEntry("dpkgapp.desktop", "Type=Application\nName=Dpkg App\nExec=/bin/true\n");
    f.write(f.root + "/opt/other/other", QByteArray(3000, 'o'), 0755);
    f.systemEntry("other.desktop", "Type=Application\nName=Other\nExec=" + f.root.toUtf8() + "/opt/other/other\n");
    // Flatpak (user installation) and Snap exports.
    const QString flat = f.dataHome + "/flatpak";
    // Exec names the flatpak launcher, which all such applications share, so the path expected
    // later is the application's own folder under flatpak/app.
    f.entry(flat + "/exports/share/applications", "org.flat.App.desktop",
            "Type=Application\nName=Flat App\nExec=/usr/bin/flatpak run org.flat.App\nX-Flatpak=org.flat.App\n");
    f.write(flat + "/app/org.flat.App/current/files/bin/app", QByteArray(100, 'f'));
    // The identifier comes from the file name, "snapapp_snapapp", while the path expected later
    // ends in the instance name, "snapapp".
    f.entry(f.sysroot + "/var/lib/snapd/desktop/applications", "snapapp_snapapp.desktop",
            "Type=Application\nName=Snap App\nExec=/snap/bin/snapapp\nX-SnapInstanceName=snapapp\n");
    f.write(f.sysroot + "/snap/snapapp/current/meta/snap.yaml", "name: snapapp\n");

    // Must be set before the tool is written, because the script has this path built into its
    // text.
    log = f.root + "/dpkg.log";
    // Each call appends its arguments as one log line. A search prints the owner of each known
    // path but exits with 1 if even one path has none, as it does here for other.desktop, so the
    // scan has to use the output of a failed search. The listing answers with name, version and
    // size separated by tabs.
    f.tool("dpkg-query", "printf '%s ' \"$@\" >> '" + log.toUtf8() + "'; echo >> '" + log.toUtf8() +
                             "'\n"
                             "case \"$1\" in\n"
                             " -S) shift; rc=0; for p in \"$@\"; do case \"$p\" in\n"
                             "   */dpkgapp.desktop) echo \"dpkgapp:amd64: $p\";;\n"
                             "   *) echo \"dpkg-query: no path found matching pattern $p\" >&2; rc=1;;\n"
                             "  esac; done; exit $rc;;\n"
                             " -W) printf 'dpkgapp\\t1.2-3\\t100\\n'; exit 0;;\n"
                             "esac\nexit 2\n");

    // Bundles in the re-rooted bundle folders.
    const QString apps = f.sysroot + "/Applications";
    f.write(apps + "/A.app/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string>com.a</string><key>CFBundleName</key><string>alpha</string>"
                     "<key>CFBundleShortVersionString</key><string>1.0</string>"
                     "<key>SUFeedURL</key><string>https://example.com/feed.xml</string>"));
    // Both names are given, and the display name has to win: "Beta", not "b".
    f.write(apps + "/B.app/Contents/Info.plist",
            binaryPlist({{"CFBundleIdentifier", "com.b"}, {"CFBundleDisplayName", "Beta"}, {"CFBundleName", "b"}}));
    f.write(apps + "/B.app/Contents/MacOS/b", QByteArray(10000, 'b'));
    // This bundle and the next two have no usable identifier: the key is absent, its text is
    // empty, or its value is a number. None of them is listed.
    f.write(apps + "/NoId.app/Contents/Info.plist", xmlPlist("<key>CFBundleName</key><string>n</string>"));
    f.write(apps + "/EmptyId.app/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string></string>"));
    f.write(apps + "/NumId.app/Contents/Info.plist", xmlPlist("<key>CFBundleIdentifier</key><integer>5</integer>"));
    // The suffix is matched with its letter case, so a bundle ending in ".APP" is passed over
    // although its list is valid.
    f.write(apps + "/Upper.APP/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string>com.upper</string>"));
    f.write(apps + "/Bad.app/Contents/Info.plist", "garbage");
    // Repeats the identifier of A.app one folder deeper; only the first one found is kept.
    f.write(apps + "/Utilities/A2.app/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string>com.a</string><key>CFBundleName</key><string>dup</string>"));
    // There is no name key, so the name falls back to the file name without its suffix, "U". The
    // feed text is no URL and is dropped.
    f.write(apps + "/Utilities/U.app/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string>com.u</string>"
                     "<key>SUFeedURL</key><string>not a url</string>"));
    // A feed of the wrong type is dropped as well, but the empty name is kept and does not fall
    // back to "N".
    f.write(apps + "/Utilities/N.app/Contents/Info.plist",
            xmlPlist("<key>CFBundleIdentifier</key><string>com.n</string><key>SUFeedURL</key><integer>1</integer>"
                     "<key>CFBundleName</key><string></string>"));
  }

  // Constructed before SetUp and destroyed after the test, so the changed environment covers the
  // whole test and is put back before the next.
  SoftwareFixture f;
  QString log;
};

TEST_F(Inventory, ListsWhatEachOriginGives) {
  const QList<InstalledApp> apps = InstalledApp::scan({QStringLiteral("beta")}, {}, systemInventory());
  QStringList ids;
  // The names behind the expected order are "", ALPHA, alpha, Beta, Dpkg App, Flat App, okular,
  // Other, Shadow Home, Snap App, U and Zed.
  for (const InstalledApp& a : apps) ids << a.bundleId;
  // Sorted by name, letter case ignored; ALPHA (an entry) was found before alpha (a bundle).
  // An empty name sorts first.
  EXPECT_EQ(ids, QStringList({"com.n", "alpha2", "com.a", "com.b", "dpkgapp", "org.flat.App", "kde-okular", "other",
                              "shadow", "snapapp_snapapp", "com.u", "zed"}));

  const InstalledApp* zed = find(apps, "zed");
  ASSERT_NE(zed, nullptr);
  EXPECT_EQ(zed->name, "Zed");  // untranslated
  EXPECT_EQ(zed->path, f.root + "/opt/zed/zed-real");
  EXPECT_EQ(zed->icon, "zed");
  EXPECT_EQ(zed->entryPath, f.dataHome + "/applications/zed.desktop");
  EXPECT_EQ(zed->source, InstalledApp::Source::home);
  EXPECT_EQ(zed->version, kDash);
  // Not owned, so the size is that of the program alone; the entry file is not added as it is for
  // shadow.
  EXPECT_EQ(zed->sizeBytes, InstalledApp::bundleSize(zed->path));
  EXPECT_GE(zed->sizeBytes, 5000u);
  EXPECT_FALSE(zed->lastUsed.has_value());
  EXPECT_FALSE(zed->feedURL.has_value());
  EXPECT_FALSE(zed->brewToken.has_value());

  const InstalledApp* shadow = find(apps, "shadow");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->name, "Shadow Home");
  EXPECT_EQ(shadow->path, f.home + "/Apps/Shadow.AppImage");
  // A home application is the size of what its uninstall moves.
  ASSERT_TRUE(shadow->owned);
  EXPECT_EQ(shadow->owned->path, shadow->path);
  EXPECT_EQ(shadow->sizeBytes, InstalledApp::bundleSize(shadow->path) + InstalledApp::bundleSize(shadow->entryPath));
  EXPECT_FALSE(zed->owned);  // its program lies outside the home folder

  const InstalledApp* pkg = find(apps, "dpkgapp");
  ASSERT_NE(pkg, nullptr);
  EXPECT_EQ(pkg->source, InstalledApp::Source::package);
  EXPECT_EQ(pkg->version, "1.2-3");
  // The tool reports 100 in units of 1024 bytes: 100 * 1024 = 102400.
  EXPECT_EQ(pkg->sizeBytes, 102400u);

  const InstalledApp* other = find(apps, "other");
  ASSERT_NE(other, nullptr);
  // The search named no owner for this entry, so it stays a system one, without a version and
  // measured by its program.
  EXPECT_EQ(other->source, InstalledApp::Source::system);
  EXPECT_EQ(other->version, kDash);
  EXPECT_GE(other->sizeBytes, 3000u);

  const InstalledApp* flat = find(apps, "org.flat.App");
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->source, InstalledApp::Source::flatpak);
  EXPECT_EQ(flat->path, f.dataHome + "/flatpak/app/org.flat.App");
  EXPECT_GE(flat->sizeBytes, 100u);

  const InstalledApp* snap = find(apps, "snapapp_snapapp");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->source, InstalledApp::Source::snap);
  EXPECT_EQ(snap->path, f.sysroot + "/snap/snapapp");

  // One search over the system entries only, one listing of their owners.
  QFile l(log);
  ASSERT_TRUE(l.open(QIODevice::ReadOnly));
  // Trimming removes the last line break, which would otherwise split off an empty third call.
  const QList<QByteArray> calls = l.readAll().trimmed().split('\n');
  ASSERT_EQ(calls.size(), 2);
  EXPECT_TRUE(calls[0].startsWith("-S "));
  EXPECT_TRUE(calls[0].contains("/dpkgapp.desktop"));
  EXPECT_TRUE(calls[0].contains("/other.desktop"));
  EXPECT_FALSE(calls[0].contains(f.home.toUtf8()));
  EXPECT_TRUE(calls[1].startsWith("-W "));
  // The listing asks for the owner exactly as the search printed it, architecture included.
  // Trimming drops the space the script leaves after each argument.
  EXPECT_TRUE(calls[1].trimmed().endsWith(" dpkgapp:amd64"));
}

TEST_F(Inventory, BundlesFollowTheirPropertyLists) {
  const QList<InstalledApp> apps = InstalledApp::scan({QStringLiteral("beta")}, {}, systemInventory());
  const InstalledApp* a = find(apps, "com.a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->path, f.sysroot + "/Applications/A.app");  // the first folder wins
  EXPECT_EQ(a->name, "alpha");
  EXPECT_EQ(a->version, "1.0");
  EXPECT_EQ(a->feedURL, "https://example.com/feed.xml");
  EXPECT_EQ(a->source, InstalledApp::Source::bundle);

  const InstalledApp* b = find(apps, "com.b");  // a binary property list
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "Beta");
  // The only cask passed to the scan is "beta", which the bundle named Beta matches.
  EXPECT_EQ(b->brewToken, "beta");
  EXPECT_GE(b->sizeBytes, 10000u);

  const InstalledApp* u = find(apps, "com.u");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->name, "U");
  EXPECT_EQ(u->version, kDash);
  EXPECT_FALSE(u->feedURL.has_value());
  const InstalledApp* n = find(apps, "com.n");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->name, "");  // an empty name found under a key is the name
  EXPECT_FALSE(n->feedURL.has_value());
  EXPECT_EQ(find(apps, "com.upper"), nullptr);

  // Without casks or a map, no token.
  for (const InstalledApp& app : InstalledApp::scan({}, {}, systemInventory())) EXPECT_FALSE(app.brewToken.has_value()) << app.bundleId;
}

TEST_F(Inventory, WithoutDpkgNothingIsOwned) {
  QFile::remove(f.bin + "/dpkg-query");
  vesk::platform::FakeProcessRunner none;  // every start fails
  InventoryEnvironment env = systemInventory();
  // The environment holds a plain pointer, so the runner has to live until the scan returns.
  env.runner = &none;
  const QList<InstalledApp> apps = InstalledApp::scan({}, {}, env);
  const InstalledApp* pkg = find(apps, "dpkgapp");
  ASSERT_NE(pkg, nullptr);
  // The same entry is a package with version 1.2-3 when the tool answers; without it the entry is
  // still listed, only with less known.
  EXPECT_EQ(pkg->source, InstalledApp::Source::system);
  EXPECT_EQ(pkg->version, kDash);
}

TEST(InventoryPrograms, ExecLines) {
  SoftwareFixture f;
  f.write(f.bin + "/tool", "x", 0755);
  f.write(f.bin + "/plain", "x", 0644);  // not executable
  const QString tool = f.bin + "/tool";
  struct Case {
    QString exec;
    QString want;
  };
  // The option -u takes the word after it, so X must not be mistaken for the program. A name with
  // a slash that is not absolute is not searched for, and a lone env or an open quote gives an
  // empty result, not an error.
  const Case cases[] = {
      {"tool %U", tool},
      {"env A=1 B=2 tool --x", tool},
      {"/usr/bin/env -u X -i A=1 tool", tool},
      {"\"" + tool + "\" %f", tool},
      {"plain", ""},
      {"missing-program", ""},
      {"relative/tool", ""},
      {"env", ""},
      {"'unterminated", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(InstalledApp::execProgram(c.exec, f.bin), c.want) << c.exec.toStdString();
}

TEST(InventoryPrograms, EntryUsesCountEveryEntry) {
  SoftwareFixture f;
  f.write(f.bin + "/python", "x", 0755);
  f.homeEntry("a.desktop", "Type=Application\nName=A\nExec=python -m a\nIcon=snake\n");
  f.homeEntry("b.desktop", "Type=Application\nName=B\nExec=python -m b\nNoDisplay=true\nIcon=snake\n");
  const EntryUses uses = InstalledApp::entryUses(systemInventory());
  // The hidden entry b counts too, though a scan would leave it out: it still needs the program.
  // Programs are keyed by resolved path, icons by the name as written.
  EXPECT_EQ(uses.programs.value(f.bin + "/python"), QStringList({"a", "b"}));
  EXPECT_EQ(uses.icons.value("snake"), QStringList({"a", "b"}));
}

TEST(BundleSize, CountsAtMost49999Entries) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/Big.app";
  QDir().mkpath(root);
  for (int i = 0; i < 50001; ++i) {
    // Closed by its destructor at the end of each round, so the byte is on file before sizes are
    // read.
    QFile file(root + "/f" + QString::number(i));
    file.open(QIODevice::WriteOnly);
    file.write("x");
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(root + "/f0").constData(), &st), 0);
  // Blocks are counted in units of 512 bytes; a file system that reports none is measured by
  // length instead. With 8 blocks per file a unit is 4096 bytes.
  const quint64 unit = st.st_blocks > 0 ? quint64(st.st_blocks) * 512 : quint64(st.st_size);
  // Of the 50001 files two go uncounted, and the folder itself adds nothing. With units of 4096
  // bytes that makes 204795904.
  EXPECT_EQ(InstalledApp::bundleSize(root), 49999u * unit);
  EXPECT_EQ(InstalledApp::bundleSize(root + "/f0"), unit);  // a file counts itself
  EXPECT_EQ(InstalledApp::bundleSize(dir.path() + "/missing"), 0u);
}

}  // namespace
