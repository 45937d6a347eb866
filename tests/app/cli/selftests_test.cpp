// The clean and Trash self-tests in-process over a temporary home: a passed
// run in the documented order that leaves nothing in the Trash or the
// temporary folder, a refused fixture that fails C1 and keeps going, and
// setup failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/VeskEngine.h"
#include "cli/Reports.h"
#include "test_frame.h"
#include "services/FileWalk.h"
#include "services/trash_fixture.h"

namespace {

QStringList entries(const std::string& folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The real engine, except that planning refuses the first path and notes
// the mode of the folder the paths are in.
struct RefusingEngine {
  static inline EngineExports table{};
  static inline mode_t folderMode = 0;

  static char* plan(const char* request) {
    const auto req = nlohmann::json::parse(request, nullptr, false);
    if (req.is_object() && req["plan"]["items"].is_array() && !req["plan"]["items"].empty()) {
      const std::string first = req["plan"]["items"][0]["path"].get<std::string>();
      struct stat st {};
      if (::stat(first.substr(0, first.rfind('/')).c_str(), &st) == 0) folderMode = st.st_mode & 07777;
    }
    char* reply = EngineExports::real().planExecutionJson(request);
    auto j = nlohmann::json::parse(reply != nullptr ? reply : "", nullptr, false);
    EngineExports::real().freeString(reply);
    if (j.is_object() && j["requests"].is_array() && !j["requests"].empty()) {
      j["refused"].push_back({{"path", j["requests"][0]["path"]}, {"reason", "test refusal"}});
      j["requests"].erase(0);
    }
    const std::string text = j.dump();
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
  }
  static void freeString(char* s) {
    std::free(s);  // every reply handed out here is ours
  }
  static const EngineExports* get() {
    table = EngineExports::real();
    table.planExecutionJson = plan;
    table.freeString = freeString;
    return &table;
  }
};

class SelfTests : public ::testing::Test {
 protected:
  TrashHome home;
  // On the home's device, so the home Trash takes the fixtures.
  std::string temp = home.path("tmp");
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(temp))); }
  void expectNothingLeft() {
    EXPECT_TRUE(entries(home.trash() + "/files").isEmpty()) << entries(home.trash() + "/files").join(' ').toStdString();
    EXPECT_TRUE(entries(home.trash() + "/info").isEmpty()) << entries(home.trash() + "/info").join(' ').toStdString();
    EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(' ').toStdString();
  }
};

TEST_F(SelfTests, CleanSelfTestPassesInOrderAndLeavesNothing) {
  TestFrame t;
  EXPECT_EQ(cli::cleanSelfTest(t.frame, temp), 0) << t.text();
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 13u) << t.text();
  EXPECT_EQ(lines[0], "fixture: 3 个文件（1 MB + 500 KB + 100 KB）");
  EXPECT_EQ(lines[1], "ok   扫描 → 执行计划 3 条（实际 3）");
  EXPECT_EQ(lines[2], "ok   执行：2 条移入废纸篓（实际 2）");
  EXPECT_EQ(lines[3], "ok   执行：1 条因已消失跳过（实际 1）");
  EXPECT_EQ(lines[4], "ok   释放字节数 1.5 MB（实际 1500000）");
  EXPECT_EQ(lines[5], "ok   报告含「已移到废纸篓」分组");
  EXPECT_EQ(lines[6], "ok   报告含「跳过：不存在」分组");
  EXPECT_EQ(lines[7], "ok   分组数 2（实际 2）");
  EXPECT_EQ(lines[8], "     已移到废纸篓 · 2 项 · 1.5 MB");
  EXPECT_EQ(lines[9], "     跳过：不存在 · 1 项 · 100 KB");
  EXPECT_EQ(lines[10], "ok   两条都能从废纸篓还原（实际 2）");
  EXPECT_EQ(lines[11], "ok   还原后内容完整（1000000 字节）");
  EXPECT_EQ(lines[12], "清理全链路自检通过");
  expectNothingLeft();
}

TEST_F(SelfTests, ARefusedFixtureFailsC1AndEveryLaterCheckStillRuns) {
  TestFrame t;
  t.frame.engine = RefusingEngine::get();
  EXPECT_EQ(cli::cleanSelfTest(t.frame, temp), 1);
  EXPECT_EQ(RefusingEngine::folderMode, 0700u);  // the fixture folder is private
  const auto lines = t.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[1], "FAIL 扫描 → 执行计划 3 条（实际 2）");
  // a.bin was refused: only b.bin moves, c.bin is gone.
  EXPECT_EQ(lines[2], "FAIL 执行：2 条移入废纸篓（实际 1）");
  EXPECT_EQ(lines[3], "ok   执行：1 条因已消失跳过（实际 1）");
  EXPECT_EQ(lines[4], "FAIL 释放字节数 1.5 MB（实际 500000）");
  int failed = 0;
  for (const std::string& l : lines) failed += l.rfind("FAIL ", 0) == 0;
  EXPECT_EQ(failed, 4);
  EXPECT_EQ(lines.back(), "清理全链路自检失败（4 项）");
  expectNothingLeft();
  // Back to the real engine for the other tests.
  EXPECT_EQ(&VeskEngine::exports(), &EngineExports::real());
}

