// FileWalk on real trees: links anywhere on a root's way, raw names that
// are not UTF-8, identities that tell a reused inode number apart, and
// small-file reads that never wait on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "services/trash_fixture.h"
#include "services/FileWalk.h"

namespace {

TEST(FileWalk, ARootWithALinkAnywhereOnItsWayIsNotOpened) {
  TrashHome home;
  home.write("real/a/b/file", "x");
  fs::create_directory_symlink(home.path("real/a"), home.path("linkA"));
  fs::create_directory_symlink(home.path("real/a/b"), home.path("real/a/linkB"));
  const struct {
    const char* rel;
    int error;  // 0: opened
  } cases[] = {
      {"real/a/b", 0},
      {"linkA", ENOTDIR},      // the root itself (O_NOFOLLOW at the end)
      {"linkA/b", ELOOP},      // a folder on the way
      {"real/a/linkB", ENOTDIR},
      {"real/a/b/file", ENOTDIR},
      {"real/missing", ENOENT},
  };
  for (const auto& c : cases) {
    FileWalk::Fd fd = FileWalk::openFolder(home.path(c.rel));
    EXPECT_EQ(fd.ok() ? 0 : errno, c.error) << c.rel;
  }
  std::vector<FileWalk::Entry> out;
  EXPECT_EQ(FileWalk::list(home.path("linkA/b"), out), ELOOP);
  EXPECT_TRUE(out.empty());

  // Below a base the base may be reached through a link; the rest may not.
  fs::create_directory_symlink(home.path("real"), home.path("base"));
  std::string opened;
  EXPECT_TRUE(FileWalk::openBelow(home.path("base"), "a/b", opened).ok());
  EXPECT_EQ(opened, home.path("real/a/b"));
  EXPECT_FALSE(FileWalk::openBelow(home.path("base"), "a/linkB/x", opened).ok());
  EXPECT_EQ(errno, ELOOP);
}

TEST(FileWalk, NamesThatAreNotUtf8StayApartWithTheirIdentity) {
  TrashHome home;
  const std::string dir = home.path("odd");
  fs::create_directories(dir);
  for (const char* name : {"a\xff", "a\xfe", "plain"}) home.write(std::string("odd/") + name, name);
  std::vector<FileWalk::Entry> out;
  ASSERT_EQ(FileWalk::list(dir, out), 0);
  ASSERT_EQ(out.size(), 3u);
  std::vector<std::string> names;
  for (const auto& e : out) {
    names.push_back(e.name);
    EXPECT_EQ(e.path, dir + "/" + e.name);
    struct stat st {};
    ASSERT_EQ(::lstat(e.path.c_str(), &st), 0);
    EXPECT_EQ(e.status.identity.ino, st.st_ino);
    EXPECT_EQ(e.status.identity.dev, st.st_dev);
    EXPECT_TRUE(e.status.identity.born);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a\xfe", "a\xff", "plain"}));
}

TEST(FileWalk, TheSameInodeNumberBornLaterIsAnotherFile) {
  const Identity listed{1, 2, 100};
  EXPECT_TRUE(FileWalk::sameFile(listed, Identity{1, 2, 100}));
  EXPECT_FALSE(FileWalk::sameFile(listed, Identity{1, 2, 101}));
  EXPECT_FALSE(FileWalk::sameFile(listed, Identity{1, 3, 100}));
  EXPECT_FALSE(FileWalk::sameFile(listed, Identity{2, 2, 100}));
  // A record without a stamp (the engine's own) compares device and inode.
  EXPECT_TRUE(FileWalk::sameFile(Identity{1, 2, std::nullopt}, Identity{1, 2, 555}));
}

TEST(FileWalk, SmallReadsNeverWaitAndReadOnlyRegularFiles) {
  TrashHome home;
  const std::string dir = home.path("reads");
  home.write("reads/plain", "hello");
  home.write("reads/big", std::string(5000, 'b'));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir + "/plain", dir + "/link");
  fs::create_directories(dir + "/folder");
  // A FIFO with no writer would block an ordinary open for ever: the child
  // dies by its alarm then, and the test fails instead of hanging.
  const std::string verdict = inChild([&] {
    ::alarm(10);
    const struct {
      const char* name;
      int error;
      const char* bytes;
    } cases[] = {
        {"plain", 0, "hello"},
        {"fifo", FileWalk::kNotRegular, ""},
        {"link", FileWalk::kNotRegular, ""},
        {"folder", FileWalk::kNotRegular, ""},
        {"big", FileWalk::kTooLarge, ""},
        {"missing", ENOENT, ""},
    };
    std::string out;
    for (const auto& c : cases) {
      const FileWalk::Read r = FileWalk::readSmall(dir + "/" + c.name, 4096);
      if (r.error != c.error || r.bytes != c.bytes) out += std::string(c.name) + " ";
    }
    // A link on the folder's way is refused too.
    fs::create_directory_symlink(dir, home.path("via"));
    if (FileWalk::readSmall(home.path("via/plain"), 4096).error != ENOTDIR) out += "via ";
    return out;
  });
  EXPECT_EQ(verdict, "");
}

}  // namespace
