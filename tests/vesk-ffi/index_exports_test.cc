// The folder-listing exports as the analyzer calls them, with the file index
// rooted at a temporary tree (test builds only): the early listing while the
// first index is built, then listings of the live index against sizes summed
// on disk, changes picked up, and engines started and stopped.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "analyze.h"
#include "early.h"
#include "content/content.h"
#include "fixture.h"
#include "reply.h"
#include "vesk.h"
#include "walk.h"

#ifdef VESK_TEST_REROOT
namespace {

using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;
using vesk::testing::take;
using vesk::testing::write_file;

nlohmann::json list(const std::string& dir) { return nlohmann::json::parse(take(vesk_index_list_json(dir.c_str()))); }

size_t count_in(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Sizes of the regular files below `path`, links not followed, ".DS_Store"
// left out.
uint64_t du(const std::string& path, std::vector<std::pair<uint64_t, std::string>>* files) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  const std::string name = path.substr(path.rfind('/') + 1);
  if (S_ISREG(st.st_mode)) {
    if (vesk_index::analyze::is_ds_store(name)) return 0;
    if (files && st.st_size > 0) files->emplace_back(st.st_size, path);
    return static_cast<uint64_t>(st.st_size);
  }
  if (!S_ISDIR(st.st_mode)) return 0;
  uint64_t sum = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") sum += du(path + "/" + n, files);
    }
    closedir(d);
  }
  return sum;
}

bool eventually(const std::function<bool()>& ok, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

class IndexExports : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string tree = tmp.path("tree");
  ScopedEnv home{"HOME", tmp.path("home")};

  void SetUp() override {
    vesk::testing::make_dirs(tmp.path("home"));
    vesk::testing::make_dirs(tmp.path("index"));
    for (int i = 0; i < 70; ++i) write_file(tree + "/big/f" + std::to_string(i), 100 + 37 * i);
    write_file(tree + "/docs/a/b/deep.txt", 5000);
    write_file(tree + "/docs/readme", 12);
    write_file(tree + "/docs/.DS_Store", 9999);
    write_file(tree + "/top.bin", 777);
    vesk::testing::make_dirs(tree + "/empty");
    write_file(tree + "/say \"hi\"/inside", 42);
    ASSERT_EQ(symlink((tree + "/docs").c_str(), (tree + "/docs-link").c_str()), 0);
    vesk_index::analyze::test_reroot(tree, tmp.path("index"));
  }
  void TearDown() override { vesk_index_stop(); }

  bool indexed() {
    const auto r = list("/");
    return !r.contains("indexing");
  }
};

TEST_F(IndexExports, EmptyArgumentsAndStopWithoutListing) {
  vesk_index_stop();
  EXPECT_EQ(take(vesk_index_list_json(nullptr)), "{\"error\":\"empty path\"}");
  EXPECT_EQ(take(vesk_index_list_json("")), "{\"error\":\"empty path\"}");
  EXPECT_EQ(take(vesk_index_list_json("\xff")), "{\"error\":\"empty path\"}");
  vesk_index_stop();
  vesk_index_stop();
}

TEST_F(IndexExports, EarlyListingThenLiveListings) {
  // Background walks hold back while a foreground walk runs: the first index
  // waits, and listings meanwhile come from early listings.
  trawl::walk::EARLY_ACTIVE.fetch_add(1);
  EXPECT_EQ(take(vesk_index_list_json("/")), "{\"indexing\":true,\"partial\":true,\"entries\":0,\"children\":[]}");
  const auto early = list(tree + "/docs");
  ASSERT_FALSE(early.contains("error")) << early;
  ASSERT_FALSE(early.contains("indexing")) << early;
  EXPECT_EQ(early["children"].size(), 2u) << early;
  trawl::walk::EARLY_ACTIVE.fetch_sub(1);
  ASSERT_TRUE(eventually([&] { return indexed(); }, 60));

  // Child sizes against a sum on disk; the 60 largest files.
  const auto l = list(tree + "//");
  ASSERT_TRUE(l.contains("children")) << l;
  EXPECT_FALSE(l["partial"].get<bool>());
  std::map<std::string, uint64_t> want;
  std::vector<std::pair<uint64_t, std::string>> files;
  for (const char* c : {"big", "docs", "top.bin", "empty", "say \"hi\""}) want[c] = du(tree + "/" + c, &files);
  std::map<std::string, uint64_t> got;
  for (const auto& c : l["children"]) {
    got[c["name"]] = c["bytes"];
    EXPECT_EQ(c["path"], tree + "/" + c["name"].get<std::string>());
  }
  EXPECT_EQ(got, want);
  std::sort(files.rbegin(), files.rend());
  files.resize(60);
  ASSERT_EQ(l["largest"].size(), 60u);
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(l["largest"][i]["path"], files[i].second);
    EXPECT_EQ(l["largest"][i]["bytes"], files[i].first);
  }
  // Children ordered by size, then name.
  EXPECT_EQ(l["children"][0]["name"], "big");

  // A new file shows in a following listing.
  write_file(tree + "/docs/new.dat", 3333);
  EXPECT_TRUE(eventually([&] {
    const auto docs = list(tree + "/docs");
    for (const auto& c : docs["children"]) {
      if (c["name"] == "new.dat" && c["bytes"] == 3333) return true;
    }
    return false;
  }));
  // A folder reached through a link keeps the prefix it was asked with.
  const auto linked = list(tree + "/docs-link");
  ASSERT_FALSE(linked["children"].empty()) << linked;
  for (const auto& c : linked["children"]) EXPECT_EQ(c["path"].get<std::string>().rfind(tree + "/docs-link/", 0), 0u);
  // A folder whose name holds '"' lists its own children.
  const auto quoted = list(tree + "/say \"hi\"");
  ASSERT_EQ(quoted["children"].size(), 1u) << quoted;
  EXPECT_EQ(quoted["children"][0]["name"], "inside");
  EXPECT_EQ(quoted["children"][0]["bytes"], 42);
}

