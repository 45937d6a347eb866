// The catalogue's rows and counts, and the four path-list builders on a
// temporary macOS-like home.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <pwd.h>
#include <sys/time.h>

#include <QDateTime>
#include <QSet>
#include <QSettings>

#include "L10n.h"

#include "services/trash_fixture.h"
#include "optimize/OptimizeCatalog.h"

namespace {

// Reduces each path to its last component, so that expectations need not know the temporary home.
// The order is kept.
QStringList names(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) out.push_back(p.section(QLatin1Char('/'), -1));
  return out;
}

// Builds a small valid property list in binary form. The length is passed to the string because
// the bytes may contain zeros. The dictionary owns the string node put into it, so freeing the
// dictionary releases both, while the output buffer is freed separately.
std::string binaryPlist() {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "key", plist_new_string("value"));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(dict, &bin, &len);
  std::string out(bin, len);
  free(bin);
  plist_free(dict);
  return out;
}

const char* kXmlPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict></plist>\n";

// Sets both access and modification time. lutimes changes a symbolic link itself and does not
// follow it.
void setMtime(const std::string& path, qint64 seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::lutimes(path.c_str(), times);
}

TEST(OptimizeCatalog, RowsGroupsAndCounts) {
  const QList<OptimizeTask> tasks = OptimizeCatalog::build();
  ASSERT_EQ(tasks.size(), 22);
  QSet<QString> titles;
  QStringList groups;
  int manual = 0, trash = 0, rootCommands = 0, plainCommands = 0;
  for (const OptimizeTask& t : tasks) {
    titles.insert(t.title);
    // Collects each group at its first appearance, so the comparison below also fixes the order in
    // which groups occur.
    if (!groups.contains(t.group)) groups.push_back(t.group);
    EXPECT_FALSE(t.id.isNull());
    EXPECT_EQ(t.tint.alphaF(), 1.0);
    switch (t.action.kind) {
      case OptimizeAction::manual: ++manual; break;
      case OptimizeAction::trash: ++trash; EXPECT_FALSE(t.needsRoot) << t.title.toStdString(); break;
      case OptimizeAction::command:
        (t.action.root ? rootCommands : plainCommands)++;
        EXPECT_EQ(t.needsRoot, t.action.root) << t.title.toStdString();
        break;
    }
  }
  EXPECT_EQ(titles.size(), 22);
  EXPECT_EQ(groups, (QStringList{"系统数据库", "启动加速", "系统维护", "网络与搜索", "修复小毛病"}));
  // The four counts cover every row: 7 + 4 + 3 + 8 = 22.
  EXPECT_EQ(manual, 7);
  EXPECT_EQ(trash, 4);
  EXPECT_EQ(rootCommands, 3);
  EXPECT_EQ(plainCommands, 8);

  // The one manual row that needs administrator rights, and the row whose
  // command holds quotes and a run of three blanks.
  EXPECT_EQ(tasks[14].title, "清理已卸载 App 遗留的 Spotlight 规则");
  EXPECT_TRUE(tasks[14].needsRoot);
  EXPECT_EQ(tasks[14].action.kind, OptimizeAction::manual);
  EXPECT_EQ(tasks[12].action.script,
            "/usr/bin/sqlite3 \"$HOME/Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2\"   "
            "\"DELETE FROM LSQuarantineEvent;\" 2>/dev/null; true");
  EXPECT_EQ(tasks[6].tint, QColor::fromRgb(255, 176, 102));
  EXPECT_EQ(tasks[6].symbol, "terminal");
}

