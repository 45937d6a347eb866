// The full clean scan on one macOS-like home that holds something for every
// stage, including the folders two stages could both claim.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "fixture.h"
#include "scan.h"
#include "targets.h"
#include "utf8.h"

namespace vesk::targets {
namespace {

using testing::FakeHome;
using testing::make_dirs;
using testing::run_as_nobody;
using testing::write_file;

constexpr const char* kChat = "Library/Containers/com.tencent.xinWeChat/Data/Documents/xwechat_files";

class FullScan : public ::testing::Test {
 protected:
  FakeHome home;

  void SetUp() override {
    const char* files[] = {
        "Library/Containers/com.tencent.xinWeChat/Data/Documents/xwechat_files/acct/msg/video/v.bin",
        "Library/Containers/com.tencent.xinWeChat/Data/Documents/xwechat_files/acct/msg/attach/a.bin",
        "Library/Caches/Some-Updater/u.bin",
        "Library/Caches/tdappdesktop-updater/t.bin",  // a table row too
        "Library/Caches/Google/Chrome/c.bin",
        "Library/Caches/Unknown/u.bin",
        "Library/Caches/Codex/x.bin",
        "Library/Caches/Codex/Default/d.bin",
        "Library/Caches/Homebrew/pkg.tar.gz",
        "Library/Caches/Homebrew/downloads/dl.bin",
        ".nvm/versions/node/v18.0.0/bin/node",
        ".nvm/versions/node/v20.1.0/bin/node",
        ".cache/stray.txt",
        ".cache/somedir/s.bin",
        ".cache/pnpm/p.bin",
        "Library/Developer/CoreSimulator/Caches/c.bin",
        "Library/Developer/CoreSimulator/Devices/D1/data.img",
        "Library/Developer/CoreSimulator/Other/o.bin",
        "Library/Developer/Xcode/DerivedData/ProjA/build.o",
    };
    for (const char* f : files) write_file(home.path(f), 8192);
  }

  ScanOptions options() const {
    ScanOptions o = ScanOptions::defaults();
    o.home = home.home();
    return o;
  }

