// Damaged index files: flipped header words, flipped column headers, cut
// tails and random flips. Loading must either refuse the file (and the
// store rebuilds it) or hand back an index whose every reader stays inside
// the mapping; it must never crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "index.h"
#include "listing_util.h"
#include "store.h"

using trawl::index::Index;
using trawl::store::Origin;
namespace walk = trawl::walk;

namespace {

std::vector<walk::Listing> sample_listings() {
  // Root with 150 files (three 64-value blocks) and folders two levels deep.
  std::vector<walk::Listing> ls(4);
  auto add = [](walk::Listing& l, const std::string& name, uint8_t kind, uint32_t child, uint64_t size) {
    trawl_test::add_ent(l, name, kind, child, size, static_cast<uint32_t>(1600000000 + size));
  };
  for (int i = 0; i < 150; ++i) add(ls[0], "file" + std::to_string(i) + ".txt", 0, walk::NONE, i * 999u);
  add(ls[0], "Applications", 1, 1, 0);
  add(ls[0], "home", 1, 2, 0);
  ls[1].id = 1;
  add(ls[1], "Editor.app", 1, 3, 0);
  ls[2].id = 2;
  add(ls[2], "0123456789abcdef0123456789abcdef", 0, walk::NONE, 3ull << 31);
  ls[3].id = 3;
  add(ls[3], "Info.plist", 0, walk::NONE, 10);
  return ls;
}

std::shared_ptr<const Index> build() { return Index::build(sample_listings(), 9, 1700000000, "/home"); }

class Corrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trawl-corrupt-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    folder_ = dir_ + "/trawl";
    auto first = trawl::store::open_or_build(folder_, build);
    ASSERT_EQ(first.origin, Origin::built);
    std::ifstream in(folder_ + "/index.bin", std::ios::binary);
    good_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(good_.size(), 4096u);
    ASSERT_TRUE(Index::load(folder_ + "/index.bin"));
    // The reference lives in memory: the tests overwrite the file in place,
    // which a mapping of it would not survive.
    idx_ = build();
  }
  void TearDown() override { (void)!system(("rm -rf '" + dir_ + "'").c_str()); }

  // Every entry as text: path, size, time, flags.
  static std::vector<std::string> dump(const Index& ix) {
    std::vector<std::string> out;
    std::string p;
    for (uint32_t e = 0; e < ix.entry_count(); ++e) {
      ix.path(e, p);
      out.push_back(p + " " + std::to_string(ix.entry_size(e)) + " " + std::to_string(ix.entry_mtime(e)) + " " +
                    std::to_string(ix.entry_flags(e)));
    }
    return out;
  }

  // Writes `bytes` as index.bin, opens the store and checks the outcome.
  Origin open_damaged(const std::string& bytes) {
    {
      std::ofstream out(folder_ + "/index.bin", std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    auto opened = trawl::store::open_or_build(folder_, build);
    EXPECT_TRUE(opened.index);
    if (!opened.index) return opened.origin;
    // Whatever was accepted must be readable end to end.
    const Index& ix = *opened.index;
    std::string p;
    for (uint32_t e = 0; e < ix.entry_count(); ++e) {
      ix.path(e, p);
      (void)ix.lookup(p);
      (void)ix.entry_size(e);
    }
    ix.prefault();
    // Nothing accepted may answer differently from the file that was saved.
    EXPECT_EQ(dump(ix), dump(*idx_));
    if (opened.origin == Origin::rebuilt) {
      // The rebuilt file on disk is whole again.
      EXPECT_TRUE(Index::load(folder_ + "/index.bin"));
    }
    return opened.origin;
  }

  std::string flipped(uint64_t at) const {
    std::string b = good_;
    b[at] = static_cast<char>(b[at] ^ 0xFF);
    return b;
  }

  std::string dir_, folder_, good_;
  std::shared_ptr<const Index> idx_;
};

}  // namespace

TEST_F(Corrupt, HeaderCountWordsAreDetected) {
  // Words 1-4 and 7-15; words 5 and 6 (event id, build time) are free values.
  for (uint64_t at = 8; at < 128; ++at) {
    if (at >= 40 && at < 56) continue;
    EXPECT_EQ(open_damaged(flipped(at)), Origin::rebuilt) << "header byte " << at;
  }
  EXPECT_EQ(open_damaged(flipped(0)), Origin::rebuilt) << "magic";
  // The checksum covers the free words too: a changed event id would replay
  // the wrong stretch of changes.
  EXPECT_EQ(open_damaged(flipped(45)), Origin::rebuilt) << "event id";
}

