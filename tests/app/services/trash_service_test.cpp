// The Trash service on a real temporary HOME: re-check, move through file
// descriptors, .trashinfo, name collisions, other file systems, permanent
// removal with its identity check, and the fixed failure texts.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "services/TrashCan.h"
#include "services/TrashScan.h"
#include "services/TrashService.h"
#include "platform/places.h"
#include "services/trash_fixture.h"

namespace {

// Runs the move to the Trash and the permanent removal on real files, and checks both the returned
// outcome and what is left on disk. A test usually creates a file, takes its identity through
// requestFor or TrashHome::identity, may then change the disk, and calls TrashService or the lower
// TrashCan step. The order matters: the identity has to come from the file as scanned, since a
// later mismatch is what the replacement tests look for. Cases that need a mount or another user
// run in inChild and return a string, which the parent turns into an expectation or a skip.
ExecutionRequest requestFor(const std::string& path, uint64_t bytes = 10) {
  return {path, bytes, RiskLevel::safe, TrashHome::identity(path)};
}

std::string s(const QString& q) { return q.toStdString(); }

TEST(TrashService, MovesIntoTheHomeTrashWithItsDescriptionWrittenFirst) {
  TrashHome home;
  const std::string file = home.write("Library/Caches/com.app/Cache Data 缓存.db", "abc");
  const TrashService::Outcome o = TrashService::trashOne(requestFor(file, 3));

  EXPECT_TRUE(o.success) << s(o.message);
  EXPECT_EQ(s(o.message), "已移入废纸篓");
  EXPECT_EQ(s(o.path), file);
  EXPECT_EQ(o.bytes, 3u);
  // The name in the Trash stays as it was, space and Chinese characters included; percent-encoding
  // belongs to the Path line of the description.
  EXPECT_EQ(s(o.trashedTo), home.trash() + "/files/Cache Data 缓存.db");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(TrashHome::read(s(o.trashedTo)), "abc");

  const std::string info = TrashHome::read(home.trash() + "/info/Cache Data 缓存.db.trashinfo");
  const std::string encoded = TrashCan::encodePath(file);
  // Encoding works on UTF-8 bytes: the space becomes %20, and each of the two Chinese characters
  // is three bytes, so it becomes three escapes.
  EXPECT_NE(encoded.find("Cache%20Data%20%E7%BC%93%E5%AD%98.db"), std::string::npos) << encoded;
  // regex_match has to cover the whole text, so an extra line or a missing final newline fails.
  // The dots of the path are escaped first, or they would match other characters too.
  EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + std::regex_replace(encoded, std::regex("[.]"), "\\.") +
                                                    "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  // Zeroed first, so if stat fails the mode reads 0 and the check below fails instead of comparing
  // garbage.
  struct stat st {};
  ::stat((home.trash() + "/info").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TrashService, ATakenNameBecomesNameTwoBeforeTheExtension) {
  TrashHome home;
  const std::string a = home.write("Library/Caches/a/log.txt", "first");
  const std::string b = home.write("Library/Caches/b/log.txt", "second");
  const std::string c = home.write("Library/Caches/c/log.txt", "third");
  home.write("Library/Caches/d/Folder/x", "1");
  home.write("Library/Caches/e/Folder/y", "2");
  // The three calls build on each other: the first takes log.txt, the second finds it taken and
  // gets 2, the third finds both taken and gets 3.
  EXPECT_EQ(s(TrashService::trashOne(requestFor(a)).trashedTo), home.trash() + "/files/log.txt");
  EXPECT_EQ(s(TrashService::trashOne(requestFor(b)).trashedTo), home.trash() + "/files/log 2.txt");
  EXPECT_EQ(s(TrashService::trashOne(requestFor(c)).trashedTo), home.trash() + "/files/log 3.txt");
  EXPECT_EQ(TrashHome::read(home.trash() + "/files/log 2.txt"), "second");
  EXPECT_TRUE(fs::exists(home.trash() + "/info/log 2.txt.trashinfo"));
  // This folder takes the plain name, so the next one collides. Without an extension the number
  // goes at the end.
  TrashService::trashOne(requestFor(home.path("Library/Caches/d/Folder")));
  EXPECT_EQ(s(TrashService::trashOne(requestFor(home.path("Library/Caches/e/Folder"))).trashedTo),
            home.trash() + "/files/Folder 2");
  EXPECT_EQ(TrashHome::read(home.trash() + "/files/Folder 2/y"), "2");
}

TEST(TrashService, AFileLeftInTheTrashWithoutDescriptionIsNeverOverwritten) {
  TrashHome home;
  // Data without a .trashinfo: looking for a free name among the descriptions alone would call
  // orphan.bin free and overwrite it.
  home.write(".local/share/Trash/files/orphan.bin", "someone else's");
  const std::string file = home.write("Library/Caches/x/orphan.bin", "mine");
  const TrashService::Outcome o = TrashService::trashOne(requestFor(file));
  EXPECT_EQ(s(o.trashedTo), home.trash() + "/files/orphan 2.bin");
  EXPECT_EQ(TrashHome::read(home.trash() + "/files/orphan.bin"), "someone else's");
  // A description left under the first name would attach this file's origin to the orphan, and a
  // restore would put the wrong data there.
  EXPECT_FALSE(fs::exists(home.trash() + "/info/orphan.bin.trashinfo"));
}

TEST(TrashService, VanishedAndReplacedPathsAreSkippedUntouched) {
  TrashHome home;
  const std::string gone = home.write("Library/Caches/gone/data", "x");
  // Built while the file still exists, so the request carries an identity as a scanned one would;
  // the removal comes after.
  const ExecutionRequest goneRequest = requestFor(gone);
  fs::remove(gone);
  const TrashService::Outcome vanished = TrashService::trashOne(goneRequest);
  EXPECT_FALSE(vanished.success);
  EXPECT_EQ(s(vanished.message), "已不存在，跳过");

  const std::string swapped = home.write("Library/Caches/swap/data", "old");
  const ExecutionRequest swapRequest = requestFor(swapped);
  fs::rename(swapped, swapped + ".kept");  // keeps the old inode in use, so the new file gets another
  home.write("Library/Caches/swap/data", "new, not what was scanned");
  const TrashService::Outcome refused = TrashService::trashOne(swapRequest);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(s(refused.message), "复验未通过：路径在扫描后被替换（文件身份不一致），已跳过");
  // The kind lets a caller tell a replacement from other failures without comparing the message
  // text.
  EXPECT_EQ(refused.kind, OutcomeKind::replaced);
  EXPECT_EQ(TrashHome::read(swapped), "new, not what was scanned");
  // The refusal must come before the move: nothing named data may have reached the Trash.
  EXPECT_FALSE(fs::exists(home.trash() + "/files/data"));
}

TEST(TrashCan, AReplacementAfterTheEngineCheckIsStillCaught) {
  // The engine's re-check passed earlier; the file system step compares the
  // identity again itself.
  TrashHome home;
  const std::string p = home.write("Library/Caches/late/data", "old");
  const Identity scanned = TrashHome::identity(p);
  fs::rename(p, p + ".kept");
  home.write("Library/Caches/late/data", "new");
  // Both calls get the same outdated identity. The first has to leave the new file in place, or
  // the second would find nothing and report another error.
  EXPECT_EQ(TrashCan::moveToTrash(p, scanned, home.trash()).error, TrashCan::kReplaced);
  EXPECT_EQ(TrashCan::removeForGood(p, scanned), TrashCan::kReplaced);
  EXPECT_EQ(TrashHome::read(p), "new");
}

TEST(TrashCan, ALinkIsMovedAsALinkAndItsTargetStays) {
  TrashHome home;
  const std::string target = home.write("Documents/keep.txt", "precious");
  const std::string link = home.path("Library/Caches/link");
  fs::create_directories(home.path("Library/Caches"));
  fs::create_symlink(target, link);
  const TrashCan::Moved m = TrashCan::moveToTrash(link, TrashHome::identity(link), home.trash());
  // Stops here on failure, because the path checked next has a meaning only after a successful
  // move.
  ASSERT_EQ(m.error, 0);
  // is_symlink looks at the entry itself; a move that had followed the link would leave a regular
  // file here.
  EXPECT_TRUE(fs::is_symlink(m.trashedTo));
  EXPECT_EQ(TrashHome::read(target), "precious");
}

TEST(TrashService, TrashReportsProgressAfterEachRequestAndNeverStopsEarly) {
  TrashHome home;
  ExecutionPlan plan;
  plan.requests.push_back(requestFor(home.write("Library/Caches/p/1", "1"), 100));
  // The failing request stands in the middle, so the third one proves that the loop goes on after
  // a failure. It has no identity because there is no file to take one from.
  plan.requests.push_back({home.path("Library/Caches/p/missing"), 50, RiskLevel::safe, std::nullopt});
  plan.requests.push_back(requestFor(home.write("Library/Caches/p/3", "3"), 7));
  std::vector<std::pair<int, int>> calls;
  const TrashService::Summary sum = TrashService::trash(plan, [&](int done, int total) { calls.push_back({done, total}); });
  // The failed request counts as done too: progress reaches 3 of 3 although two files were moved.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(sum.outcomes.size(), 3);
  EXPECT_EQ(sum.trashed(), 2);
  EXPECT_EQ(sum.failed(), 1);
  // The sum takes the bytes stated in the requests that succeeded, 100 + 7, not the size on disk
  // (one byte each) and not the 50 of the missing one.
  EXPECT_EQ(sum.freedBytes(), 107u);
}

TEST(TrashService, FailureTextsAreTheFixedOnes) {
  const struct {
    int error;
    const char* message;
  } cases[] = {
      {ENOENT, "文件不存在"},
      {EACCES, "权限不足（可能需要授予完全磁盘访问）"},
      {EPERM, "权限不足（可能需要授予完全磁盘访问）"},
      {EROFS, "所在卷为只读"},
      {TrashCan::kReplaced, "复验未通过：路径在扫描后被替换（文件身份不一致），已跳过"},
      {EXDEV, "Invalid cross-device link"},
  };
  // EXDEV has no text of its own in the table, so its row shows that such a code falls back to the
  // system's wording. The number printed on failure names the row.
  for (const auto& c : cases) EXPECT_EQ(s(TrashService::friendly(c.error)), c.message) << c.error;
}

TEST(TrashService, AFolderThatRefusesWritingGivesThePermissionText) {
  TrashHome home;
  const std::string file = home.write("Library/Caches/locked/data", "x");
  const std::string trash = home.path("nobody-trash");
  // The Trash folder is given to user 65534 below and the parents are opened for passing through.
  // What remains to refuse the move is the locked folder: taking a name out of a folder needs
  // write permission on that folder, whatever the file's own mode is.
  fs::create_directories(trash);
  ::chmod(home.root().c_str(), 0755);
  ::chmod(home.path("Library").c_str(), 0755);
  ::chmod(home.path("Library/Caches").c_str(), 0755);
  ::chmod(home.path("Library/Caches/locked").c_str(), 0555);
  ::chown(trash.c_str(), 65534, 65534);
  // Runs in a child because giving up the real, effective and saved ids cannot be undone, and the
  // tests after this one still need them.
  const std::string verdict = inChild([&] {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. A failure returns a word that cannot equal the expected text, so the test fails and
    // does not pass by accident.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return std::string("setresuid");
    const int e = TrashCan::moveToTrash(file, TrashHome::identity(file), trash).error;
    return TrashService::friendly(e).toStdString();
  });
  EXPECT_EQ(verdict, "权限不足（可能需要授予完全磁盘访问）");
  EXPECT_TRUE(fs::exists(file));
}

TEST(TrashService, AnotherFileSystemUsesItsOwnTopDirTrashNeverACopy) {
  TrashHome home;
  const std::string mnt = home.path("Volumes/Stick");
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(mnt); !why.empty()) return "SKIP " + why;
    const std::string file = mnt + "/Caches/big file.bin";
    fs::create_directories(mnt + "/Caches");
    // The stream is a temporary, closed at the end of the statement, so the content is written
    // before the move and no open file blocks the read-only remount later.
    std::ofstream(file) << "on the stick";
    const TrashCan::Moved m = TrashCan::moveToTrash(file, TrashHome::identity(file), home.trash());
    const std::string trash = mnt + "/.Trash-" + std::to_string(::getuid());
    if (m.error != 0) return "error " + std::to_string(m.error);
    // The target lies on the same file system as the file, so a rename is enough; the home Trash
    // would need a copy.
    if (m.trashedTo != trash + "/files/big file.bin") return "trashedTo " + m.trashedTo;
    struct stat st {};
    ::stat(trash.c_str(), &st);
    if ((st.st_mode & 0777) != 0700) return "trash mode";
    // Relative to the top dir, as the freedesktop Trash asks for there.
    const std::string info = TrashHome::read(trash + "/info/big file.bin.trashinfo");
    // The leading newline and Path= fix where the value starts, so an absolute path that merely
    // ends in Caches/big%20file.bin does not pass.
    if (info.find("\nPath=Caches/big%20file.bin\n") == std::string::npos) return "info " + info;
    if (fs::exists(home.trash() + "/files/big file.bin")) return "copied to the home trash";

    // The same stick read-only: nothing can be made there, nothing crosses.
    const std::string other = mnt + "/Caches/other";
    std::ofstream(other) << "x";
    // Failures of the checks above have returned by now, so a refused remount cannot hide one
    // behind a skip.
    if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "SKIP remount";
    // With the home Trash gone as well, the error expected below still has to be the volume's
    // read-only one.
    fs::remove_all(home.trash());
    const int e = TrashCan::moveToTrash(other, TrashHome::identity(other), home.trash()).error;
    if (TrashService::friendly(e) != QStringLiteral("所在卷为只读")) return "read-only: " + std::to_string(e);
    if (!fs::exists(other)) return "read-only file moved";
    return {};
  });
  // rfind from position 0 is a prefix test, and substr(5) drops the five characters of "SKIP ".
  // The skip is raised here because the child can only hand back text.
  if (verdict.rfind("SKIP ", 0) == 0) GTEST_SKIP() << verdict.substr(5);
  EXPECT_EQ(verdict, "");
}

