// --analyze-report over a fixture tree, its figures compared with what the
// system itself says: the volume's used bytes from statvfs, each folder from
// `du -x -s -B1` (allocated, one file system, a linked file once).
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "cli/Reports.h"
#include "fixture.h"
#include "test_frame.h"

using namespace vesk::testing;

namespace {

uint64_t usedBytes(const std::string& path) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return 0;
  return (static_cast<uint64_t>(v.f_blocks) - v.f_bfree) * v.f_frsize;
}

class AnalyzeReport : public ::testing::Test {
 protected:
  AnalyzeReport() {
    // "deep" holds the most but nothing directly; "shallow" holds one file
    // directly: ranked by what they hold, "deep" comes first.
    write_file(root + "/deep/a/b/c/blob", 6 << 20);
    write_file(root + "/shallow/file", 1 << 20);
    // One file with two links: counted once.
    write_file(root + "/linked/one", 3 << 20);
    ::link((root + "/linked/one").c_str(), (root + "/linked/two").c_str());
    write_file(root + "/loose", 2 << 20);  // directly in the root: the other share
  }
  TempDir dir;
  std::string root = dir.path("disk");
};

TEST_F(AnalyzeReport, FiguresAgreeWithDuAndTheVolume) {
  const cli::WholeDisk disk = cli::measureWholeDisk(root, 30);
  const uint64_t used = usedBytes(root);
  ASSERT_TRUE(disk.volumeKnown);
  EXPECT_TRUE(within_share(disk.used, used, 0.01)) << disk.used << " vs statvfs " << used;
  ASSERT_EQ(disk.folders.size(), 3u);
  EXPECT_EQ(disk.folders[0].name, "deep");
  uint64_t sum = 0;
  for (const DiskNode& f : disk.folders) {
    EXPECT_TRUE(f.measured) << f.path;
    EXPECT_FALSE(f.partial) << f.path;
    if (const uint64_t du = du_bytes(f.path); du != 0) {
      EXPECT_EQ(f.size, du) << f.path;
    }
    sum += f.size;
  }
  const DiskNode* linked = nullptr;
  for (const DiskNode& f : disk.folders) {
    if (f.name == "linked") linked = &f;
  }
  ASSERT_TRUE(linked);
  EXPECT_LT(linked->size, uint64_t{4} << 20);  // 3 MB once, not twice
  // The tiles add up to what the volume says is used.
  ASSERT_TRUE(disk.other);
  EXPECT_EQ(disk.other->size + sum, disk.used);
}

TEST_F(AnalyzeReport, SaysWhatTheWindowSaysAndMarksACutWalk) {
  TestFrame whole;
  cli::analyzeReport(whole.frame, root, 30);
  const auto lines = whole.lines();
  ASSERT_EQ(lines.size(), 5u) << whole.text();
  EXPECT_EQ(lines[0].rfind("整个磁盘：", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("  deep"), std::string::npos) << lines[1];
  EXPECT_NE(lines[4].find("其他 / 不可读"), std::string::npos) << lines[4];
  EXPECT_EQ(whole.text().find("≥"), std::string::npos) << whole.text();

  // No time at all: the walk below "deep" is cut, and its line says so;
  // folders with no subfolder need no walk and are whole.
  TestFrame cut;
  cli::analyzeReport(cut.frame, root, 0);
  int marked = 0;
  for (const std::string& line : cut.lines()) {
    const bool isCut = line.rfind("  ≥", 0) == 0 && line.find("（未测完）") != std::string::npos;
    if (line.find("  deep") != std::string::npos) {
      EXPECT_TRUE(isCut) << line;
    }
    if (line.find("  shallow") != std::string::npos) {
      EXPECT_FALSE(isCut) << line;
    }
    marked += isCut ? 1 : 0;
  }
  EXPECT_EQ(marked, 1) << cut.text();
}

}  // namespace
