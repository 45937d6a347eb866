// The Full Disk Access probe: the first probe folder that exists decides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "services/FullDiskAccess.h"
#include "platform/file_probe.h"

namespace {

using vesk::platform::FakeFileProbe;

TEST(FullDiskAccessProbe, FirstExistingFolderDecides) {
  const std::string home = "/home/u";
  {
    FakeFileProbe fs;  // a fresh account: nothing to ask
    EXPECT_TRUE(FullDiskAccess::granted(home, fs));
    EXPECT_EQ(fs.listCalls(), 0);
  }
  {
    FakeFileProbe fs;
    fs.addDirectory(home + "/Library/Mail", true);
    fs.addDirectory(home + "/Library/Cookies", false);
    EXPECT_TRUE(FullDiskAccess::granted(home, fs));  // Mail decides; Cookies never read
    EXPECT_EQ(fs.listCalls(), 1);
  }
  {
    FakeFileProbe fs;
    fs.addDirectory(home + "/Library/Safari", false);
    fs.addDirectory(home + "/Library/Mail", true);
    EXPECT_FALSE(FullDiskAccess::granted(home, fs));
  }
  {
    FakeFileProbe fs;
    fs.addFile(home + "/Library/Safari");  // a file is passed over
    fs.addDirectory(home + "/Library/Application Support/com.apple.TCC", false);
    EXPECT_FALSE(FullDiskAccess::granted(home, fs));
  }
}

// On the real file system: a folder this process cannot read answers false.
// Root reads everything, so the check runs in a child that became nobody.
TEST(FullDiskAccessProbe, UnreadableFolderOnDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string home = dir.path().toStdString();
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/Library/Safari"));
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/Library/Mail"));
  EXPECT_TRUE(FullDiskAccess::granted(home, vesk::platform::FileProbe::system()));
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  ::chmod((dir.path() + "/Library").toLocal8Bit().constData(), 0755);
  ::chmod((dir.path() + "/Library/Safari").toLocal8Bit().constData(), 0700);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    _exit(FullDiskAccess::granted(home, vesk::platform::FileProbe::system()) ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Safari is unreadable, so access is not granted";
}

}  // namespace