// A volume's shared "$topdir/.Trash" (a real folder with the sticky bit)
// holds this user's trash in "$uid"; a .Trash that is not sticky, or is a
// link, is not used. The scan and the places layer find the same folder.
TEST(TrashService, AStickySharedTrashOnAVolumeHoldsTheUsersFolder) {
  TrashHome home;
  const std::string mnt = home.path("Volumes/Shared");
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(mnt); !why.empty()) return "SKIP " + why;
    const std::string uid = std::to_string(::getuid());
    // The mode is set by a separate chmod because create_directories sets no sticky bit and its
    // result depends on the umask.
    fs::create_directories(mnt + "/.Trash");
    ::chmod((mnt + "/.Trash").c_str(), 01777);
    const std::string file = mnt + "/photo.jpg";
    std::ofstream(file) << "on the volume";
    const TrashCan::Moved m = TrashCan::moveToTrash(file, TrashHome::identity(file), home.trash());
    if (m.error != 0) return "error " + std::to_string(m.error);
    if (m.trashedTo != mnt + "/.Trash/" + uid + "/files/photo.jpg") return "trashedTo " + m.trashedTo;
    if (TrashHome::read(mnt + "/.Trash/" + uid + "/info/photo.jpg.trashinfo").find("\nPath=photo.jpg\n") ==
        std::string::npos) {
      return "no relative description";
    }
    // Asked inside the child, where the volume is mounted; the parent does not see that mount.
    for (const std::string& files : vesk::platform::Places::system().topTrashDirs()) {
      if (files == mnt + "/.Trash/" + uid + "/files") return {};
    }
    return "the places layer does not list it";
  });
  if (verdict.rfind("SKIP ", 0) == 0) GTEST_SKIP() << verdict.substr(5);
  EXPECT_EQ(verdict, "");

  // Starts from a fresh, empty tmpfs on the same path, so the sticky .Trash of the first child is
  // not there to be found.
  const std::string notSticky = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(mnt); !why.empty()) return "SKIP " + why;
    fs::create_directories(mnt + "/.Trash");
    ::chmod((mnt + "/.Trash").c_str(), 0777);
    const std::string file = mnt + "/photo.jpg";
    std::ofstream(file) << "on the volume";
    const TrashCan::Moved m = TrashCan::moveToTrash(file, TrashHome::identity(file), home.trash());
    const std::string want = mnt + "/.Trash-" + std::to_string(::getuid()) + "/files/photo.jpg";
    return m.error == 0 && m.trashedTo == want ? std::string() : "moved to " + m.trashedTo;
  });
  // A skip leaves out this half only: GTEST_SKIP here would mark the whole test skipped although
  // the first half has run.
  if (notSticky.rfind("SKIP ", 0) != 0) {
    EXPECT_EQ(notSticky, "");
  }
}

