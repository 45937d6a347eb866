// The leftover monitor over real folders and inotify: removals of entries
// and bundles notify once, creations never, and a name stays silent for
// 300 s on an injected clock.
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

#include "clean/scan_item.h"
#include "fixture.h"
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

}  // namespace
