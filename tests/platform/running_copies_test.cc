// Running copies of a program: real children run from a folder are found
// under it (and only under it), asked to end, and the one that ignores the
// request is forced; a program elsewhere, or one whose path merely starts
// with the same letters, is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fixture.h"
#include "platform/running_copies.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vesk::platform;

namespace {

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool exited(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until `path` holds `n` running copies (a child execs after spawn returns).
bool copiesReach(RunningCopies& copies, const std::string& path, size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (copies.under(path).size() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(RunningCopies, CopiesUnderTheFolderEndAndOthersStay) {
  vesk::testing::TempDir dir;
  const std::string app = dir.path() + "/app";
  const std::string near = dir.path() + "/application";  // shares the folder's first letters
  fs::create_directories(app + "/bin");
  fs::create_directories(near);
  fs::copy_file("/bin/sleep", app + "/bin/sleep");
  fs::copy_file("/bin/sleep", near + "/sleep");
  const pid_t polite = spawn({app + "/bin/sleep", "30"});
  // A shell that ignores the request, then becomes the copy.
  const pid_t stubborn = spawn({"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 30", app + "/bin/sleep"});
  const pid_t neighbour = spawn({near + "/sleep", "30"});
  ASSERT_GT(polite, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_GT(neighbour, 0);

  RunningCopies& copies = RunningCopies::system();
  ASSERT_TRUE(copiesReach(copies, app, 2));
  std::vector<int32_t> expected{polite, stubborn};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copies.under(app), expected);
  EXPECT_EQ(copies.under(app + "/bin/sleep"), expected);  // the program itself
  EXPECT_TRUE(copies.under("").empty());

  copies.end(copies.under(app), app, std::chrono::milliseconds(300));
  EXPECT_TRUE(exited(polite));
  EXPECT_TRUE(exited(stubborn));  // forced after the grace period
  EXPECT_EQ(copies.under(near), std::vector<int32_t>({neighbour}));
  ::kill(neighbour, SIGKILL);
  EXPECT_TRUE(exited(neighbour));
}

TEST(FakeRunningCopies, AsksFirstAndForcesOnlyTheStubborn) {
  FakeRunningCopies copies;
  copies.run(7, "/opt/app/bin/run");
  copies.run(8, "/opt/app/lib/helper", /*stubborn=*/true);
  copies.run(9, "/opt/application/run");
  EXPECT_EQ(copies.under("/opt/app"), std::vector<int32_t>({7, 8}));
  copies.end({7, 8, 9}, "/opt/app", std::chrono::milliseconds(0));
  EXPECT_EQ(copies.asked(), std::vector<int32_t>({7, 8}));  // 9 runs something else
  EXPECT_EQ(copies.forced(), std::vector<int32_t>({8}));
  EXPECT_TRUE(copies.under("/opt/app").empty());
  EXPECT_EQ(copies.under("/opt/application"), std::vector<int32_t>({9}));
}

}  // namespace
