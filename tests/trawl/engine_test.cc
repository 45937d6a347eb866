// Engines on real temporary trees with the real event sources: random
// rounds of changes end in the picture a fresh walk gives, a queue overflow
// ends in a relist, changes made while no engine ran are found at the next
// start, two processes share one index folder, and stopping leaves nothing
// behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "engine.h"
#include "live_fixture.h"

extern char** environ;

using namespace std::chrono_literals;
using trawl::engine::Engine;
using trawl_test::TempTree;
using vesk::platform::FsEventKind;

namespace {

using trawl_test::count_entries;

// Asks the kernel instead of checking rights: it opens a notification group of the kind needed and
// closes it again. Whatever the reason for a refusal, the fanotify test is then skipped.
bool fanotify_usable() {
  int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Tree and index folder sit side by side, so the index's own writes are not changes inside the
// tree. A failed start is recorded here and comes back as null, which callers must assert on.
// Waiting stops after 2000 * 10 ms = 20 s, and the engine is returned even if it has no live
// picture by then.
std::unique_ptr<Engine> start(const TempTree& t, FsEventKind kind) {
  trawl::engine::Options o;
  o.root = t.at("tree");
  o.dir = t.at("idx");
  o.source = vesk::platform::makeLinuxFsEventSource(kind);
  std::string err;
  auto e = Engine::start(o, &err);
  EXPECT_TRUE(e) << err;
  if (e) {
    for (int i = 0; i < 2000 && !e->live(); ++i) std::this_thread::sleep_for(10ms);
  }
  return e;
}

// Waits until the live picture equals a fresh walk and build; returns the
// last difference when it never does.
std::string settle(Engine& e, const std::string& root, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string diff;
  for (;;) {
    const auto want = trawl_test::fresh_picture(root);
    // Stays empty while there is no live picture, which then counts as a difference and is tried
    // again. The inner block lets go of the picture before the sleep.
    std::set<std::string> have;
    {
      auto lv = e.live();
      if (lv) have = trawl_test::picture(*lv.live);
    }
    if (have == want) return "";
    if (std::chrono::steady_clock::now() > until) {
      std::ostringstream os;
      for (const auto& s : want) {
        if (!have.count(s)) os << "missing " << s << "\n";
      }
      for (const auto& s : have) {
        if (!want.count(s)) os << "extra " << s << "\n";
      }
      return os.str();
    }
    std::this_thread::sleep_for(100ms);
  }
}

void append(const std::string& path, const std::string& more) {
  std::ofstream(path, std::ios::binary | std::ios::app) << more;
}

// One random change somewhere in the tree.
void random_change(const TempTree& t, std::mt19937& rng, int round, int i) {
  // Round and step make each new name unique, for example c3_7 for step 7 of round 3, so a create
  // or rename does not land on an earlier one.
  const std::string tag = std::to_string(round) + "_" + std::to_string(i);
  // The root, an empty relative path, is in dirs from the start, so a folder can be picked even in
  // a bare tree. Files can run out, so picking one needs a check first.
  std::vector<std::string> files, dirs{""};
  const std::string base = t.at("tree");
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string rel = stack.back();
    stack.pop_back();
    DIR* d = opendir((base + (rel.empty() ? "" : "/" + rel)).c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string r = rel.empty() ? n : rel + "/" + n;
      if (e->d_type == DT_DIR) {
        dirs.push_back(r);
        stack.push_back(r);
      } else {
        files.push_back(r);
      }
    }
    closedir(d);
  }
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  auto in = [&](const std::string& rel) { return base + (rel.empty() ? "" : "/" + rel); };
  // Values 5 and 6 both go to default, so a new subtree comes up about twice as often as each
  // other kind.
  switch (rng() % 7) {
    case 0:  // create
      t.file("tree/" + (pick(dirs).empty() ? "" : pick(dirs) + "/") + "c" + tag, std::string(rng() % 100, 'c'));
      break;
    case 1:  // delete
      if (!files.empty()) std::remove(in(pick(files)).c_str());
      break;
    case 2: {  // rename a file or a folder to another folder
      const std::string to = pick(dirs);
      if (rng() % 2 && !files.empty()) {
        std::rename(in(pick(files)).c_str(), (in(to) + "/r" + tag).c_str());
      } else if (dirs.size() > 1) {
        const std::string from = pick(dirs);
        // A folder cannot be moved into itself: a to a/b is caught because the target starts with
        // the source path. The root, an empty source, stays where it is.
        if (!from.empty() && to.compare(0, from.size(), from) != 0) {
          std::rename(in(from).c_str(), (in(to) + "/m" + tag).c_str());
        }
      }
      break;
    }
    case 3: {  // folder <-> file swap
      if (rng() % 2 && !files.empty()) {
        const std::string f = in(pick(files));
        std::remove(f.c_str());
        mkdir(f.c_str(), 0755);
        std::ofstream(f + "/inside") << "x";
      } else if (dirs.size() > 1) {
        const std::string d = pick(dirs);
        if (!d.empty()) {
          (void)!system(("rm -rf '" + in(d) + "'").c_str());
          std::ofstream(in(d)) << "now a file";
        }
      }
      break;
    }
    case 4:  // growth in place
      if (!files.empty()) append(in(pick(files)), std::string(1 + rng() % 5000, 'g'));
      break;
    default: {  // a new subtree
      const std::string top = in(pick(dirs)) + "/s" + tag;
      mkdir(top.c_str(), 0755);
      mkdir((top + "/deep").c_str(), 0755);
      // The files go in straight after their folders are made. An inotify watch covers one folder
      // only, so they can arrive before deep is watched.
      for (int k = 0; k < 5; ++k) std::ofstream(top + "/deep/f" + std::to_string(k)) << k;
      break;
    }
  }
}

void random_rounds(FsEventKind kind) {
  TempTree t;
  t.dir("tree");
  t.dir("idx");
  t.dir("tree/a");
  t.dir("tree/a/b");
  t.file("tree/a/b/one", "1");
  t.file("tree/two", "22");
  auto e = start(t, kind);
  ASSERT_TRUE(e);
  ASSERT_EQ(settle(*e, t.at("tree")), "");
  // The fixed seed repeats the draws from run to run; the file a draw lands on also depends on the
  // order readdir gives.
  std::mt19937 rng(1812);
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 25; ++i) random_change(t, rng, round, i);
    ASSERT_EQ(settle(*e, t.at("tree")), "") << "round " << round;
  }
  e->stop();
}