TEST(TrashService, RemoveForGoodDeletesTheEntryAndItsDescriptionWithoutFollowingLinks) {
  TrashHome home;
  const std::string outside = home.write("Documents/keep/notes.txt", "keep me");
  const std::string entry = home.trash() + "/files/Old Project";
  fs::create_directories(entry + "/deep/deeper");
  std::ofstream(entry + "/deep/deeper/a") << "a";
  std::ofstream(entry + "/b") << "b";
  // The link sits below the top level, so the recursive removal meets it on its way and has to
  // unlink it instead of entering Documents/keep.
  fs::create_symlink(home.path("Documents/keep"), entry + "/deep/link-to-keep");
  home.write(".local/share/Trash/info/Old Project.trashinfo", "[Trash Info]\n");
  // The identity is that of the top folder; the 2 is the size of its content, one byte each in a
  // and b.
  ScanItem item{entry, 2, "trash", TargetRoot::user, RiskLevel::safe, "废纸篓", TrashHome::identity(entry)};

  const TrashService::Outcome o = TrashService::removeForGood(item);
  EXPECT_TRUE(o.success) << s(o.message);
  EXPECT_EQ(s(o.message), "已永久删除");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(home.trash() + "/info/Old Project.trashinfo"));
  EXPECT_EQ(TrashHome::read(outside), "keep me");
}

