#include "size.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "vesk.h"

namespace vesk {
namespace {

using testing::allocated_bytes;
using testing::FakeHome;
using testing::TempDir;
using testing::write_file;

TEST(DirSize, SingleFilesLinksAndMissingPaths) {
  TempDir t;
  write_file(t.path("one"), 1);
  EXPECT_EQ(dir_size(t.path("one")).bytes, allocated_bytes(t.path("one")));
  EXPECT_GT(allocated_bytes(t.path("one")), 0u);

  write_file(t.path("dir/big"), 512 * 1024);
  ASSERT_EQ(::symlink(t.path("dir").c_str(), t.path("link").c_str()), 0);
  // A link to a large folder measures only the link itself.
  EXPECT_EQ(dir_size(t.path("link")).bytes, allocated_bytes(t.path("link")));
  EXPECT_LT(dir_size(t.path("link")).bytes, 512u * 1024);

  EXPECT_EQ(dir_size(t.path("missing")).bytes, 0u);
  EXPECT_FALSE(dir_size(t.path("missing")).denied);
  EXPECT_EQ(dir_size("").bytes, 0u);

  // A folder's own blocks are never counted.
  testing::make_dirs(t.path("empty/inner"));
  EXPECT_EQ(dir_size(t.path("empty")).bytes, 0u);
}

TEST(DirSize, CountsHardLinksOnceAndNeverFollowsLinks) {
  FakeHome h;
  const uint64_t data = allocated_bytes(h.path("Library/Caches/com.example.app/data.bin"));
  const uint64_t more = allocated_bytes(h.path("Library/Caches/com.example.app/sub/more.bin"));
  const uint64_t link = allocated_bytes(h.path("Library/Caches/com.example.app/to-outside"));
  const SizeResult r = dir_size(h.app_cache());
  // data.bin and hardlink.bin are one file; to-outside points at 1 MiB that
  // must not be counted.
  EXPECT_EQ(r.bytes, data + more + link);
  EXPECT_FALSE(r.denied);
  EXPECT_EQ(dir_size_sequential(h.app_cache()).bytes, r.bytes);
}

TEST(DirSize, ExportRoundsUpToKibibytes) {
  TempDir t;
  write_file(t.path("one"), 1);
  EXPECT_EQ(vesk_dir_size_kb(t.path("one").c_str()), (allocated_bytes(t.path("one")) + 1023) / 1024);
  testing::make_dirs(t.path("empty"));
  EXPECT_EQ(vesk_dir_size_kb(t.path("empty").c_str()), 0u);
  EXPECT_EQ(vesk_dir_size_kb(t.path("missing").c_str()), 0u);
  EXPECT_EQ(vesk_dir_size_kb(nullptr), 0u);
  EXPECT_EQ(vesk_dir_size_kb(""), 0u);
  EXPECT_EQ(vesk_dir_size_kb("\xff\xfe"), 0u);
}

// Large enough that the walk hands folders to helper threads, with hard
// links that cross folders and folders reached by links; the parallel sum
// must be exactly the sequential one.
TEST(DirSize, ParallelWalkEqualsSequentialWalk) {
  TempDir t;
  for (int d = 0; d < 300; ++d) {
    const std::string dir = t.path("tree/d" + std::to_string(d % 17) + "/e" + std::to_string(d));
    write_file(dir + "/f", static_cast<size_t>(1 + d * 37 % 9000));
    if (d % 5 == 0) ::link((dir + "/f").c_str(), t.path("tree/shared" + std::to_string(d)).c_str());
    if (d % 7 == 0) ::link(t.path("tree/d0/e0/f").c_str(), (dir + "/again").c_str());
    if (d % 11 == 0) ::symlink(t.path("tree").c_str(), (dir + "/loop").c_str());
  }
  const SizeResult seq = dir_size_sequential(t.path("tree"));
  for (int run = 0; run < 5; ++run) {
    const SizeResult par = dir_size(t.path("tree"));
    EXPECT_EQ(par.bytes, seq.bytes);
    EXPECT_EQ(par.denied, seq.denied);
  }
}

// A folder whose listing takes several reads (long names, thousands of
// entries), with folders, hard links and links between its files, beside
// small folders so the walk also hands work to helper threads: every file
// counts once, whatever order the entries are listed and read in.
TEST(DirSize, FolderListedInSeveralReadsCountsEveryFileOnce) {
  TempDir t;
  const std::string pad(120, 'n');
  uint64_t expected = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string file = t.path("tree/wide/" + pad + std::to_string(i));
    write_file(file, static_cast<size_t>(1 + i * 131 % 20000));
    expected += allocated_bytes(file);
    if (i % 97 == 0) {
      ASSERT_EQ(::link(file.c_str(), t.path("tree/wide/again" + std::to_string(i)).c_str()), 0);
    }
    if (i % 89 == 0) {
      ASSERT_EQ(::symlink(file.c_str(), t.path("tree/wide/to" + std::to_string(i)).c_str()), 0);
      expected += allocated_bytes(t.path("tree/wide/to" + std::to_string(i)));
    }
    if (i % 500 == 0) {
      const std::string inner = t.path("tree/wide/" + pad + "dir" + std::to_string(i) + "/f");
      write_file(inner, 4096);
      expected += allocated_bytes(inner);
    }
  }
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 20; ++f) {
      const std::string file = t.path("tree/s" + std::to_string(d) + "/f" + std::to_string(f));
      write_file(file, static_cast<size_t>(1 + (d * 20 + f) * 257 % 9000));
      expected += allocated_bytes(file);
    }
  }
  EXPECT_EQ(dir_size_sequential(t.path("tree")).bytes, expected);
  EXPECT_EQ(dir_size(t.path("tree")).bytes, expected);
}