// Threads of this process that carry the names of the engine's own threads
// (apply, content, event reader), to name in a failure.
std::vector<std::string> engine_thread_names() {
  std::vector<std::string> out;
  for (const auto& [name, tid] : trawl_test::thread_names()) {
    if (name.rfind("trawl-apply", 0) == 0 || name.rfind("trawl-content", 0) == 0 ||
        name.rfind("trawl.fsevents", 0) == 0) {
      out.push_back(name + " (" + tid + ")");
    }
  }
  return out;
}

// A file that cannot be opened reads as empty, which lets wait_for poll a log before the child has
// created it.
std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A probe process: its standard input is a pipe we hold, its standard
// error a file we read.
struct Probe {
  pid_t pid = -1;
  int in = -1;
  std::string log;

  Probe(const std::string& root, const std::string& dir, const std::string& log_file) : log(log_file) {
    int p[2];
    // Close-on-exec keeps the pipe's own descriptors out of the spawned probes. A probe holding a
    // copy of the write end would never see its input end, and finish would wait forever. The copy
    // made onto descriptor 0 does not carry the flag, so the child keeps its input.
    if (pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    posix_spawn_file_actions_addopen(&fa, 2, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string exe = ENGINE_PROBE;
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(root.c_str()), const_cast<char*>(dir.c_str()),
                    nullptr};
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(p[0]);
    in = p[1];
  }
  // Matters when an ASSERT leaves the test early: the child is killed and reaped, so neither a
  // running probe nor a zombie remains. After finish it has nothing to do.
  ~Probe() {
    if (in >= 0) close(in);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void say(const std::string& line) { (void)!write(in, (line + "\n").data(), line.size() + 1); }
  // Searches the whole log on every poll, so text written before the call counts as well.
  bool wait_for(const std::string& text, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (read_file(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Ends the probe's input, then waits for its exit with no time limit. Gives the exit code, or -1
  // when a signal ended it, and resets both fields so that the destructor does not close or kill
  // again.
  int finish() {
    close(in);
    in = -1;
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

}  // namespace

TEST(EngineLive, RandomRoundsSettleToAFreshWalkWithInotify) { random_rounds(FsEventKind::inotify); }

TEST(EngineLive, RandomRoundsSettleToAFreshWalkWithFanotify) {
  if (!fanotify_usable()) GTEST_SKIP() << "fanotify needs CAP_SYS_ADMIN";
  random_rounds(FsEventKind::fanotify);
}

TEST(EngineLive, AnOverflowedQueueEndsInARelist) {
  TempTree t;
  t.dir("tree");
  t.dir("idx");
  t.dir("tree/burst");
  auto e = start(t, FsEventKind::inotify);
  ASSERT_TRUE(e);
  ASSERT_EQ(settle(*e, t.at("tree")), "");
  testing::internal::CaptureStderr();
  {
    // The lock covers the use of the stream pointer and is let go before the files are made. While
    // paused, the stream is to leave events unread, so they pile up in the kernel's queue.
    std::lock_guard<std::mutex> g(e->shared()->stream_mu);
    ASSERT_TRUE(e->shared()->stream);
    e->shared()->stream->pause(true);
  }
  // More files than the kernel queues events for (16,384 by default).
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  // At the default limit this is max(20000, 16384 + 4000) = 20384 files. Each creation queues at
  // least one event, so the count passes a raised limit too. If the limit cannot be read, the
  // default stays in place.
  const int files = std::max(20000, queued + 4000);
  for (int i = 0; i < files; ++i) {
    const std::string p = t.at("tree/burst/f" + std::to_string(i));
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    close(fd);
  }
  {
    std::lock_guard<std::mutex> g(e->shared()->stream_mu);
    e->shared()->stream->pause(false);
  }
  const std::string diff = settle(*e, t.at("tree"), 60s);
  e->stop();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(diff, "");
  // Equal pictures alone would not show how they came about; this line proves that the overflow
  // was reported and answered with a relist.
  EXPECT_NE(log.find("FSEvents lost track of / (kernel dropped events, flags 0x5): relisted"), std::string::npos)
      << log;
}

// Also with watches per folder: a folder made while no engine ran is
// watched once the restart finds it, so what is made in it later shows.
TEST(EngineLive, ChangesMadeWhileStoppedAreLiveAfterARestart) {
  for (const FsEventKind kind : {FsEventKind::inotify, FsEventKind::automatic}) {
    SCOPED_TRACE(kind == FsEventKind::inotify ? "inotify" : "automatic");
    TempTree t;
    t.dir("tree");
    t.dir("idx");
    t.dir("tree/a");
    t.file("tree/a/grows", "small");
    t.file("tree/a/goes", "bye");
    t.dir("tree/restored");
    t.file("tree/restored/old", "old");
    {
      // The block ends this engine before any change is made, so the restart has to find the
      // changes itself. The first run uses inotify in both passes; just the restart varies.
      auto e = start(t, FsEventKind::inotify);
      ASSERT_TRUE(e);
      ASSERT_EQ(settle(*e, t.at("tree")), "");
    }
    append(t.at("tree/a/grows"), "and larger");  // the folder's own time does not change
    std::remove(t.at("tree/a/goes").c_str());
    t.dir("tree/new");
    t.dir("tree/new/deeper");
    t.file("tree/new/here");
    // Unpacked over while stopped, its old times put back as tar -x does.
    std::remove(t.at("tree/restored/old").c_str());
    t.file("tree/restored/unpacked", "from the archive");
    // The touch comes last because adding and removing files updates the folder's time. Both times
    // end far in the past, so a check for newer folders would miss this one.
    const std::string back = "touch -h -d @1000000 '" + t.at("tree/restored") + "' '" + t.at("tree/restored/unpacked") + "'";
    ASSERT_EQ(system(back.c_str()), 0);
    testing::internal::CaptureStderr();
    auto e = start(t, kind);
    ASSERT_TRUE(e);
    std::string diff = settle(*e, t.at("tree"));
    if (diff.empty()) {
      t.file("tree/new/later");
      t.file("tree/new/deeper/later");
      diff = settle(*e, t.at("tree"));
    }
    e->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diff, "");
    // A complete new walk would also settle, so the log must show that the saved index was loaded.
    EXPECT_NE(log.find("loaded "), std::string::npos) << log;
  }
}

// Folders whose path is longer than one system call takes (PATH_MAX): a
// walk indexes them, and their later changes are applied like any other,
// without treating their notices as lost events.
TEST(EngineLive, ChangesInFoldersDeeperThanAPathCanNameAreLive) {
  for (const FsEventKind kind : {FsEventKind::inotify, FsEventKind::automatic}) {
    SCOPED_TRACE(kind == FsEventKind::inotify ? "inotify" : "automatic");
    TempTree t;
    t.dir("tree");
    t.dir("idx");
    const std::string step(200, 'd');
    std::string deep = t.at("tree");
    int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // PATH_MAX is 4096 on Linux and each step adds 201 characters, so the last path is longer than
    // 4496 and its parent longer than 4295: both are beyond the limit.
    while (deep.size() <= PATH_MAX + 400) {
      ASSERT_EQ(mkdirat(fd, step.c_str(), 0755), 0);
      // Descends relative to the open folder, since the full path becomes too long to open. Only
      // the current level stays open, and it ends as the handle to the deepest folder.
      const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
      ASSERT_GE(fd, 0);
      deep += "/" + step;
    }
    // Appending with O_CREAT serves both uses: a new name makes a file, an existing one gets
    // longer, as grows does from 5 to 16 bytes.
    auto make = [&](const char* name, const char* body) {
      const int f = openat(fd, name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      ASSERT_GE(f, 0);
      ASSERT_EQ(write(f, body, strlen(body)), static_cast<ssize_t>(strlen(body)));
      close(f);
    };
    make("grows", "small");
    make("goes", "bye");
    testing::internal::CaptureStderr();
    auto e = start(t, kind);
    ASSERT_TRUE(e);
    std::string diff = settle(*e, t.at("tree"));
    if (diff.empty()) {
      make("grows", " and larger");
      make("new", "fresh");
      ASSERT_EQ(unlinkat(fd, "goes", 0), 0);
      ASSERT_EQ(mkdirat(fd, "sub", 0755), 0);
      make("sub/inside", "x");
      diff = settle(*e, t.at("tree"));
    }
    close(fd);
    e->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diff, "");
    // A relist would also bring the pictures into line, so the log is checked to rule out that the
    // changes arrived that way.
    EXPECT_EQ(log.find("kernel dropped"), std::string::npos) << log;
  }
}

TEST(EngineLive, StartStopCyclesLeaveNoThreadsOrDescriptors) {
  TempTree t;
  t.dir("tree");
  t.dir("idx");
  t.file("tree/f");
  testing::internal::CaptureStderr();
  auto cycle = [&] {
    auto e = start(t, FsEventKind::automatic);
    ASSERT_TRUE(e);
    e->stop();
  };
  for (int i = 0; i < 3; ++i) cycle();  // the process-wide pools exist from here on
  const size_t threads = count_entries("/proc/self/task"), fds = count_entries("/proc/self/fd");
  // Fifty cycles against a margin of 25: one thread left behind per cycle would add 50 and fail,
  // while a few extra pool workers pass.
  for (int i = 0; i < 50; ++i) cycle();
  (void)testing::internal::GetCapturedStderr();
  // The pool shared by the process takes the name of whichever thread's work
  // started a worker, and under load it starts a few more now and then; an
  // engine thread outliving its stop would leave one behind every cycle.
  EXPECT_LT(count_entries("/proc/self/task"), threads + 25) << testing::PrintToString(engine_thread_names());
  EXPECT_LE(count_entries("/proc/self/fd"), fds);
}

TEST(EngineLive, AFolderThatCannotBeMadeFailsTheStart) {
  TempTree t;
  t.file("blocker");
  trawl::engine::Options o;
  o.root = t.path();
  // A folder cannot be made beneath a regular file, whoever runs the test; missing write
  // permission would not stop root.
  o.dir = t.at("blocker/idx");
  std::string err;
  EXPECT_FALSE(Engine::start(o, &err));
  EXPECT_FALSE(err.empty());
}

TEST(EngineProcesses, TheSecondFollowsAndTakesOverWhenTheFirstExits) {
  TempTree t;
  t.dir("tree");
  t.dir("idx");
  t.file("tree/f");
  Probe a(t.at("tree"), t.at("idx"), t.at("a.log"));
  // The first probe must be ready before the second starts, or which of them owns the index would
  // be left to chance.
  ASSERT_TRUE(a.wait_for("ready")) << read_file(t.at("a.log"));
  EXPECT_NE(read_file(t.at("a.log")).find("indexed "), std::string::npos);
  Probe b(t.at("tree"), t.at("idx"), t.at("b.log"));
  ASSERT_TRUE(b.wait_for("ready")) << read_file(t.at("b.log"));
  EXPECT_NE(read_file(t.at("b.log")).find("loaded "), std::string::npos);
  // The owner applies a change and saves; the follower reloads that save.
  t.file("tree/g", "new");
  // No log line is awaited for the new file, so this gives the owner time to notice it before the
  // save is asked for.
  std::this_thread::sleep_for(300ms);
  a.say("save");
  ASSERT_TRUE(a.wait_for("compacted to ")) << read_file(t.at("a.log"));
  EXPECT_TRUE(b.wait_for("following the owner's save: ")) << read_file(t.at("b.log"));
  // Has to be checked while the first probe still runs; the takeover is expected only after it
  // exits.
  EXPECT_EQ(read_file(t.at("b.log")).find("took over"), std::string::npos);
  EXPECT_EQ(a.finish(), 0);
  EXPECT_TRUE(b.wait_for("took over the index from a previous owner")) << read_file(t.at("b.log"));
  EXPECT_EQ(b.finish(), 0);
}

TEST(EngineLive, ARestrictedRunSkipsTheGatedFoldersOfEveryLaterEngine) {
  TempTree t;
  t.dir("tree");
  t.dir("idx");
  t.dir("home");
  t.dir("home/Documents");
  t.file("home/Documents/private");
  t.file("home/open");
  setenv("TRAWL_RESTRICT", "", 1);
  trawl::engine::Options o;
  o.root = t.at("home");
  o.dir = t.at("idx");
  // The doubled trailing slash must be gone from the gated paths, which are compared below with a
  // single one.
  o.home = t.at("home") + "//";
  o.source = vesk::platform::makeLinuxFsEventSource(FsEventKind::inotify);
  testing::internal::CaptureStderr();
  std::string err;
  auto e = Engine::start(o, &err);
  ASSERT_TRUE(e) << err;
  while (!e->live()) std::this_thread::sleep_for(10ms);
  const std::string log = testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process, so the variable is removed before later tests
  // start engines.
  unsetenv("TRAWL_RESTRICT");
  EXPECT_NE(log.find("no Full Disk Access: skipping consent-gated folders (grant it to trawl to index everything)"),
            std::string::npos)
      << log;
  EXPECT_EQ(trawl::walk::gated().front(), t.at("home/Desktop"));
  EXPECT_EQ(trawl::walk::gated()[1], t.at("home/Documents"));
  EXPECT_EQ(trawl::walk::gated().back(), "/Volumes");
  auto lv = e->live();
  // The open file shows that home was walked, so the private file's absence does not come from an
  // empty index.
  EXPECT_TRUE(lv->lookup(t.at("home/open")));
  EXPECT_FALSE(lv->lookup(t.at("home/Documents/private")));
}
