/*
 * Runs real child processes through ProcessRunner::system() and checks the ProcessResult that
 * comes back. The status says how the run ended, and the exit code, signal or start error is read
 * to match it. sh() wraps a shell script for the tests that need one, while the others fill in a
 * ProcessRequest themselves. The last test asks FakeProcessRunner instead, which answers from a
 * handler the test sets.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>
#include <string>
#include <thread>

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

ProcessResult sh(const std::string& script, std::chrono::milliseconds timeout = 10s,
                 std::string input = {}) {
  ProcessRequest r;
  r.argv = {"/bin/sh", "-c", script};
  r.timeout = timeout;
  r.input = std::move(input);
  return ProcessRunner::system().run(r);
}

TEST(ProcessRunner, CapturesOutputAndExitStatus) {
  struct Case {
    const char* script;
    int code;
    // A std::string with an explicit length, because the output "a\0b" holds a NUL at which a C
    // string would end.
    std::string out;
    const char* err;
  } cases[] = {
      {"echo hello", 0, "hello\n", ""},
      {"echo oops >&2; exit 3", 3, "", "oops\n"},
      {"printf 'a\\0b'", 0, std::string("a\0b", 3), ""},
      {"exit 126", 126, "", ""},
  };
  for (const auto& c : cases) {
    ProcessResult res = sh(c.script);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(res.status, ProcessResult::Status::exited);
    EXPECT_EQ(res.exitCode, c.code);
    EXPECT_EQ(res.ok(), c.code == 0);
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, c.err);
  }
}

TEST(ProcessRunner, ArgumentsAreNeverReparsedByAShell) {
  ProcessRequest r;
  r.argv = {"/bin/echo", "a b", "$(touch /tmp/never)", "'\"\n"};
  ProcessResult res = ProcessRunner::system().run(r);
  ASSERT_TRUE(res.ok());
  // echo puts one space between its arguments and a newline at the end; the second newline is the
  // last argument's own.
  EXPECT_EQ(res.out, "a b $(touch /tmp/never) '\"\n\n");
}

TEST(ProcessRunner, FeedsStandardInputLargerThanAPipe) {
  // 1,048,576 bytes plus the 8 of "\nexit 7\n", far more than the 64 KiB a Linux pipe holds by
  // default, so the runner must go on writing while the child reads.
  std::string big(1 << 20, 'x');
  big += "\nexit 7\n";
  ProcessRequest r;
  r.argv = {"/bin/sh", "-c", "wc -c"};
  r.input = big;
  ProcessResult res = ProcessRunner::system().run(r);
  ASSERT_TRUE(res.ok()) << res.describe();
  EXPECT_EQ(std::stoul(res.out), big.size());

  // A script read by the shell from standard input.
  ProcessRequest s;
  s.argv = {"/bin/sh", "-s"};
  s.input = "echo start\nexit 5\n";
  res = ProcessRunner::system().run(s);
  EXPECT_EQ(res.exitCode, 5);
  EXPECT_EQ(res.out, "start\n");
}

TEST(ProcessRunner, ChildThatIgnoresInputDoesNotKillTheCaller) {
  ProcessRequest r;
  r.argv = {"/bin/true"};
  // The child exits without reading, so the write meets a closed pipe. Neither SIGPIPE in this
  // process nor EPIPE may spoil the result.
  r.input = std::string(4 << 20, 'y');
  ProcessResult res = ProcessRunner::system().run(r);
  EXPECT_TRUE(res.ok()) << res.describe();
}

TEST(ProcessRunner, TimeOutEndsTheWholeGroup) {
  char dir[] = "/tmp/runner-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string pidFile = std::string(dir) + "/child.pid";
  auto start = std::chrono::steady_clock::now();
  // The shell notes the pid of its background sleep, then blocks in a second one until the 300 ms
  // limit. Killing the shell alone would leave that first sleep running.
  ProcessResult res = sh("sleep 30 & echo $! > " + pidFile + "; sleep 30", 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(res.status, ProcessResult::Status::timedOut);
  EXPECT_FALSE(res.ok());
  EXPECT_LT(took, 10s);
  std::ifstream in(pidFile);
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  // The grandchild was in the group and got SIGKILL; give the kernel a moment
  // to reap it through init.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed process that has
    // not been reaped still counts, hence up to 100 tries 20 ms apart.
    gone = ::kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
  std::remove(pidFile.c_str());
  ::rmdir(dir);
}

TEST(ProcessRunner, ReturnsWhenTheChildExitsEvenIfADaemonHoldsThePipe) {
  auto start = std::chrono::steady_clock::now();
  // The first sleep gives up all three streams, but the second inherits the output pipes and holds
  // them for 5 s. Waiting for end of file would therefore break the 4 s bound below.
  ProcessResult res = sh("echo started; (sleep 5 >/dev/null 2>&1 <&- &) ; (sleep 5 &); exit 0", 20s);
  EXPECT_TRUE(res.ok()) << res.describe();
  EXPECT_EQ(res.out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST(ProcessRunner, CancelEndsTheChild) {
  std::atomic<bool> cancel{false};
  ProcessRequest r;
  r.argv = {"/bin/sleep", "30"};
  r.cancel = &cancel;
  // run() blocks this thread, so another one has to raise the flag. The request holds only its
  // address, so the flag must outlive the run.
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  ProcessResult res = ProcessRunner::system().run(r);
  t.join();
  EXPECT_EQ(res.status, ProcessResult::Status::cancelled);
}

TEST(ProcessRunner, MissingProgramAndSignals) {
  ProcessRequest r;
  r.argv = {"vesk-no-such-tool-anywhere"};
  ProcessResult res = ProcessRunner::system().run(r);
  EXPECT_EQ(res.status, ProcessResult::Status::failedToStart);
  EXPECT_EQ(res.startError, ENOENT);

  // $$ is the shell's own pid, so the child dies by the signal and leaves no exit code.
  res = sh("kill -TERM $$");
  EXPECT_EQ(res.status, ProcessResult::Status::signalled);
  EXPECT_EQ(res.termSignal, SIGTERM);
}

TEST(ProcessRunner, EnvironmentAndPathLookupUseTheChildsPath) {
  char dir[] = "/tmp/runner-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string tool = std::string(dir) + "/vesk-fake-tool";
  {
    // The inner block closes the file before it is run: the text gets flushed, and Linux refuses
    // to execute a file still open for writing.
    std::ofstream f(tool);
    f << "#!/bin/sh\necho \"fake $VESK_X ${HOME:-nohome}\"\n";
  }
  ::chmod(tool.c_str(), 0755);
  ProcessRequest r;
  r.argv = {"vesk-fake-tool"};
  // The folder is only on the PATH given to the child, so a lookup along the caller's PATH would
  // not find the tool.
  r.env = {{"PATH", std::string(dir) + ":/usr/bin:/bin"}, {"VESK_X", "1"}};
  r.unsetEnv = {"HOME"};
  ProcessResult res = ProcessRunner::system().run(r);
  ASSERT_TRUE(res.ok()) << res.describe();
  EXPECT_EQ(res.out, "fake 1 nohome\n");
  EXPECT_EQ(findExecutable("vesk-fake-tool", std::string("relative:") + dir), tool);
  // Each entry is relative or, after the last colon, empty, so no absolute folder remains to
  // search.
  EXPECT_EQ(findExecutable("vesk-fake-tool", "relative:.:"), "");
  std::remove(tool.c_str());
  ::rmdir(dir);
}

TEST(FakeProcessRunner, RecordsRequestsAndAnswersFromItsHandler) {
  FakeProcessRunner fake;
  ProcessRequest r;
  r.argv = {"brew", "list"};
  // With no handler set the answer is failedToStart, yet the request is recorded, which makes the
  // next one number 1.
  EXPECT_EQ(fake.run(r).status, ProcessResult::Status::failedToStart);
  fake.setHandler([](const ProcessRequest& q) {
    return FakeProcessRunner::exited(q.argv.size() == 2 ? 0 : 1, "x\n");
  });
  EXPECT_TRUE(fake.run(r).ok());
  ASSERT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[1].argv[1], "list");
}

}  // namespace
}  // namespace vesk::platform
