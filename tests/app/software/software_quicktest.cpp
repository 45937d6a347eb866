// Runs the software page's Qt Quick tests (qml/tst_*.qml) over one AppState
// whose inventory reads application bundles from a temporary HOME with
// re-rooted folders, whose leftover scans and Trash moves answer from
// memory, and whose feeds, Homebrew and systemctl are a local server and
// fake tools on PATH.
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "AppState.h"
#include "clean/scan_item.h"
#include "feed_server.h"
#include "platform/process_runner.h"
#include "platform/running_apps.h"
#include "quicktest_settings.h"
#include "software/SoftwareState.h"
#include "startup_fixture.h"

// Builds the surroundings for the page's QML cases and then hands over to Qt Quick Test. Once the
// application exists, Setup writes the temporary folders, starts the feed server and installs the
// fake tools; once the engine exists, it swaps fakes into the services and exposes the Fixture
// object to QML as "fixture". The cases change files on disk through that object and call its
// reset to return to the starting state. All cases share one AppState, so whatever a case leaves
// behind is seen by the next. The plugins are imported by name because nothing else refers to them
// when they are linked statically.
Q_IMPORT_QML_PLUGIN(Vesk_KitPlugin)
Q_IMPORT_QML_PLUGIN(Vesk_AppPlugin)

// What the tests may change between cases.
class Fixture : public QObject {
  Q_OBJECT
 public:
  // Keeps only a reference, so the folders' owner must outlive this object.
  explicit Fixture(StartupFixture& f) : m_f(f) {}
  // Lets a held Homebrew upgrade finish.
  Q_INVOKABLE void releaseBrew() { SoftwareFixture::write(m_f.root + "/brew-gate", ""); }
  // An application whose icon exists only as a vector image in the hicolor
  // theme of a data folder: a red square.
  Q_INVOKABLE void addVectorIconApp() {
    SoftwareFixture::write(m_f.dataHome + "/applications/vesk-vector.desktop",
                           "[Desktop Entry]\nType=Application\nName=Vector\nExec=/bin/true\nIcon=vesk-vector-only\n");
    // The icon goes under the system data folder while the entry lies in the home one, so finding
    // it takes a search across data folders.
    SoftwareFixture::write(m_f.systemData + "/icons/hicolor/scalable/apps/vesk-vector-only.svg",
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
                           "<rect width=\"48\" height=\"48\" fill=\"#ff0000\"/></svg>");
  }
  // An application whose name reads like markup.
  Q_INVOKABLE void addMarkupNamedApp() {
    SoftwareFixture::write(m_f.dataHome + "/applications/vesk-markup.desktop",
                           "[Desktop Entry]\nType=Application\nName=<b>Bold</b> <i>x</i>\nExec=/bin/true\n");
  }
  // `count` more applications, "Generated 0" to "Generated <count - 1>".
  Q_INVOKABLE void addGeneratedApps(int count) {
    // The "vesk-gen-" prefix is what reset looks for when it clears these away. A count of 0 or
    // less adds nothing.
    for (int i = 0; i < count; ++i) {
      SoftwareFixture::write(m_f.dataHome + QStringLiteral("/applications/vesk-gen-%1.desktop").arg(i),
                             QStringLiteral("[Desktop Entry]\nType=Application\nName=Generated %1\nExec=/bin/true\n")
                                 .arg(i)
                                 .toUtf8());
    }
  }
  // Puts every application back and forgets selections, results and flags.
  Q_INVOKABLE void reset() {
    // Removing a file that is not there just returns false, so reset works whichever applications
    // a case has added.
    QFile::remove(m_f.dataHome + "/applications/vesk-vector.desktop");
    QFile::remove(m_f.dataHome + "/applications/vesk-markup.desktop");
    const QDir apps(m_f.dataHome + "/applications");
    for (const QString& name : apps.entryList({QStringLiteral("vesk-gen-*.desktop")}, QDir::Files)) {
      QFile::remove(apps.filePath(name));
    }
    // Reached through the shared AppState, which therefore has to exist before a case calls reset.
    SoftwareState& s = *AppState::shared()->software();
    s.setAppSelection({});
    s.setAppScanResults({});
    s.setUninstallOutcomes({});
    s.setBrowserDeletePersonal({});
    // Brings back bundles that a case has removed and overwrites those still there; files added
    // beside them are left alone.
    writeBundles();
    // Closes the gate again for the next upgrade. A released upgrade must have seen the file
    // first: the script looks every 0.05 s, and one that misses it goes on waiting.
    QFile::remove(m_f.root + "/brew-gate");
  }
  // Needs feedPort to be set beforehand, since the port is written into the feed addresses.
  void writeBundles() {
    struct Bundle {
      const char* file;
      const char* id;
      const char* name;
      const char* version;
      QByteArray feed;
      int kb;
    };
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(feedPort) + "/";
    // The feeds cover three answers. Firefox 120.0 is offered 121.0 with a release page, Notes 2.0
    // is offered 2.1 without one, and Zed is offered the 0.140 it already has. The other three
    // leave the feed empty and so get no feed key at all.
    const std::vector<Bundle> bundles = {
        {"Firefox.app", "org.mozilla.firefox", "Firefox", "120.0", base + "121.0/page", 900},
        {"Notes.app", "com.example.Notes", "Notes", "2.0", base + "2.1", 300},
        {"Zed.app", "dev.zed.Zed", "Zed", "0.140", base + "0.140", 600},
        {"Tool.app", "z.tool", "Tool", "1.0", "", 100},
        {"Bad.app", "com.example.Bad", "Bad", "1.0", "", 200},
        {"Atlas.app", "com.example.Atlas", "Atlas", "3.2", "", 50},
    };
    const QString apps = m_f.sysroot + "/Applications";
    for (const Bundle& b : bundles) {
      QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" +
                         QByteArray(b.id) + "</string><key>CFBundleName</key><string>" + b.name +
                         "</string><key>CFBundleShortVersionString</key><string>" + b.version + "</string>";
      if (!b.feed.isEmpty()) plist += "<key>SUFeedURL</key><string>" + b.feed + "</string>";
      plist += "</dict></plist>";
      SoftwareFixture::write(apps + "/" + b.file + "/Contents/Info.plist", plist);
      // Gives each bundle a size of its own: Firefox's 900 becomes 921600 bytes of content.
      SoftwareFixture::write(apps + "/" + b.file + "/Contents/MacOS/bin", QByteArray(b.kb * 1024, 'x'));
    }
  }
  quint16 feedPort = 0;

