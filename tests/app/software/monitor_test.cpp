// The leftover monitor over real folders and inotify: removals of entries
// and bundles notify once, creations never, and a name stays silent for
// 300 s on an injected clock. Then over the fake event stream: what a notice
// of one entry, of a whole folder and of lost events each lead to.
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

#include "clean/scan_item.h"
#include "fixture.h"
#include "platform/fs_events.h"
#include "software/AppLeftoverMonitor.h"

namespace {

struct Note {
  QString title;
  QString body;
};

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    apps = f.dataHome + "/applications";
    bundles = f.sysroot + "/Applications";
    QDir().mkpath(bundles);
    AppLeftoverMonitor::Services s;
    s.folders = [this] { return QStringList{apps, bundles, f.root + "/missing"}; };
    s.scan = [this](const QString& name) {
      std::lock_guard lock(mutex);  // scans run on worker threads
      scanned.push_back(name);
      Plan p;
      if (name != "Clean") p.items = {item("/h/.config/" + name.toStdString(), 1536), item("/h/.cache/x", 512)};
      return p;
    };
    s.notify = [this](const QString& t, const QString& b) { notes.push_back({t, b}); };
    s.nowMs = [this] { return now; };
    s.gatherMs = 200;
    s.events = vesk::platform::makeLinuxFsEventSource(vesk::platform::FsEventKind::inotify);
    monitor = std::make_unique<AppLeftoverMonitor>(s);
    monitor->start();
    ASSERT_TRUE(monitor->started());
  }
  // Lets the gathering pass and every scan it started finish.
  void settle() {
    QTest::qWait(400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->pendingScans() == 0; }, 5000));
  }

  SoftwareFixture f;
  QString apps, bundles;
  std::mutex mutex;
  QStringList scanned;
  QList<Note> notes;
  qint64 now = 1000;
  std::unique_ptr<AppLeftoverMonitor> monitor;
};

TEST_F(Monitor, RemovedEntryNotifiesOnceCreationsNever) {
  f.homeEntry("org.example.Zed.desktop", "Type=Application\nName=Zed\n");  // seen before start
  f.homeEntry("later.desktop", "Type=Application\nName=Later\n");
  settle();
  EXPECT_TRUE(notes.isEmpty());  // creations and writes post nothing

  QFile::remove(apps + "/org.example.Zed.desktop");
  QFile::remove(apps + "/later.desktop");
  settle();
  ASSERT_EQ(notes.size(), 2);
  EXPECT_EQ(notes[0].title, QStringLiteral("发现「Zed」的残留"));  // the entry's Name, learnt before it went
  EXPECT_EQ(notes[0].body, QStringLiteral("2 项 · 2 KB，在「软件 → 卸载」里可清理"));
  EXPECT_EQ(notes[1].title, QStringLiteral("发现「Later」的残留"));

  // Within 300 s the same name stays silent; after it, it is looked at again.
  f.homeEntry("zed2.desktop", "Type=Application\nName=Zed\n");
  settle();
  QFile::remove(apps + "/zed2.desktop");
  now += 299000;
  settle();
  EXPECT_EQ(notes.size(), 2);
  f.homeEntry("zed3.desktop", "Type=Application\nName=Zed\n");
  settle();
  QFile::remove(apps + "/zed3.desktop");
  now += 2000;
  settle();
  EXPECT_EQ(notes.size(), 3);
}