TEST(TrashService, ARestoredAndReplacedNameIsNotDestroyed) {
  TrashHome home;
  const std::string entry = home.write(".local/share/Trash/files/report.pdf", "trashed copy");
  const Identity scanned = TrashHome::identity(entry);
  fs::create_directories(home.path("Documents"));
  // The restored file stays alive in Documents, so its inode cannot be given to the new file and
  // the two identities differ.
  fs::rename(entry, home.path("Documents/report.pdf"));  // restored, then a new file took the name
  home.write(".local/share/Trash/files/report.pdf", "a different file");
  ScanItem item{entry, 12, "trash", TargetRoot::user, RiskLevel::safe, "废纸篓", scanned};
  const TrashService::Outcome o = TrashService::removeForGood(item);
  EXPECT_FALSE(o.success);
  // Shorter than the text for a refused move: the leading part about the re-check is absent here.
  EXPECT_EQ(s(o.message), "路径在扫描后被替换（文件身份不一致），已跳过");
  EXPECT_EQ(TrashHome::read(entry), "a different file");

  // The item is reused with its old identity; a path that does not exist must be reported as
  // missing, not as replaced.
  item.path = home.trash() + "/files/never-there";
  const TrashService::Outcome missing = TrashService::removeForGood(item);
  EXPECT_FALSE(missing.success);
  EXPECT_NE(s(missing.message).find("no such file"), std::string::npos) << s(missing.message);

  // Nothing is deleted without the identity it had when it was listed.
  item.path = entry;
  item.identity.reset();
  EXPECT_EQ(s(TrashService::removeForGood(item).message), TrashService::kNoIdentity);
  EXPECT_EQ(TrashHome::read(entry), "a different file");
}

