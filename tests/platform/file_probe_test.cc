// The Linux file probe on a real tree: types follow links; listing needs the
// right to read the folder (checked as nobody, since root reads everything).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/file_probe.h"

namespace {

using vesk::platform::EntryType;

class FileProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and m_root
    // is copied from it afterwards.
    char tmpl[] = "/tmp/vesk-probe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    // mkdtemp creates the folder with mode 0700; without search permission for others, the nobody
    // child could reach neither open nor closed.
    chmod(m_root.c_str(), 0755);
    mkdir((m_root + "/open").c_str(), 0755);
    mkdir((m_root + "/closed").c_str(), 0700);
    std::ofstream(m_root + "/file") << "x";
    symlink((m_root + "/open").c_str(), (m_root + "/link").c_str());
    symlink((m_root + "/gone").c_str(), (m_root + "/dangling").c_str());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_root + "'";
    (void)system(cmd.c_str());
  }
  std::string m_root;
};

TEST_F(FileProbeTest, Types) {
  const auto& fs = vesk::platform::FileProbe::system();
  EXPECT_EQ(fs.typeOf(m_root + "/open"), EntryType::kDirectory);
  EXPECT_EQ(fs.typeOf(m_root + "/link"), EntryType::kDirectory);
  EXPECT_EQ(fs.typeOf(m_root + "/file"), EntryType::kOther);
  EXPECT_EQ(fs.typeOf(m_root + "/dangling"), EntryType::kMissing);
  EXPECT_EQ(fs.typeOf(m_root + "/none"), EntryType::kMissing);
  EXPECT_TRUE(fs.canList(m_root + "/open"));
  EXPECT_FALSE(fs.canList(m_root + "/file"));
  EXPECT_FALSE(fs.canList(m_root + "/none"));
}

TEST_F(FileProbeTest, UnreadableFolderAsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  // Only the child gives up root, so the parent can still remove the tree in TearDown.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because once the user ID is no longer root, setresgid would be
    // refused. Exit code 3 tells a failed drop from a failed probe, which gives 1.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    const auto& fs = vesk::platform::FileProbe::system();
    const bool ok = !fs.canList(m_root + "/closed") && fs.canList(m_root + "/open") &&
                    fs.typeOf(m_root + "/closed") == EntryType::kDirectory;
    // _exit ends the child without running the fixture's TearDown, which would otherwise compete
    // with the parent's.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
