// The Trash contents scan over fixture trash folders.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "services/TrashScan.h"
#include "fixture.h"
#include "platform/places.h"

using namespace vesk::testing;

namespace {

// A Trash that was never created counts as empty rather than as a failure: the scan gives no items
// and leaves the issue unset, so callers can take a set issue to mean that something could not be
// read.
TEST(TrashScan, NoTrashFoldersGiveNothingAndNoIssue) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  const auto r = TrashScan::scan(TrashScan::places(places));
  EXPECT_TRUE(r.items.empty());
  EXPECT_FALSE(r.issue);
}

TEST(TrashScan, MeasuresEntriesLargestFirstWithTheirOriginalPaths) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  const std::string files = home.path(".local/share/Trash/files");
  write_file(files + "/big.bin", 1048576);
  write_file(files + "/folder/a", 3000);
  write_file(files + "/folder/sub/b", 2000);
  // Two entries of equal size must both come through the sort. Only the total count below covers
  // them; their order between themselves is not asserted.
  write_file(files + "/eq1", 10);
  write_file(files + "/eq2", 10);
  ::symlink("/", (files + "/link").c_str());
  make_dirs(home.path(".local/share/Trash/info"));
  // The description is found by the entry's full name plus ".trashinfo", and its Path is
  // percent-encoded: "My%20Files" has to come back as "My Files".
  std::ofstream(home.path(".local/share/Trash/info/big.bin.trashinfo"))
      << "[Trash Info]\nPath=/home/u/My%20Files/big.bin\nDeletionDate=2024-01-01T00:00:00\n";
  // A top-directory trash of another mount records paths relative to it.
  const std::string top = home.path("mnt/.Trash-1000/files");
  write_file(top + "/usb.bin", 5000);
  make_dirs(home.path("mnt/.Trash-1000/info"));
  std::ofstream(home.path("mnt/.Trash-1000/info/usb.bin.trashinfo")) << "[Trash Info]\nPath=photos/usb.bin\n";
  // The files folder itself is handed over, so the info folder is its sibling and the mount's root
  // lies two levels up: mnt/.Trash-1000/files gives mnt, and photos/usb.bin becomes
  // mnt/photos/usb.bin.
  places.setTopTrashDirs({top});

  const auto r = TrashScan::scan(TrashScan::places(places));
  EXPECT_FALSE(r.issue);
  // Five entries from the home trash (big.bin, folder, eq1, eq2, link) and usb.bin. The link to /
  // is one entry of its own; if its target were measured, it would sort ahead of big.bin and shift
  // every index below.
  ASSERT_EQ(r.items.size(), 6u);
  EXPECT_EQ(r.items[0].path, files + "/big.bin");
  EXPECT_EQ(r.items[0].bytes, 1048576u);
  EXPECT_EQ(r.items[0].note, "废纸篓");
  EXPECT_EQ(r.items[0].kind, "trash");
  EXPECT_EQ(r.items[0].risk, RiskLevel::safe);
  // The identity that deleting the entry for good is checked against.
  struct stat st {};
  ::lstat((files + "/big.bin").c_str(), &st);
  // Stops the test here when no identity was recorded, since the next lines dereference it.
  ASSERT_TRUE(r.items[0].identity);
  EXPECT_EQ(r.items[0].identity->dev, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(r.items[0].identity->ino, static_cast<uint64_t>(st.st_ino));
  EXPECT_TRUE(r.items[0].identity->born);  // a replacement under a reused inode number differs here
  // usb.bin and folder are both 5000 bytes: the home trash is read first.
  EXPECT_EQ(r.items[1].path, files + "/folder");
  EXPECT_EQ(r.items[1].bytes, 5000u);  // 3000 + 2000 logical bytes
  EXPECT_EQ(r.items[2].path, top + "/usb.bin");
  EXPECT_EQ(r.items[2].bytes, 5000u);
  EXPECT_EQ(r.originalPaths.at(files + "/big.bin"), "/home/u/My Files/big.bin");
  EXPECT_EQ(r.originalPaths.at(top + "/usb.bin"),
            QString::fromStdString(home.path("mnt/photos/usb.bin")));
}

TEST(TrashScan, OnlyTheFirstTwoHundredEntriesAreMeasured) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  for (int i = 0; i < 250; ++i) write_file(home.path(".local/share/Trash/files/f" + std::to_string(i)), 1);
  // The cap holds at 200 of the 250 entries; which ones are kept is not checked.
  EXPECT_EQ(TrashScan::scan(TrashScan::places(places)).items.size(), 200u);
}

TEST(TrashScan, FolderSizesAreLogicalBytesOfEveryFileBelow) {
  TempDir dir;
  for (int i = 0; i < 60; ++i) write_file(dir.path("many/f" + std::to_string(i)), 1);
  for (int i = 0; i < 3; ++i) write_file(dir.path("many/z/deep" + std::to_string(i)), 1);
  // One byte per file makes the size equal the file count, 60 + 3 = 63. Allocated disk blocks
  // would give a different sum.
  EXPECT_EQ(TrashScan::dirSize(dir.path("many")), 63u);
  EXPECT_EQ(TrashScan::dirSize(dir.path("many/f1")), 1u);
  // A path that does not exist measures as 0 instead of throwing.
  EXPECT_EQ(TrashScan::dirSize(dir.path("missing")), 0u);
}

// An entry of more files than any budget would allow is counted whole:
// every file and folder, for its size and for its removal's progress.
TEST(TrashScan, AnEntryOfManyFilesIsCountedWhole) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  const std::string entry = home.path(".local/share/Trash/files/node_modules");
  make_dirs(entry + "/a");
  make_dirs(entry + "/b");
  for (int i = 0; i < 52000; ++i) {
    const std::string p = entry + (i % 2 ? "/a/" : "/b/") + std::to_string(i);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Two bytes each, so the size (52000 * 2 = 104000) cannot be mistaken for the entry count.
    ASSERT_EQ(::write(fd, "xy", 2), 2);
    ::close(fd);
  }
  const auto r = TrashScan::scan(TrashScan::places(places));
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].bytes, 104000u);
  EXPECT_EQ(r.items[0].entries, 52003u);  // the entry, its two folders and every file
}

TEST(TrashScan, AnUnreadableTrashIsAPermissionIssueAndTheOthersAreStillRead) {
  TempDir home;
  vesk::platform::FakePlaces places(home.path());
  const std::string files = home.path(".local/share/Trash/files");
  write_file(files + "/x", 10);
  ::chmod(files.c_str(), 0);
  const std::string top = home.path("mnt/.Trash-1/files");
  write_file(top + "/y", 20);
  places.setTopTrashDirs({top});
  // Root ignores permission bits, so the mode 0 folder only refuses the scan under an unprivileged
  // user. The verdict returns as a number: 1 for a missing or wrong issue, 2 for wrong items, 0
  // for a pass.
  EXPECT_EQ(run_as_nobody([&] {
              const auto r = TrashScan::scan(TrashScan::places(places));
              if (!r.issue || *r.issue != TrashScan::issueReason(EACCES)) return 1;
              return r.items.size() == 1 && r.items[0].path == top + "/y" ? 0 : 2;
            }),
            0);
  ::chmod(files.c_str(), 0755);
  EXPECT_EQ(TrashScan::issueReason(EPERM), "没有权限读取废纸篓内容");
  // Other errors share a prefix followed by detail, and only the prefix is pinned here.
  EXPECT_TRUE(TrashScan::issueReason(EIO).startsWith("无法读取废纸篓："));
}

}  // namespace