TEST(OptimizeCatalog, FirstBuildIsKeptForTheProcess) {
  TrashHome home;
  home.write("Library/Preferences/broken.plist", "not a plist");
  // This must be the first allTasks() call in the process. An earlier one would have fixed the
  // paths of another home, and "broken.plist" would be missing below. The other tests here call
  // build() instead.
  const QList<OptimizeTask> first = OptimizeCatalog::allTasks();
  // Changes the folder in both directions, with one more broken file and one fewer, so a rebuilt
  // catalogue would differ from the kept one.
  home.write("Library/Preferences/later.plist", "");
  fs::remove(home.path("Library/Preferences/broken.plist"));
  const QList<OptimizeTask> second = OptimizeCatalog::allTasks();
  ASSERT_EQ(first.size(), second.size());
  for (qsizetype i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].id, second[i].id);
    EXPECT_EQ(first[i].action.paths, second[i].action.paths);
  }
  // Row 2 is the one that holds the broken preference files.
  EXPECT_EQ(names(first[2].action.paths), QStringList{"broken.plist"});
}

TEST(OptimizeCatalog, BrokenPreferenceFiles) {
  TrashHome home;
  home.write("Library/Preferences/empty.plist", "");
  home.write("Library/Preferences/text.plist", "hello, not a list");
  home.write("Library/Preferences/binary.plist", binaryPlist());
  home.write("Library/Preferences/xml.plist", kXmlPlist);
  home.write("Library/Preferences/SHOUT.PLIST", "broken but upper-case");
  home.write("Library/Preferences/notes.txt", "broken but not a plist name");
  QStringList found = names(OptimizeCatalog::brokenPlistPaths());
  // Sorted because the order of the paths is not part of what is tested.
  found.sort();
  // An empty file counts as broken, both valid formats pass, and the suffix is matched with its
  // case, so SHOUT.PLIST is not considered.
  EXPECT_EQ(found, (QStringList{"empty.plist", "text.plist"}));
  EXPECT_TRUE(OptimizeCatalog::brokenPlistPaths().first().startsWith(QString::fromStdString(home.root())));

  // A broken file the user cannot read is not reported.
  const std::string locked = home.write("Library/Preferences/locked.plist", "broken");
  ::chmod(locked.c_str(), 0000);
  // Opens the folders on the way to everyone. Otherwise the other user could not even list the
  // preferences, and the locked file would be absent for the wrong reason.
  for (const char* d : {"", "/Library", "/Library/Preferences"}) ::chmod((home.root() + d).c_str(), 0755);
  // Root reads files whatever their mode, so the check needs an ordinary user. Giving up all three
  // user ids cannot be taken back, hence the child.
  const std::string verdict = inChild([] {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) return std::string("skip");
    return names(OptimizeCatalog::brokenPlistPaths()).contains("locked.plist") ? std::string("listed") : std::string();
  });
  if (verdict == "skip") GTEST_SKIP() << "cannot drop privileges";
  // An empty verdict means the file was not listed; "listed" would be the failure.
  EXPECT_EQ(verdict, "");
}

TEST(OptimizeCatalog, PropertyListFormats) {
  EXPECT_TRUE(OptimizeCatalog::parsesAsPlist(QByteArray::fromStdString(binaryPlist())));
  EXPECT_TRUE(OptimizeCatalog::parsesAsPlist(kXmlPlist));
  EXPECT_FALSE(OptimizeCatalog::parsesAsPlist(""));
  // Starts with the binary format's signature but has no valid body, so recognising the signature
  // alone is not enough.
  EXPECT_FALSE(OptimizeCatalog::parsesAsPlist("bplist00 truncated"));
}

TEST(OptimizeCatalog, SharedFileListTakesEveryEntry) {
  TrashHome home;
  // The folder does not exist yet, which must give an empty list.
  EXPECT_TRUE(OptimizeCatalog::sharedFileListPaths().isEmpty());
  const std::string folder = "Library/Application Support/com.apple.sharedfilelist/";
  home.write(folder + "a.sfl2", "x");
  home.write(folder + "sub folder/inner", "x");
  // Points nowhere on purpose: a dangling link is still an entry. The sub folder counts as one
  // entry too, and its inner file is not listed.
  fs::create_symlink("/nowhere", home.path(folder + "link"));
  QStringList found = names(OptimizeCatalog::sharedFileListPaths());
  found.sort();
  EXPECT_EQ(found, (QStringList{"a.sfl2", "link", "sub folder"}));
}