// A mount below a folder, in a child with its own mount namespace: a bind
// mount of the person's Documents (the same device: only the mount-root flag
// tells it) and a tmpfs (a stick). A folder holding one is not moved to the
// Trash, and says why; a Trash entry that holds one (mounted after it was
// trashed) is measured and emptied without entering it: what is mounted
// stays whole, the entry's own files go, and the entry stays restorable.
TEST(TrashService, AMountBelowAFolderIsNeverMovedNorEmptied) {
  TrashHome home;
  const std::string docs = home.path("Documents");
  home.write("Documents/report.txt", "quarterly report");
  home.write("Library/Caches/com.app/own.bin", "cache");
  // The mount points are made before the child starts, since a mount needs an existing folder.
  fs::create_directories(home.path("Library/Caches/com.app/mnt"));
  const std::string entry = home.trash() + "/files/Old Project";
  // These five bytes are what the scan must report. Entering the mounts would add 12 from the
  // stick and 16 from Documents, 33 in all.
  home.write(".local/share/Trash/files/Old Project/own.bin", "12345");
  fs::create_directories(entry + "/docs");
  fs::create_directories(entry + "/deep/stick");
  home.write(".local/share/Trash/info/Old Project.trashinfo", "[Trash Info]\nPath=/x/Old%20Project\n");
  const std::string verdict = inChild([&]() -> std::string {
    if (std::string why = mountTmpfs(entry + "/deep/stick"); !why.empty()) return "SKIP " + why;
    std::ofstream(entry + "/deep/stick/usb.bin") << "on the stick";
    for (const std::string& at : {home.path("Library/Caches/com.app/mnt"), entry + "/docs"}) {
      if (::mount(docs.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return "SKIP cannot bind-mount";
    }
    // Collects each failed check instead of returning at the first, so one run shows which of the
    // promises broke.
    std::string out;
    const std::string folder = home.path("Library/Caches/com.app");
    const TrashCan::Moved moved = TrashCan::moveToTrash(folder, TrashHome::identity(folder), home.trash());
    if (moved.error != TrashCan::kHoldsMount) out += "moved a folder holding a mount (" + std::to_string(moved.error) + "); ";
    if (!fs::exists(folder + "/own.bin")) out += "the folder left; ";
    if (s(TrashService::friendly(moved.error)) != TrashService::kHoldsMountNotMoved) out += "the row does not say why; ";

    vesk::platform::FakePlaces places(home.root());
    const TrashScan::Result scan = TrashScan::scan(TrashScan::places(places));
    // The count is tested first, which keeps items[0] from being read on an empty list.
    if (scan.items.size() != 1 || scan.items[0].bytes != 5) {
      out += "the entry measured " + (scan.items.empty() ? std::string("nothing") : std::to_string(scan.items[0].bytes)) + "; ";
    }
    ScanItem item{entry, 5, "trash", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(entry)};
    const TrashService::Outcome o = TrashService::removeForGood(item);
    if (o.success) out += "reported the entry deleted; ";
    // The message is the general prefix followed by the reason, so both parts are checked
    // together.
    if (s(o.message) != std::string("无法删除：") + TrashService::kHoldsMountNotEntered) out += "said " + s(o.message) + "; ";
    if (TrashHome::read(home.path("Documents/report.txt")) != "quarterly report") out += "emptied the bound Documents; ";
    if (TrashHome::read(entry + "/deep/stick/usb.bin") != "on the stick") out += "emptied the stick; ";
    // The removal is partial: it reports failure, yet the entry's own files are gone.
    if (fs::exists(entry + "/own.bin")) out += "kept the entry's own file; ";
    // The description holds the original path, and what is left of the entry needs it to be
    // restored.
    if (!fs::exists(home.trash() + "/info/Old Project.trashinfo")) out += "dropped the description; ";
    return out;
  });
  if (verdict.rfind("SKIP ", 0) == 0) GTEST_SKIP() << verdict.substr(5);
  EXPECT_EQ(verdict, "");
  // Read once more from the parent, outside the child's mounts, so this is the real Documents
  // folder and not a view through a bind mount.
  EXPECT_EQ(TrashHome::read(home.path("Documents/report.txt")), "quarterly report");
}

// A folder entry's removal tells its progress as its files go.
TEST(TrashCan, ARemovalCountsTheFilesOfAFolderEntryAsTheyGo) {
  TrashHome home;
  const std::string entry = home.trash() + "/files/many";
  // i % 3 spreads the files over sub0, sub1 and sub2, a hundred in each.
  for (int i = 0; i < 300; ++i) home.write(".local/share/Trash/files/many/sub" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
  std::vector<uint64_t> counts;
  const TrashCan::Removed r =
      TrashCan::removeForGood(entry, TrashHome::identity(entry), [&](uint64_t n) { counts.push_back(n); });
  EXPECT_EQ(r.error, 0);
  ASSERT_EQ(counts.size(), 303u);  // 300 files and 3 folders
  // The callback gets a running total that grows by one: 1, 2, up to 303. The top folder itself is
  // not counted, or there would be 304.
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], i + 1);
  EXPECT_FALSE(fs::exists(entry));
}

TEST(TrashService, ARemovalRefusedForPermissionSaysPermission) {
  TrashHome home;
  const std::string entry = home.trash() + "/files/Locked";
  fs::create_directories(entry);
  std::ofstream(entry + "/inner") << "x";
  // The parents stay passable for the other user, so the refusal comes from the entry: its mode
  // 0555 forbids unlinking what is inside.
  for (const std::string& p : {home.root(), home.path(".local"), home.path(".local/share"), home.trash(), home.trash() + "/files"})
    ::chmod(p.c_str(), 0755);
  ::chmod(entry.c_str(), 0555);
  const std::string verdict = inChild([&] {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return std::string("setresuid");
    ScanItem item{entry, 1, "trash", TargetRoot::user, RiskLevel::safe, "", TrashHome::identity(entry)};
    return TrashService::removeForGood(item).message.toStdString();
  });
  // The word returned for a failed id change does not contain "permission", so a child that kept
  // its rights fails here.
  EXPECT_NE(verdict.find("permission"), std::string::npos) << verdict;
  EXPECT_TRUE(fs::exists(entry + "/inner"));
}

}  // namespace
