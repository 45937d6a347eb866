// The full clean scan on one macOS-like home that holds something for every
// stage, including the folders two stages could both claim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "fixture.h"
#include "safety.h"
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
                   std::vector<std::string>{"微信聊天缓存：无权读取"}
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

// Two table rows name a folder and a folder inside it (~/.cache/huggingface
// and its hub): the outer one is listed, the inner one never, so nothing is
// shown or totalled twice; paths compare by components, not by prefix.
TEST_F(FullScan, AnItemInsideAnotherIsNotListedAgain) {
  write_file(home.path(".cache/huggingface/hub/models/m.bin"), 8192);
  write_file(home.path(".cache/huggingface/token"), 100);
  write_file(home.path(".cache/lm-studio/models/x.gguf"), 8192);
  write_file(home.path(".cache/lm-studio-other/y.bin"), 8192);  // a prefix, not a parent
  for (const Plan& plan : {scan_clean(home.home(), options()),
                           scan_targets(safe_rows(), home.home(), options())}) {
    auto items = by_path(plan);
    EXPECT_EQ(items.count(".cache/huggingface"), 1u);
    EXPECT_EQ(items.count(".cache/huggingface/hub"), 0u);
    EXPECT_EQ(items.count(".cache/lm-studio"), 1u);
    EXPECT_EQ(items.count(".cache/lm-studio/models"), 0u);
    for (const ScanItem& a : plan.items) {
      for (const ScanItem& b : plan.items) {
        if (&a != &b) {
          EXPECT_FALSE(path_within(a.path, b.path)) << a.path << " in " << b.path;
        }
      }
    }
  }
  Plan full = scan_clean(home.home(), options());
  EXPECT_EQ(by_path(full).count(".cache/lm-studio-other"), 1u);
}

// A ~/.cache entry whose name holds a line feed cannot be offered (the gate
// refuses control characters); the person is told, on one line.
TEST_F(FullScan, ANameWithALineFeedIsReportedNotDroppedSilently) {
  write_file(home.path(".cache/two\nlines/x.bin"), 100);
  Plan plan = scan_clean(home.home(), options());
  for (const ScanItem& item : plan.items) EXPECT_EQ(item.path.find('\n'), std::string::npos) << item.path;
  const auto note = std::find_if(plan.skipped.begin(), plan.skipped.end(), [](const std::string& line) {
    return line.find("two\\x0Alines") != std::string::npos;
  });
  ASSERT_NE(note, plan.skipped.end());
  EXPECT_EQ(note->find('\n'), std::string::npos);
}

// Vesk's own file index and data under ~/.cache, ~/.local/share and
// ~/.config are never offered, at whatever stage or name they are reached.
TEST_F(FullScan, VesksOwnDataIsNeverAnItem) {
  for (const char* f : {".cache/ai.vesk.app/trawl/index.bin", ".cache/com.veskco.app/status-snapshot.json",
                        ".local/share/com.veskco.app/system-scan.json", ".config/Vesk/Vesk.conf"}) {
    write_file(home.path(f), 8192);
  }
  Plan plan = scan_clean(home.home(), options());
  for (const auto& [path, item] : by_path(plan)) {
    EXPECT_EQ(path.find("vesk"), std::string::npos) << path;
    EXPECT_EQ(path.find("Vesk"), std::string::npos) << path;
  }
  for (const char* f : {".cache/ai.vesk.app", ".cache/ai.vesk.app/trawl", ".cache/com.veskco.app",
                        ".local/share/com.veskco.app", ".config/Vesk"}) {
    EXPECT_FALSE(validate_with_home(home.path(f), home.home()).deletable) << f;
  }
  // Where XDG_CACHE_HOME points elsewhere, the index lies there.
  const std::string elsewhere = home.path("xdg-cache");
  write_file(elsewhere + "/ai.vesk.app/trawl/index.bin", 100);
  testing::ScopedEnv xdg("XDG_CACHE_HOME", elsewhere);
  EXPECT_FALSE(validate_with_home(elsewhere + "/ai.vesk.app/trawl", home.home()).deletable);
  EXPECT_TRUE(validate_with_home(home.path(".cache/pnpm"), home.home()).deletable);
}

// Logs are offered only where no running program still writes them: the
// rotated X session log, and log entries untouched for a week.
TEST_F(FullScan, OffersOnlyLogsNoRunningProgramWrites) {
  const auto ago = [](const std::string& path, int days) {
    struct timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= days * 86400;
    t[1] = t[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  struct File {
    const char* path;
    int days;
    bool offered;
  } files[] = {
      {".xsession-errors", 30, false},  // the live session's
      {".xsession-errors.old", 0, true},
      {".npm/_logs/2024-01-01T00_00_00_000Z-debug-0.log", 10, true},
      {".npm/_logs/today-debug-0.log", 0, false},
      {".config/Code/logs/20240101T000000/main.log", 10, true},
      {".config/Code/logs/20990101T000000/main.log", 0, false},  // this session's
      {".local/state/wireplumber/log/old.log", 10, true},
      {".local/state/busy/log/now.log", 0, false},
  };
  for (const File& f : files) {
    write_file(home.path(f.path), 100);
    ago(home.path(f.path), f.days);
  }
  ago(home.path(".config/Code/logs/20240101T000000"), 10);
  ago(home.path(".local/state/wireplumber/log"), 10);
  Plan plan = scan_clean(home.home(), options());
  auto items = by_path(plan);
  const std::map<std::string, bool> expect = {
      {".xsession-errors", false},
      {".xsession-errors.old", true},
      {".npm/_logs/2024-01-01T00_00_00_000Z-debug-0.log", true},
      {".npm/_logs/today-debug-0.log", false},
      {".config/Code/logs/20240101T000000", true},
      {".config/Code/logs/20990101T000000", false},
      {".local/state/wireplumber/log", true},
      {".local/state/busy/log", false},
  };
  for (const auto& [path, offered] : expect) {
    EXPECT_EQ(items.count(path), offered ? 1u : 0u) << path;
    if (offered && items.count(path)) {
      EXPECT_EQ(items[path]->kind, TargetKind::log) << path;
    }
  }
}

// A home folder this process may not search is one line, not a line for
// every location below it.
TEST_F(FullScan, AnUnreadableHomeIsOneLine) {
  ASSERT_EQ(::chmod(home.home().c_str(), 0), 0);
  const std::string h = home.home();
  const int rc = run_as_nobody([h] {
    ScanOptions o = ScanOptions::defaults();
    o.home = h;
    const Plan plan = scan_clean(h, o);
    return plan.items.empty() && plan.skipped == std::vector<std::string>{"无法读取主目录 " + h + "：权限不足"} ? 0 : 1;
  });
  ::chmod(home.home().c_str(), 0755);
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace vesk::targets