// An early listing reads the disk on its own: the whole index must be free
// to arrive meanwhile.
TEST_F(IndexExports, TheWholeIndexArrivesWhileAnEarlyListingWalks) {
  trawl::walk::EARLY_ACTIVE.fetch_add(1);
  ASSERT_TRUE(list("/").contains("indexing"));
  bool arrived = false;
  trawl::engine::before_early_walk = [&](std::string_view) {
    // The early walk holds the whole walk back too: let it run meanwhile.
    trawl::walk::EARLY_ACTIVE.fetch_sub(2);
    arrived = eventually([] { return vesk_index::analyze::test_index_installed(); }, 30);
    trawl::walk::EARLY_ACTIVE.fetch_add(2);
  };
  const auto early = list(tree + "/docs");
  trawl::engine::before_early_walk = nullptr;
  trawl::walk::EARLY_ACTIVE.fetch_sub(1);
  EXPECT_TRUE(arrived);
  EXPECT_EQ(early["children"].size(), 2u) << early;
}

TEST_F(IndexExports, AnEarlyListingInTheHomeFolderIsIndexedBeforeTheFullIndex) {
  ScopedEnv home_is_tree{"HOME", tree};
  write_file(tree + "/docs/code.c", 30);
  trawl::walk::EARLY_ACTIVE.fetch_add(1);
  const auto early = list(tree + "/docs");
  ASSERT_FALSE(early.contains("indexing")) << early;
  // The content thread yields to the held walk for a while, then serves the
  // early folder from its listing: the full index is still not there.
  const std::string content = tmp.path("index/content");
  std::vector<std::string> paths;
  ASSERT_TRUE(eventually([&] {
    paths.clear();
    auto store = trawl::content::Content::open_shared(content);
    for (const auto& seg : store->segs) {
      for (uint32_t d = 0; d < seg->D; ++d) paths.push_back(seg->path(d));
    }
    return !paths.empty();
  }));
  EXPECT_TRUE(std::find(paths.begin(), paths.end(), tree + "/docs/code.c") != paths.end());
  for (const auto& p : paths) EXPECT_EQ(p.rfind(tree + "/docs/", 0), 0u) << p;
  EXPECT_EQ(take(vesk_index_list_json("/")), "{\"indexing\":true,\"partial\":true,\"entries\":0,\"children\":[]}");
  trawl::walk::EARLY_ACTIVE.fetch_sub(1);
  ASSERT_TRUE(eventually([&] { return indexed(); }, 60));
}

TEST_F(IndexExports, ListAndStopCyclesLeaveNothingBehind) {
  ASSERT_TRUE(eventually([&] { return indexed(); }, 60));
  vesk_index_stop();
  // The engine's parallel work runs on oneTBB's shared workers, which are
  // made on first demand and live as long as the process: make them all now,
  // so that only threads the cycles leave behind are counted.
  {
    const int n = tbb::this_task_arena::max_concurrency();
    std::atomic<int> arrived{0};
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int>&) {
      arrived.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (arrived.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
  }
  auto threads = [] { return count_in("/proc/self/task"); };
  auto fds = [] { return count_in("/proc/self/fd"); };
  // The stopped engine ends on a thread of its own: wait until it is gone.
  size_t t0 = threads();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t t = threads();
    if (t == t0) break;
    t0 = t;
  }
  const size_t f0 = fds();
  for (int i = 0; i < 20; ++i) {
    const auto l = list(tree);
    EXPECT_TRUE(l.contains("children") || l.contains("indexing")) << l;
    vesk_index_stop();
  }
  EXPECT_TRUE(eventually([&] { return threads() <= t0 && fds() <= f0; }, 60))
      << "threads " << threads() << " (were " << t0 << "), fds " << fds() << " (were " << f0 << ")";
}

}  // namespace
#endif  // VESK_TEST_REROOT