TEST_F(SelfTests, TrashSelfTestPassesAndLeavesNothing) {
  TestFrame t;
  EXPECT_EQ(cli::trashSelfTest(t.frame, temp), 0) << t.text();
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 8u) << t.text();
  EXPECT_EQ(lines[0].rfind("fixture: " + temp + "/vesk-trash-selftest-", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "ok   移入废纸篓：已移入废纸篓");
  EXPECT_EQ(lines[4].rfind("ok   废纸篓中存在：" + home.trash() + "/files/junk", 0), 0u) << lines[4];
  EXPECT_EQ(lines[6], "ok   内容完整（2000000 字节）");
  EXPECT_EQ(lines[7], "清理链路自检通过");
  expectNothingLeft();
}

// Run as root with the HOME of another user (as sudo leaves it), the Trash
// self-test would act where that user can swap links under root: refused,
// nothing made in that home.
TEST_F(SelfTests, AsRootAHomeOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(::chown(home.root().c_str(), 65534, 65534), 0);
  for (auto* body : {&cli::cleanSelfTest, &cli::trashSelfTest}) {
    TestFrame t;
    EXPECT_EQ(body(t.frame, temp), 1);
    EXPECT_NE(t.text().find("属于另一个用户"), std::string::npos) << t.text();
  }
  ASSERT_EQ(::chown(home.root().c_str(), 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(home.path(".local"))) << "the run made folders in that home";
  EXPECT_TRUE(entries(temp).isEmpty());
}

// A ~/.local that is a link: the Trash's folders are made by descriptor
// below the home, never through it, so nothing is made where it points.
TEST_F(SelfTests, ALinkedLocalFolderGetsNoTrashMadeWhereItPoints) {
  const std::string target = home.path("elsewhere");
  ASSERT_TRUE(std::filesystem::create_directories(target));
  std::filesystem::create_directory_symlink(target, home.path(".local"));
  TestFrame t;
  EXPECT_EQ(cli::trashSelfTest(t.frame, temp), 1) << t.text();
  EXPECT_TRUE(entries(target).isEmpty()) << entries(target).join(' ').toStdString();
  EXPECT_TRUE(entries(temp).isEmpty()) << entries(temp).join(' ').toStdString();
}

TEST_F(SelfTests, AFixtureFolderThatCannotBeMadeEndsAtOnce) {
  const std::string file = home.write("tmp-is-a-file", "x");
  for (auto* body : {&cli::cleanSelfTest, &cli::trashSelfTest}) {
    TestFrame t;
    EXPECT_EQ(body(t.frame, file), 1);
    EXPECT_EQ(t.text(), "自检异常：" + std::string(std::strerror(ENOTDIR)) + "\n");
  }
  EXPECT_TRUE(entries(home.trash() + "/files").isEmpty());
}

// Rounds of the Trash self-test while a thread swaps the Trash's files/ and
// info/ for links to a root-only folder holding files under the names the
// run uses: nothing there is ever moved, written or deleted.
TEST(SwapRace, TheTrashSelfTestNeverActsThroughASwappedTrashFolder) {
  TrashHome home;
  const std::string temp = home.path("tmp");
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(home.trash() + "/files");
  std::filesystem::create_directories(home.trash() + "/info");
  const std::string vault = home.path("vault");
  std::filesystem::create_directories(vault);
  ::chmod(vault.c_str(), 0700);
  home.write("vault/junk.bin", "root only");
  home.write("vault/junk.bin.trashinfo", "root only description");
  std::filesystem::create_directory_symlink(vault, home.trash() + "/files-decoy");
  std::filesystem::create_directory_symlink(vault, home.trash() + "/info-decoy");
  FileWalk::Fd trashDir = FileWalk::openFolder(home.trash(), O_PATH);
  ASSERT_TRUE(trashDir.ok());
  std::atomic<bool> stop(false);
  std::thread swapper([&] {
    while (!stop.load()) {
      ::renameat2(trashDir.get(), "files", trashDir.get(), "files-decoy", RENAME_EXCHANGE);
      ::renameat2(trashDir.get(), "info", trashDir.get(), "info-decoy", RENAME_EXCHANGE);
    }
  });
  int passed = 0;
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    TestFrame t;
    passed += cli::trashSelfTest(t.frame, temp) == 0;
    if (TrashHome::read(vault + "/junk.bin") != "root only" ||
        TrashHome::read(vault + "/junk.bin.trashinfo") != "root only description") {
      stop = true;
      swapper.join();
      FAIL() << "round " << round << " changed the root-only folder:\n" << t.text();
    }
  }
  stop = true;
  swapper.join();
  std::printf("%d rounds, %d passed, the root-only folder untouched\n", rounds, passed);
}

}  // namespace