 private:
  StartupFixture& m_f;
};

// Qt Quick Test calls these slots by name, so a renamed one is silently never called.
class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    m_app.useSettings();
    m_f = std::make_unique<StartupFixture>();
    // The order matters from here on: the server must be listening before its port is read, and
    // the port must be known before the bundles are written.
    m_feeds = std::make_unique<FeedServer>();
    m_fixture = std::make_unique<Fixture>(*m_f);
    m_fixture->feedPort = m_feeds->port();
    m_fixture->writeBundles();
    populateStartup();
    // brew: jq and a cask are outdated; upgrading jq waits for the gate,
    // then succeeds; the cask's upgrade fails.
    const QByteArray gate = m_f->root.toUtf8() + "/brew-gate";
    // An upgrade goes by whether "jq" occurs anywhere in its arguments, so one call naming both jq
    // and the cask waits at the gate and then succeeds. Only a call without jq prints the checksum
    // error and exits with 1. A listing prints nothing and succeeds.
    m_f->tool("brew",
              "case \"$1\" in\n"
              "outdated) echo '{\"formulae\":[{\"name\":\"jq\",\"installed_versions\":[\"1.6\"],"
              "\"current_version\":\"1.7.1\"}],\"casks\":[{\"name\":\"iterm2\",\"installed_versions\":[\"3.4\"],"
              "\"current_version\":\"3.5\"}]}';;\n"
              "upgrade) case \"$*\" in *jq*) while [ ! -e '" + gate + "' ]; do sleep 0.05; done; exit 0;;\n"
              "  *) echo 'Error: Download failed: checksum mismatch'; exit 1;; esac;;\n"
              "list) ;;\n"
              "esac\n");
    m_f->answer(1, "Failed to enable unit: Access denied");
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    m_app.prepare(engine, [this] {
      AppState::Services all = AppState::systemServices();
      SoftwareState::Services& s = all.software;
      // Services take plain pointers to members of this object, so they must not be used after it
      // is gone.
      s.inventory.runner = &m_noDpkg;
      // Limited to the fixture's bin folder, so a Homebrew installed on the machine is not picked
      // up.
      s.brew.searchPath = m_f->bin;
      s.brew.home = m_f->home;
      s.runningApps = &m_running;
      // The identifier equals that of the Zed bundle, so exactly one of the six applications
      // counts as running.
      m_running.setApps({{4242, "Zed", std::string("dev.zed.Zed"), "/x"}});
      s.uninstall = services();
      return all;
    });
    // The engine does not take ownership; the unique_ptr still frees the object.
    engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
  }
  // Lets go of the AppState while the fakes it points to are still alive.
  void cleanupTestCase() { m_app.release(); }

 private:
  void populateStartup() {
    StartupFixture& f = *m_f;
    f.autostart(f.userAutostart, "nextcloud.desktop", "Type=Application\nExec=nextcloud --background\n");
    // Hidden=true marks an entry as switched off, in contrast to the one above.
    f.autostart(f.userAutostart, "redshift.desktop", "Type=Application\nExec=redshift-gtk\nHidden=true\n");
    f.autostart(f.xdg1 + "/autostart", "tracker-miner.desktop", "Type=Application\nExec=/usr/libexec/tracker-miner-fs-3\n");
    f.unit(f.userUnits, "syncthing.service",
           "[Service]\nExecStart=/usr/bin/syncthing serve --no-browser\n[Install]\nWantedBy=default.target\n");
    // A unit counts as enabled through a link in the target's wants folder. Here it sits with the
    // user's units; for pipewire below, the link is in the etc folder and the unit in the lib one.
    StartupFixture::link(f.userUnits, "default.target.wants", f.userUnits + "/syncthing.service");
    f.unit(f.libUnits, "pipewire.service", "[Service]\nExecStart=/usr/bin/pipewire\n[Install]\nWantedBy=default.target\n");
    StartupFixture::link(f.etcUnits, "default.target.wants", f.libUnits + "/pipewire.service");
  }
  // Leftovers answer from memory; applications named "Bad" cannot be moved.
  UninstallServices services() {
    UninstallServices s;
    s.home = m_f->home;
    s.dataHome = m_f->dataHome;
    s.protection = [](const std::string&) { return Protection{}; };
    s.scanApp = [](const std::string& id, const std::string&) {
      Plan p;
      // Twelve items of 1000 to 12000 bytes, 78000 in all, plus one skipped place, for a result
      // with a long list and a notice.
      if (id == "z.tool") {
        for (int i = 1; i <= 12; ++i) p.items.push_back(item("/home/u/.cache/tool/part-" + std::to_string(i), 1000u * i));
        p.skipped = {"无权读取 /var/lib/tool"};
      } else if (id == "org.mozilla.firefox") {
        // The paths fall into different profile kinds: the first is cache, the second personal
        // data. Together the three come to 61200000 bytes.
        p.items = {item("/home/u/.cache/mozilla/firefox", 52000000),
                   item("/home/u/.mozilla/firefox/abc.default/places.sqlite", 8000000),
                   item("/home/u/.mozilla/firefox/abc.default/storage/default/wallet-indexeddb", 1200000)};
      } else {
        p.items = {item("/home/u/.config/" + id, 4096)};
      }
      return p;
    };
    s.executionPlan = [](const Plan& plan) {
      ExecutionPlan e;
      for (const ScanItem& i : plan.items) e.requests.push_back({i.path, i.bytes, i.risk, i.identity});
      return e;
    };
    s.trashPath = [](const QString& p, const std::optional<Identity>&) {
      // Decided by the path, so "Bad.app" fails with a permission error and the other bundles are
      // reported as moved. Nothing is touched on disk.
      if (p.contains("Bad")) return softwareOutcome(OutcomeKind::permission, {}, {}, EACCES);
      return softwareOutcome(OutcomeKind::moved);
    };
    s.trashRequest = [](const ExecutionRequest&) { return softwareOutcome(OutcomeKind::moved); };
    // No program or icon is reported as used by an entry, so no uninstall is held back by sharing.
    s.entryUses = [] { return EntryUses{}; };
    return s;
  }

  // Members are destroyed in reverse order, so the Fixture goes before the folders it refers to,
  // and the AppState holder goes before the fakes.
  std::unique_ptr<StartupFixture> m_f;
  std::unique_ptr<FeedServer> m_feeds;  // made once the application exists
  std::unique_ptr<Fixture> m_fixture;
  vesk::platform::FakeProcessRunner m_noDpkg;
  vesk::platform::FakeRunningApps m_running;
  QuickTestAppState m_app;
};

// Supplies main. The generated file below is included because the Q_OBJECT classes are declared in
// this source file, not in a header.
QUICK_TEST_MAIN_WITH_SETUP(software, Setup)

#include "software_quicktest.moc"
