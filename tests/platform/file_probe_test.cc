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
    char tmpl[] = "/tmp/vesk-probe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    chmod(root_.c_str(), 0755);
    mkdir((root_ + "/open").c_str(), 0755);
    mkdir((root_ + "/closed").c_str(), 0700);
    std::ofstream(root_ + "/file") << "x";
    symlink((root_ + "/open").c_str(), (root_ + "/link").c_str());
    symlink((root_ + "/gone").c_str(), (root_ + "/dangling").c_str());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    (void)system(cmd.c_str());
  }
  std::string root_;
};

TEST_F(FileProbeTest, Types) {
  const auto& fs = vesk::platform::FileProbe::system();
  EXPECT_EQ(fs.typeOf(root_ + "/open"), EntryType::kDirectory);
  EXPECT_EQ(fs.typeOf(root_ + "/link"), EntryType::kDirectory);
  EXPECT_EQ(fs.typeOf(root_ + "/file"), EntryType::kOther);
  EXPECT_EQ(fs.typeOf(root_ + "/dangling"), EntryType::kMissing);
  EXPECT_EQ(fs.typeOf(root_ + "/none"), EntryType::kMissing);
  EXPECT_TRUE(fs.canList(root_ + "/open"));
  EXPECT_FALSE(fs.canList(root_ + "/file"));
  EXPECT_FALSE(fs.canList(root_ + "/none"));
}

TEST_F(FileProbeTest, UnreadableFolderAsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    const auto& fs = vesk::platform::FileProbe::system();
    const bool ok = !fs.canList(root_ + "/closed") && fs.canList(root_ + "/open") &&
                    fs.typeOf(root_ + "/closed") == EntryType::kDirectory;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