TEST_F(Corrupt, ColumnHeadersAreDetected) {
  using namespace trawl::index;
  for (int s : {ENTRY_SIZES, ENTRY_MTIMES, DIR_ENTRIES, DIR_FIRSTS, DIR_COUNTS, DIR_ENDS, DIR_PARENTS}) {
    const uint64_t start = idx_->section_start(s);
    const uint64_t n = s <= ENTRY_MTIMES ? idx_->entry_count() : idx_->dir_count();
    const uint64_t K = (n + 63) / 64;
    for (uint64_t k = 0; k <= K; ++k) {
      for (uint64_t byte = 4; byte < 8; ++byte) {  // the start-word half
        EXPECT_EQ(open_damaged(flipped(start + 8 * k + byte)), Origin::rebuilt)
            << "section " << s << " word " << k << " byte " << byte;
      }
    }
  }
  // Folder entry ids out of order, children outside the index.
  for (int s : {DIR_ENTRIES, DIR_FIRSTS, DIR_PARENTS}) {
    EXPECT_EQ(open_damaged(flipped(idx_->section_start(s) + 3)), Origin::rebuilt) << "base of section " << s;
  }
}

TEST_F(Corrupt, CutTailsAreDetected) {
  for (uint64_t keep : {good_.size() - 1, good_.size() - 64, uint64_t{4096}, uint64_t{128}, uint64_t{127},
                        uint64_t{8}, uint64_t{0}}) {
    EXPECT_EQ(open_damaged(good_.substr(0, keep)), Origin::rebuilt) << "kept " << keep;
  }
  // Extra bytes at the end are not the file that was saved either.
  EXPECT_EQ(open_damaged(good_ + std::string(1000, '\x7f')), Origin::rebuilt);
}

TEST_F(Corrupt, RandomFlipsNeverCrash) {
  std::mt19937_64 rng(20261217);
  int rebuilt = 0;
  for (int i = 0; i < 400; ++i) {
    std::string b = good_;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      // Half of the flips land in the first pages, where the tables are.
      const uint64_t at = (rng() & 1) ? rng() % std::min<uint64_t>(b.size(), 16384) : rng() % b.size();
      b[at] = static_cast<char>(b[at] ^ static_cast<char>(1 + rng() % 255));
    }
    rebuilt += open_damaged(b) == Origin::rebuilt;
  }
  EXPECT_GT(rebuilt, 0);
}

TEST_F(Corrupt, ContentFlipsAndAMissingSumAreRefused) {
  // Flips inside names, sizes and parent columns pass every range check;
  // only the checksum tells them from the saved file.
  using namespace trawl::index;
  for (int s : {NAME_BYTES, ENTRY_NAMES, ENTRY_SIZES, ENTRY_MTIMES, DIR_PARENTS, ENTRY_FLAGS}) {
    const uint64_t at = idx_->section_start(s) + idx_->section_len(s) / 2;
    EXPECT_EQ(open_damaged(flipped(at)), Origin::rebuilt) << "section " << s;
  }
  // A good image without its checksum is not trusted either.
  ASSERT_EQ(unlink((folder_ + "/index.bin.sum").c_str()), 0);
  EXPECT_EQ(open_damaged(good_), Origin::rebuilt);
  EXPECT_EQ(open_damaged(good_), Origin::loaded);
}

TEST_F(Corrupt, UnreadableOrForeignFilesAreRebuilt) {
  EXPECT_EQ(open_damaged(std::string(8192, '\0')), Origin::rebuilt);
  ASSERT_EQ(unlink((folder_ + "/index.bin").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "/index.bin").c_str(), 0700), 0);
  auto opened = trawl::store::open_or_build(folder_, build);
  EXPECT_EQ(opened.origin, Origin::rebuilt);
  EXPECT_TRUE(opened.index);
  EXPECT_TRUE(opened.save_error);  // a folder is in the way; the index is still usable
  struct stat st;
  EXPECT_NE(lstat((folder_ + "/index.tmp").c_str(), &st), 0) << "a failed save left its temporary file";
  rmdir((folder_ + "/index.bin").c_str());
}