// Deeper than one path can spell: every folder is opened below its parent's
// descriptor, so both walks reach the bottom and agree.
TEST(DirSize, MeasuresTreesDeeperThanAPathCanSpell) {
  TempDir t;
  const std::string level(40, 'd');  // 200 levels: over 8,000 bytes of path
  std::vector<int> fds{::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_GE(fds.back(), 0);
  uint64_t expected = 0;
  for (int i = 0; i < 200; ++i) {
    const int here = fds.back();
    ASSERT_EQ(::mkdirat(here, level.c_str(), 0755), 0);
    ASSERT_EQ(::mkdirat(here, "side", 0755), 0);
    const int f = ::openat(here, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, "x", 1), 1);
    struct stat st;
    ASSERT_EQ(::fstat(f, &st), 0);
    expected += static_cast<uint64_t>(st.st_blocks) * 512;
    ::close(f);
    fds.push_back(::openat(here, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  ASSERT_GT(expected, 0u);
  EXPECT_EQ(dir_size(t.path()).bytes, expected);
  EXPECT_EQ(dir_size_sequential(t.path()).bytes, expected);
  // Taken down by descriptors too: the fixture's cleanup goes by paths.
  for (size_t i = fds.size() - 1; i-- > 0;) {
    ::close(fds[i + 1]);
    ::unlinkat(fds[i], "f", 0);
    ::unlinkat(fds[i], "side", AT_REMOVEDIR);
    ::unlinkat(fds[i], level.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

TEST(DirSize, UnreadableFolderIsDeniedAndTheRestCounted) {
  FakeHome h;
  const uint64_t readable = allocated_bytes(h.path("Library/Caches/locked/readable.bin"));
  const int rc = testing::run_as_nobody([&] {
    for (bool parallel : {false, true}) {
      const SizeResult r = parallel ? dir_size(h.locked()) : dir_size_sequential(h.locked());
      if (!r.denied) return 1;
      if (r.bytes != readable) return 2;
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// In a child with its own mount namespace (skipped where none can be had):
// a bind mount (same device as the tree) and a tmpfs (another device) below
// a measured folder add nothing, as with `du -x`: emptying the folder would
// not free them.
TEST(DirSize, CountsOneFileSystemAsDuX) {
  TempDir t;
  write_file(t.path("cache/own.bin"), 8192);
  write_file(t.path("elsewhere/big.bin"), 4 << 20);
  ::mkdir(t.path("cache/bound").c_str(), 0755);
  ::mkdir(t.path("cache/deep").c_str(), 0755);
  ::mkdir(t.path("cache/deep/stick").c_str(), 0755);
  const uint64_t own = dir_size_sequential(t.path("cache")).bytes;
  ASSERT_GE(own, allocated_bytes(t.path("cache/own.bin")));
  const int rc = testing::run_as(::getuid(), ::getgid(), [&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount(t.path("elsewhere").c_str(), t.path("cache/bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    if (::mount("tmpfs", t.path("cache/deep/stick").c_str(), "tmpfs", 0, "size=16m") != 0) return 77;
    write_file(t.path("cache/deep/stick/usb.bin"), 4 << 20);
    for (bool parallel : {false, true}) {
      const SizeResult r = parallel ? dir_size(t.path("cache")) : dir_size_sequential(t.path("cache"));
      if (r.bytes != own) return parallel ? 2 : 1;
    }
    return 0;
  });
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(rc, 0) << "1: the sequential walk, 2: the parallel walk counted a mount";
}

TEST(DirSize, BudgetStopsTheWalk) {
  TempDir t;
  write_file(t.path("tree/a/f"), 8192);
  // A budget of zero is spent by the time the first folder would be read.
  EXPECT_EQ(dir_size(t.path("tree"), std::chrono::nanoseconds(0)).bytes, 0u);
  EXPECT_EQ(dir_size(t.path("tree"), std::chrono::seconds(3)).bytes,
            allocated_bytes(t.path("tree/a/f")));
}

}  // namespace
}  // namespace vesk