  std::map<std::string, const ScanItem*> by_path(const Plan& plan) {
    std::map<std::string, const ScanItem*> out;
    for (const ScanItem& item : plan.items) out[item.path.substr(home.home().size() + 1)] = &item;
    return out;
  }
};

TEST_F(FullScan, EveryStageAddsWhatOnlyItFinds) {
  Plan plan = scan_clean(home.home(), options());
  auto items = by_path(plan);
  struct Expect {
    std::string path;
    const char* note;  // nullptr: must be absent
    RiskLevel risk;
    TargetKind kind;
  } expect[] = {
      {std::string(kChat) + "/acct/msg/video", "微信聊天视频缓存", RiskLevel::caution, TargetKind::container},
      {std::string(kChat) + "/acct/msg/attach", "微信聊天图片缓存", RiskLevel::caution, TargetKind::container},
      {std::string(kChat) + "/acct/temp/head_image", nullptr, {}, {}},
      {"Library/Caches/Some-Updater", "更新下载残留 · ok", RiskLevel::safe, TargetKind::cache},
      {"Library/Caches/tdappdesktop-updater", "tdappdesktop-updater · ok", RiskLevel::safe, TargetKind::cache},
      {"Library/Caches/Google/Chrome", "Google · ok", RiskLevel::safe, TargetKind::cache},
      {"Library/Caches/Google", nullptr, {}, {}},
      {"Library/Caches/Unknown", "未在已知清单中的缓存目录，需确认", RiskLevel::caution, TargetKind::cache},
      {".nvm/versions/node", nullptr, {}, {}},
      {".nvm/versions/node/v18.0.0", "Node 版本，需确认", RiskLevel::caution, TargetKind::dot_config},
      {".nvm/versions/node/v20.1.0", "Node 版本，需确认", RiskLevel::caution, TargetKind::dot_config},
      {"Library/Caches/Homebrew", nullptr, {}, {}},
      {"Library/Caches/Homebrew/pkg.tar.gz", "Homebrew 缓存", RiskLevel::caution, TargetKind::cache},
      {"Library/Caches/Homebrew/downloads", "Homebrew · ok", RiskLevel::safe, TargetKind::cache},
      {".cache/stray.txt", nullptr, {}, {}},
      {".cache/somedir", "~/.cache 子目录，需确认", RiskLevel::caution, TargetKind::dot_config},
      {".cache/pnpm", ".cache/pnpm · ok", RiskLevel::safe, TargetKind::cache},
      {"Library/Developer/CoreSimulator/Devices", nullptr, {}, {}},
      {"Library/Developer/CoreSimulator/Devices/D1", "模拟器设备，需确认", RiskLevel::caution, TargetKind::system_support},
      {"Library/Developer/CoreSimulator/Other", "模拟器目录，需确认", RiskLevel::caution, TargetKind::system_support},
      {"Library/Developer/CoreSimulator/Caches", "Xcode · ok", RiskLevel::caution, TargetKind::system_support},
      {"Library/Developer/Xcode/DerivedData", nullptr, {}, {}},
      {"Library/Developer/Xcode/DerivedData/ProjA", "DerivedData 项目，需确认", RiskLevel::caution, TargetKind::system_support},
  };
  for (const Expect& e : expect) {
    auto it = items.find(e.path);
    if (e.note == nullptr) {
      EXPECT_EQ(it, items.end()) << e.path;
      continue;
    }
    ASSERT_NE(it, items.end()) << e.path;
    EXPECT_EQ(it->second->note, e.note) << e.path;
    EXPECT_EQ(it->second->risk, e.risk) << e.path;
    EXPECT_EQ(it->second->kind, e.kind) << e.path;
  }
  EXPECT_TRUE(plan.skipped.empty());
}

// Runs the full scan with a progress sink and checks that no folder is
// offered twice, by name or by (device, inode), and that the progress total
// is the bytes of the outermost items, each counted once.
void expect_each_folder_once(const std::string& home, const ScanOptions& options) {
  uint64_t reported = 0;
  int calls = 0;
  set_progress_sink([&](uint64_t bytes) {
    reported += bytes;
    ++calls;
  });
  Plan plan = scan_clean(home, options);
  set_progress_sink(std::nullopt);

  std::set<std::string> paths;
  std::set<std::pair<uint64_t, uint64_t>> identities;
  uint64_t outermost = 0;
  for (const ScanItem& item : plan.items) {
    EXPECT_TRUE(paths.insert(item.path).second) << "listed twice: " << item.path;
    ASSERT_TRUE(item.identity.has_value()) << item.path;
    EXPECT_TRUE(identities.insert({item.identity->dev, item.identity->ino}).second)
        << "same folder listed again as " << item.path;
    const bool nested = std::any_of(plan.items.begin(), plan.items.end(), [&](const ScanItem& o) {
      return o.path != item.path && path_within(item.path, o.path);
    });
    // A path that is not UTF-8 never reaches the caller (the reply drops it
    // with a skipped line), and neither do its bytes.
    if (!nested && utf8::is_valid(item.path)) outermost += item.bytes;
  }
  EXPECT_GT(calls, 0);
  EXPECT_EQ(reported, outermost);
}

TEST_F(FullScan, ListsNoFolderTwiceAndReportsEachByteOnce) {
  expect_each_folder_once(home.home(), options());
}

// ~/Library/Caches is a link to ~/.cache: the table rows, the unlisted cache
// folders, ~/.cache's own stage and the Homebrew expansion all reach the
// same folders under two names.
TEST_F(FullScan, AFolderReachedThroughALinkedFolderIsListedOnce) {
  for (const char* f : {"Library/Caches/pip/http/p.bin", "Library/Caches/Homebrew/more.bin"}) {
    write_file(home.path(f), 8192);
  }
  for (const char* name : {"somedir", "pnpm"}) {
    ASSERT_EQ(::rename(home.path(std::string(".cache/") + name).c_str(),
                       home.path(std::string("Library/Caches/") + name).c_str()),
              0);
  }
  testing::remove_tree(home.path(".cache"));
  ASSERT_EQ(::rename(home.path("Library/Caches").c_str(), home.path(".cache").c_str()), 0);
  ASSERT_EQ(::symlink(home.path(".cache").c_str(), home.path("Library/Caches").c_str()), 0);
  expect_each_folder_once(home.home(), options());
}

TEST_F(FullScan, TellsWhenTheChatFolderCannotBeRead) {
  ASSERT_EQ(::chmod(home.path(kChat).c_str(), 0), 0);
  const std::string h = home.home();
  const int rc = run_as_nobody([h] {
    ScanOptions o = ScanOptions::defaults();
    o.home = h;
    Plan plan = scan_clean(h, o);
    return plan.skipped ==
                   std::vector<std::string>{"微信聊天缓存：无权读取，请在系统设置授予完全磁盘访问权限"}
               ? 0
               : 1;
  });
  ::chmod(home.path(kChat).c_str(), 0755);
  EXPECT_EQ(rc, 0);
}

TEST_F(FullScan, AFileInAnUnlistedFolderCountsOnlyWhereFilesAreAsked) {
  ScanOptions o = options();
  o.compute_sizes = false;
  Plan brew = scan_unlisted_entries(home.path("Library/Caches/Homebrew"), TargetKind::cache, "n", o,
                                    {}, true);
  Plan cache = scan_unlisted_entries(home.path(".cache"), TargetKind::dot_config, "n", o, {}, false);
  auto has = [](const Plan& p, const std::string& path) {
    return std::any_of(p.items.begin(), p.items.end(), [&](const ScanItem& i) { return i.path == path; });
  };
  EXPECT_TRUE(has(brew, home.path("Library/Caches/Homebrew/pkg.tar.gz")));
  EXPECT_TRUE(has(brew, home.path("Library/Caches/Homebrew/downloads")));
  EXPECT_FALSE(has(cache, home.path(".cache/stray.txt")));
  EXPECT_TRUE(has(cache, home.path(".cache/pnpm")));
  for (const ScanItem& i : brew.items) EXPECT_EQ(i.bytes, 0u);
}

}  // namespace
}  // namespace vesk::targets