TEST(OptimizeCatalog, StaleSavedStatesCutOff) {
  TrashHome home;
  EXPECT_TRUE(OptimizeCatalog::staleSavedStates().isEmpty());  // no folder
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 cutoff = now - OptimizeCatalog::kStaleSeconds;
  const std::string folder = "Library/Saved Application State/";
  // The file inside is written first, because creating an entry updates the folder's own
  // modification time; the cut-off time is then set on the folder.
  setMtime(home.write(folder + "exact.savedState/data", "x"), now);
  setMtime(home.path(folder + "exact.savedState"), cutoff);
  // One second separates stale from kept: the entry exactly at the cut-off stays out of the list,
  // and the one at cutoff - 1 is in it.
  setMtime(home.write(folder + "older.savedState", "x"), cutoff - 1);
  setMtime(home.write(folder + "fresh.savedState", "x"), now);
  // The cut-off is passed in, so the time that passes during the test cannot shift the boundary.
  EXPECT_EQ(names(OptimizeCatalog::staleSavedStates(cutoff)), QStringList{"older.savedState"});
}

#ifdef VESK_TEST_REROOT
TEST(OptimizeCatalog, BrokenCommandLinks) {
  TrashHome root;
  // From here on the temporary folder stands in for the file system's root, so the installed
  // commands of the machine play no part.
  OptimizeCatalog::setTestRoot(QString::fromStdString(root.root()));
  const std::string bin = root.path("usr/local/bin");
  fs::create_directories(bin);
  fs::create_directories(root.path("usr/local/lib"));
  root.write("usr/local/lib/present", "x");
  fs::create_symlink("../lib/missing", bin + "/relative-missing");  // tested at bin/../lib/missing
  fs::create_symlink("../lib/present", bin + "/relative-present");
  // Its direct target exists as a link, but following it to the end leads nowhere, so it has to
  // count as broken as well.
  fs::create_symlink(bin + "/relative-missing", bin + "/chain");  // to a dangling link
  root.write("usr/local/bin/plain-file", "#!/bin/sh\n");
  fs::create_directories(root.path("opt/homebrew/bin"));
  fs::create_symlink("/definitely/not/here", root.path("opt/homebrew/bin/brewed"));
  QStringList found = names(OptimizeCatalog::brokenCommandLinks());
  const QStringList folders = OptimizeCatalog::commandLinkFolders();
  // Reset before the checks, because a failing ASSERT_EQ leaves the test at once and later tests
  // would keep the temporary root.
  OptimizeCatalog::setTestRoot({});
  // Only this system's folder for installed commands: the macOS Homebrew
  // folder is no place a Linux program installs to.
  EXPECT_EQ(folders, QStringList{QString::fromStdString(bin)});
  ASSERT_EQ(found.size(), 2);
  found.sort();
  EXPECT_EQ(found, (QStringList{"chain", "relative-missing"}));
}
#endif

// On this system the catalogue's "boot" group holds only the broken command
// links and its "network and search" group only the thumbnail cache: their
// names say so, rather than what they held on the design's platform.
TEST(OptimizeCatalog, GroupNamesFitWhatTheyHoldHere) {
  QSettings().setValue("vesk.language", "zh-Hans");
  QHash<QString, QString> groupOf;
  // The group is translated while the map is filled, so the language must be set before this loop.
  for (const OptimizeTask& t : OptimizeCatalog::build()) groupOf.insert(t.title, L10n::t(t.group));
  EXPECT_EQ(groupOf.value("检查已删除 App 留下的命令"), "失效的命令");
  EXPECT_EQ(groupOf.value("刷新文件缩略图"), "缩略图");
  EXPECT_EQ(groupOf.value("执行系统例行维护"), "系统维护");
  QSettings().setValue("vesk.language", "en");
  // The group texts in the catalogue serve as lookup keys and stay the same in each language; only
  // what L10n::t returns for them differs.
  EXPECT_EQ(L10n::t(QStringLiteral("启动加速")), "Broken commands");
  EXPECT_EQ(L10n::t(QStringLiteral("网络与搜索")), "Thumbnails");
  QSettings().remove("vesk.language");
}

}  // namespace