TEST_F(Monitor, BundlesAndWhatIsNotAnApplication) {
  QDir().mkpath(bundles + "/Foo.app/Contents");
  SoftwareFixture::write(bundles + "/notes.txt", "x");
  SoftwareFixture::write(bundles + "/Clean.app/Contents/Info.plist", "x");
  settle();
  QDir(bundles + "/Foo.app").removeRecursively();
  QDir(bundles + "/Clean.app").removeRecursively();
  QFile::remove(bundles + "/notes.txt");
  settle();
  EXPECT_EQ(scanned, QStringList({"Foo", "Clean"}));  // the text file is no application
  ASSERT_EQ(notes.size(), 1);                          // Clean left nothing behind
  EXPECT_EQ(notes[0].title, QStringLiteral("发现「Foo」的残留"));

  // Moved out and back within the gathering: it is still there, nothing happens.
  QDir().mkpath(bundles + "/Bar.app");
  settle();
  QDir().rename(bundles + "/Bar.app", f.root + "/Bar.app");
  QDir().rename(f.root + "/Bar.app", bundles + "/Bar.app");
  settle();
  EXPECT_EQ(scanned.size(), 2);
  monitor->start();  // a second start changes nothing
  EXPECT_TRUE(monitor->started());
}

// The stream's notices name a folder (and an entry, when the kernel said);
// the monitor looks at the disk itself to decide what went.
TEST(MonitorEvents, EntryFolderAndLostNoticesEachFindTheRemoval) {
  SoftwareFixture f;
  const QString apps = f.dataHome + "/applications";
  const QString bundles = f.sysroot + "/Applications";
  QDir().mkpath(apps);
  QDir().mkpath(bundles + "/Foo.app/Contents");
  QDir().mkpath(bundles + "/Bar.app");
  f.homeEntry("zed.desktop", "Type=Application\nName=Zed\n");
  vesk::platform::FakeFsEventSource events;
  QStringList titles;
  AppLeftoverMonitor::Services s;
  s.folders = [&] { return QStringList{apps, bundles, f.root + "/missing"}; };
  s.scan = [](const QString& name) {
    Plan p;
    p.items = {item("/h/.config/" + name.toStdString(), 100)};
    return p;
  };
  s.notify = [&](const QString& t, const QString&) { titles.push_back(t); };
  s.gatherMs = 10;
  QElapsedTimer clock;
  clock.start();
  s.nowMs = [&clock] { return clock.elapsed(); };
  s.events = std::shared_ptr<vesk::platform::FsEventSource>(&events, [](vesk::platform::FsEventSource*) {});
  AppLeftoverMonitor monitor(s);
  monitor.start();
  ASSERT_TRUE(monitor.started());
  ASSERT_EQ(events.starts().size(), 1u);
  const std::vector<std::string> watched = events.starts()[0].folders;
  ASSERT_EQ(watched.size(), 2u);  // the missing folder is not watched
  const std::string appsRaw = watched[0], bundlesRaw = watched[1];

  auto notified = [&](const QString& name) {
    const QString title = QStringLiteral("发现「%1」的残留").arg(name);
    return QTest::qWaitFor([&] { return titles.contains(title) && monitor.pendingScans() == 0; }, 5000);
  };
  using vesk::platform::FsEvent;
  namespace flags = vesk::platform::fs_event_flags;

  // One entry named: its Name, learnt at start, titles the notice.
  QFile::remove(apps + "/zed.desktop");
  events.inject({FsEvent{appsRaw, 1, 0, "zed.desktop"}});
  EXPECT_TRUE(notified("Zed"));

  // Notices inside a bundle, or of an entry that is still there: nothing.
  events.inject({FsEvent{bundlesRaw + "/Foo.app/Contents", 2, 0, "Info.plist"}, FsEvent{bundlesRaw, 3, 0, "Foo.app"}});
  // The whole folder changed: it is read again and the missing bundle found.
  QDir(bundles + "/Bar.app").removeRecursively();
  events.inject({FsEvent{bundlesRaw, 4, 0, ""}});
  EXPECT_TRUE(notified("Bar"));

  // Events were lost: every folder is compared with what it held.
  QDir(bundles + "/Foo.app").removeRecursively();
  events.inject({FsEvent{"/", 5, flags::MUST_SCAN_SUBDIRS | flags::KERNEL_DROPPED, ""}});
  EXPECT_TRUE(notified("Foo"));
  EXPECT_EQ(titles.size(), 3);
}

}  // namespace
