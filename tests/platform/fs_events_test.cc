// Event streams: the fake's hand delivery, and the Linux sources on a real
// temporary tree (new folders are watched before their event goes out,
// moved folders keep reporting under their new path, stop means stop).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/fs_events.h"

using namespace vesk::platform;
using namespace std::chrono_literals;

namespace {

struct Collector {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<FsEvent> events;
  FsEventSink sink() {
    return [this](std::vector<FsEvent> b) {
      std::lock_guard<std::mutex> g(mu);
      for (auto& e : b) events.push_back(std::move(e));
      cv.notify_all();
    };
  }
  bool wait_path(const std::string& path, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, limit, [&] {
      for (const auto& e : events) {
        if (e.path == path && e.flags == 0) return true;
      }
      return false;
    });
  }
  // A notice for `folder` naming its entry `name`.
  bool wait_named(const std::string& folder, const std::string& name, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, limit, [&] {
      for (const auto& e : events) {
        if (e.path == folder && e.name == name && e.flags == 0) return true;
      }
      return false;
    });
  }
  size_t count() {
    std::lock_guard<std::mutex> g(mu);
    return events.size();
  }
  // At least `n` requests to rescan the whole of `folder`.
  bool wait_rescans(const std::string& folder, size_t n, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, limit, [&] {
      size_t seen = 0;
      for (const auto& e : events) seen += e.path == folder && (e.flags & fs_event_flags::MUST_SCAN_SUBDIRS);
      return seen >= n;
    });
  }
};

// Runs `body` in a child process with a mount namespace of its own, so
// that its mounts never reach the machine. Its text: empty when it passed,
// "skip: why" when mounts cannot be made here, else what failed.
std::string in_own_mounts(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string r;
    if (unshare(CLONE_NEWNS) != 0) {
      r = "skip: no mount namespace here";
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      r = "skip: cannot make mounts private";
    } else {
      r = body();
    }
    (void)!write(fds[1], r.data(), r.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char b[512];
  ssize_t n;
  while ((n = read(fds[0], b, sizeof b)) > 0) out.append(b, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st)) return "the child ended abnormally";
  return out;
}

struct Tree {
  std::string root;
  Tree() {
    char t[] = "/tmp/fs-events-XXXXXX";
    root = mkdtemp(t);
  }
  ~Tree() { (void)!system(("rm -rf '" + root + "'").c_str()); }
};

bool fanotify_usable() {
  int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A stream of `kind` over `root` feeding `c`; fails the test when it does
// not start.
std::unique_ptr<FsEventStream> start_stream(FsEventKind kind, const std::string& root, Collector& c,
                                            uint64_t since = 0) {
  std::string err;
  auto s = makeLinuxFsEventSource(kind)->start(FsWatchPlan{root, since, {}, {}, {}}, c.sink(), &err);
  EXPECT_TRUE(s) << err;
  return s;
}

}  // namespace

TEST(FakeFsEvents, DeliversToTheRunningStreamOnly) {
  FakeFsEventSource src;
  Collector c;
  EXPECT_FALSE(src.inject({FsEvent{"/x", 1, 0, {}}}));
  auto s = src.start(FsWatchPlan{"/", 5, {}, {}, {}}, c.sink(), nullptr);
  EXPECT_TRUE(src.inject({FsEvent{"/x", 6, 0, {}}}));
  EXPECT_TRUE(src.inject({}));  // an empty batch is delivered too
  EXPECT_EQ(c.count(), 1u);
  ASSERT_EQ(src.starts().size(), 1u);
  EXPECT_EQ(src.starts()[0].since, 5u);
  s.reset();
  EXPECT_FALSE(src.running());
  EXPECT_FALSE(src.inject({FsEvent{"/x", 7, 0, {}}}));
}

TEST(FsEventIds, IncreaseAndStayAboveTheFloor) {
  const uint64_t a = nextFsEventId();
  const uint64_t b = nextFsEventId();
  EXPECT_GT(b, a);
  EXPECT_GT(nextFsEventId(b + 1000000000000ull), b + 1000000000000ull);
  EXPECT_GT(nextFsEventId(), b + 1000000000000ull);
}

class LinuxFsEvents : public testing::TestWithParam<FsEventKind> {};

TEST_P(LinuxFsEvents, WatchesFollowNewAndMovedFolders) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  Tree t;
  mkdir((t.root + "/x").c_str(), 0755);
  mkdir((t.root + "/x/sub").c_str(), 0755);
  Collector c;
  auto s = start_stream(GetParam(), t.root, c, 100);
  ASSERT_TRUE(s);
  {
    // The stream starts by saying that it has no history.
    std::unique_lock<std::mutex> g(c.mu);
    ASSERT_TRUE(c.cv.wait_for(g, 5s, [&] { return c.events.size() >= 2; }));
    EXPECT_EQ(c.events[0].path, "/");
    EXPECT_EQ(c.events[0].flags, fs_event_flags::MUST_SCAN_SUBDIRS);
    EXPECT_EQ(c.events[1].flags, fs_event_flags::HISTORY_DONE);
    EXPECT_GT(c.events[0].id, 100u);
  }
  // A new folder tree made in one go: its deepest folder reports too.
  ASSERT_EQ(system(("mkdir -p '" + t.root + "/n/a/b'").c_str()), 0);
  ASSERT_TRUE(c.wait_path(t.root));
  std::this_thread::sleep_for(200ms);
  std::ofstream(t.root + "/n/a/b/f") << "1";
  EXPECT_TRUE(c.wait_path(t.root + "/n/a/b"));
  // A moved folder keeps reporting, under its new path, also a folder below
  // it whose path the stream had already learned.
  std::ofstream(t.root + "/x/sub/pre") << "1";
  ASSERT_TRUE(c.wait_path(t.root + "/x/sub"));
  ASSERT_EQ(std::rename((t.root + "/x").c_str(), (t.root + "/y").c_str()), 0);
  ASSERT_TRUE(c.wait_path(t.root));
  std::this_thread::sleep_for(200ms);
  std::ofstream(t.root + "/y/sub/g") << "1";
  EXPECT_TRUE(c.wait_path(t.root + "/y/sub"));
  // Nothing outside the tree is reported.
  for (const auto& e : c.events) {
    EXPECT_TRUE(e.path == "/" || e.path.rfind(t.root, 0) == 0) << e.path;
  }
  // Once the stream is gone, nothing more arrives.
  s.reset();
  const size_t n = c.count();
  std::ofstream(t.root + "/y/sub/h") << "1";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(c.count(), n);
}

// Events read after their folder was deleted say nothing the folder's own
// removal does not: they are not a loss that sends the engine relisting.
TEST_P(LinuxFsEvents, EventsOfAFolderAlreadyGoneAreNotALoss) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  Tree t;
  mkdir((t.root + "/keep").c_str(), 0755);
  Collector c;
  auto s = start_stream(GetParam(), t.root, c);
  ASSERT_TRUE(s);
  ASSERT_EQ(system(("mkdir -p '" + t.root + "/gone/a/b'").c_str()), 0);
  ASSERT_TRUE(c.wait_path(t.root + "/gone/a"));
  s->pause(true);
  for (int i = 0; i < 50; ++i) std::ofstream(t.root + "/gone/a/b/f" + std::to_string(i)) << "1";
  ASSERT_EQ(system(("rm -rf '" + t.root + "/gone'").c_str()), 0);
  std::ofstream(t.root + "/keep/after") << "1";
  s->pause(false);
  ASSERT_TRUE(c.wait_path(t.root + "/keep"));
  ASSERT_TRUE(c.wait_path(t.root));
  std::lock_guard<std::mutex> g(c.mu);
  for (const auto& e : c.events) EXPECT_FALSE(e.flags & fs_event_flags::KERNEL_DROPPED) << e.path;
}

// A notice names the entry that changed, so that the engine reads that
// entry alone; also for a burst over many folders the stream has not seen
// before.
TEST_P(LinuxFsEvents, NoticesNameTheEntryThatChanged) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  Tree t;
  const std::string x = t.root + "/x";
  mkdir(x.c_str(), 0755);
  std::ofstream(x + "/grow") << "1";
  std::ofstream(x + "/gone") << "1";
  std::ofstream(x + "/from") << "1";
  constexpr int FOLDERS = 300;
  for (int i = 0; i < FOLDERS; ++i) mkdir((t.root + "/m" + std::to_string(i)).c_str(), 0755);
  Collector c;
  auto s = start_stream(GetParam(), t.root, c);
  ASSERT_TRUE(s);
  std::ofstream(x + "/new") << "1";
  std::ofstream(x + "/grow", std::ios::app) << "2";
  ASSERT_EQ(unlink((x + "/gone").c_str()), 0);
  ASSERT_EQ(std::rename((x + "/from").c_str(), (x + "/to").c_str()), 0);
  ASSERT_EQ(mkdir((x + "/dir").c_str(), 0755), 0);
  for (const char* n : {"new", "grow", "gone", "from", "to", "dir"}) EXPECT_TRUE(c.wait_named(x, n)) << n;
  // Many folders' first notices read in one go.
  s->pause(true);
  for (int i = 0; i < FOLDERS; ++i) std::ofstream(t.root + "/m" + std::to_string(i) + "/f" + std::to_string(i)) << "1";
  s->pause(false);
  for (int i = 0; i < FOLDERS; ++i) {
    ASSERT_TRUE(c.wait_named(t.root + "/m" + std::to_string(i), "f" + std::to_string(i))) << i;
  }
  std::lock_guard<std::mutex> g(c.mu);
  for (const auto& e : c.events) {
    EXPECT_FALSE(e.flags & fs_event_flags::KERNEL_DROPPED);
    EXPECT_EQ(e.name.find('/'), std::string::npos) << e.name;
  }
}

// Whether a folder is gone is told by the folder, not by its name: the
// kernel marks a removed folder's path with " (deleted)", which a real
// folder's name may end with as well.
TEST_P(LinuxFsEvents, AFolderNamedAsIfDeletedReportsItsChanges) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  Tree t;
  const std::string odd = t.root + "/x (deleted)", gone = t.root + "/x";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  Collector c;
  auto s = start_stream(GetParam(), t.root, c);
  ASSERT_TRUE(s);
  std::ofstream(odd + "/f") << "1";
  EXPECT_TRUE(c.wait_named(odd, "f"));
  // Its removed namesake's late notices are not taken for its own.
  s->pause(true);
  std::ofstream(gone + "/late") << "1";
  ASSERT_EQ(unlink((gone + "/late").c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  std::ofstream(odd + "/g") << "1";
  s->pause(false);
  EXPECT_TRUE(c.wait_named(odd, "g"));
  std::lock_guard<std::mutex> g(c.mu);
  for (const auto& e : c.events) {
    EXPECT_FALSE(e.flags & fs_event_flags::KERNEL_DROPPED);
    EXPECT_FALSE(e.path == odd && e.name == "late") << e.path;
  }
}

// Folders whose path is longer than one system call takes (PATH_MAX) are
// watched and named like any other, and their notices are no loss.
TEST_P(LinuxFsEvents, FoldersDeeperThanAPathCanNameReport) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  Tree t;
  const std::string step(200, 'd');
  std::string deep = t.root;
  int fd = open(t.root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  while (deep.size() <= PATH_MAX + 400) {
    ASSERT_EQ(mkdirat(fd, step.c_str(), 0755), 0);
    const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    deep += "/" + step;
  }
  Collector c;
  auto s = start_stream(GetParam(), t.root, c);
  ASSERT_TRUE(s);
  const int f = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(f, 0);
  close(f);
  EXPECT_TRUE(c.wait_named(deep, "f"));
  // A new folder down there is watched too.
  ASSERT_EQ(mkdirat(fd, "new", 0755), 0);
  ASSERT_TRUE(c.wait_named(deep, "new"));
  const int g = openat(fd, "new/g", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(g, 0);
  close(g);
  EXPECT_TRUE(c.wait_named(deep + "/new", "g"));
  close(fd);
  std::lock_guard<std::mutex> lk(c.mu);
  for (const auto& e : c.events) EXPECT_FALSE(e.flags & fs_event_flags::KERNEL_DROPPED) << e.path.size();
}

// A folder that appears after its parent was listed but before the parent's
// watch exists raises no event of its own, so a stream that lists first and
// watches second never watches it, and whatever happens in it later goes
// unreported. The hook makes the folder in exactly that moment: while the
// stream starts, and while it takes in a new folder.
TEST(InotifyFsEvents, AFolderMadeJustBeforeItsParentsWatchIsWatchedToo) {
  struct Case {
    const char* what;
    const char* parent;  // below the root; "" is the root itself
  };
  for (const Case& k : {Case{"at the start", ""}, Case{"in a new folder", "/top"}}) {
    SCOPED_TRACE(k.what);
    Tree t;
    const std::string parent = t.root + k.parent, late = parent + "/late";
    Collector c;
    FsWatchPlan plan{t.root, 0, {}, {}, {}};
    plan.before_watch = [&](const std::string& folder) {
      if (folder == parent) mkdir(late.c_str(), 0755);
    };
    auto s = makeLinuxFsEventSource(FsEventKind::inotify)->start(plan, c.sink(), nullptr);
    ASSERT_TRUE(s);
    if (parent != t.root) {
      ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
      ASSERT_TRUE(c.wait_path(parent));
    }
    struct stat st{};
    ASSERT_EQ(stat(late.c_str(), &st), 0);
    std::ofstream(late + "/f") << "1";
    EXPECT_TRUE(c.wait_named(late, "f", 5s));
  }
}

// What a new folder holds before its watch exists raised no notice of its
// own: once the watch is in place, the folder is named whole, so that it is
// listed once and what it holds is settled.
TEST(InotifyFsEvents, ANewFolderIsNamedWholeOnceItsWatchIsInPlace) {
  Tree t;
  const std::string fresh = t.root + "/fresh";
  Collector c;
  FsWatchPlan plan{t.root, 0, {}, {}, {}};
  plan.before_watch = [&](const std::string& folder) {
    if (folder == fresh) std::ofstream(fresh + "/early") << "1";
  };
  auto s = makeLinuxFsEventSource(FsEventKind::inotify)->start(plan, c.sink(), nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
  EXPECT_TRUE(c.wait_named(fresh, "", 5s));
}

INSTANTIATE_TEST_SUITE_P(Sources, LinuxFsEvents, testing::Values(FsEventKind::inotify, FsEventKind::fanotify),
                         [](const auto& i) { return i.param == FsEventKind::inotify ? "inotify" : "fanotify"; });

// A folder bind-mounted elsewhere inside the watched tree is one folder
// reached by two paths, and the same watch: its changes go on being reported
// under its own path, whichever of the two the stream met last. The bound
// copy is a mount root and is not entered, as the walk does not enter it.
TEST(InotifyFsEvents, AFolderBoundElsewhereInTheTreeReportsUnderItsOwnPath) {
  for (const bool a_is_source : {true, false}) {
    SCOPED_TRACE(a_is_source ? "a bound at b" : "b bound at a");
    const std::string r = in_own_mounts([&]() -> std::string {
      Tree t;
      const std::string a = t.root + "/a", b = t.root + "/b";
      const std::string& source = a_is_source ? a : b;
      const std::string& target = a_is_source ? b : a;
      for (const auto& d : {a, a + "/sub", b}) mkdir(d.c_str(), 0755);
      mkdir((b + "/sub").c_str(), 0755);
      if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return "skip: cannot bind-mount";
      std::string failed;
      {
        Collector c;
        auto s = makeLinuxFsEventSource(FsEventKind::inotify)->start(FsWatchPlan{t.root, 0, {}, {}, {}}, c.sink(), nullptr);
        if (!s) {
          failed = "no stream";
        } else {
          std::ofstream(source + "/new") << "1";
          std::ofstream(source + "/sub/deep") << "1";
          if (!c.wait_named(source, "new")) failed += "no notice of new under " + source + "; ";
          if (!c.wait_named(source + "/sub", "deep")) failed += "no notice of deep under " + source + "/sub; ";
        }
      }
      umount2(target.c_str(), MNT_DETACH);
      return failed;
    });
    if (r.rfind("skip: ", 0) == 0) GTEST_SKIP() << r;
    EXPECT_EQ(r, "");
  }
}

// A file system mounted over a folder of the tree hides what the folder
// held, and unmounting it shows it again; neither raises an event of its
// own. The mount table does: the folder is named for a rescan each time.
TEST_P(LinuxFsEvents, AMountOrUnmountInsideTheTreeAsksForARescan) {
  if (GetParam() == FsEventKind::fanotify && !fanotify_usable()) GTEST_SKIP() << "needs CAP_SYS_ADMIN";
  const FsEventKind kind = GetParam();
  const std::string r = in_own_mounts([&]() -> std::string {
    Tree t;
    const std::string x = t.root + "/x";
    mkdir(x.c_str(), 0755);
    std::ofstream(x + "/hidden") << "1";
    std::string failed;
    {
      Collector c;
      auto s = makeLinuxFsEventSource(kind)->start(FsWatchPlan{t.root, 0, {}, {}, {}}, c.sink(), nullptr);
      if (!s) return "no stream";
      if (mount("tmpfs", x.c_str(), "tmpfs", 0, "mode=0755") != 0) return "skip: cannot mount tmpfs";
      if (!c.wait_rescans(x, 1)) failed += "no rescan after the mount; ";
      umount2(x.c_str(), MNT_DETACH);
      if (!c.wait_rescans(x, 2)) failed += "no rescan after the unmount; ";
      // The folder shown again reports its changes.
      std::ofstream(x + "/after") << "1";
      if (kind == FsEventKind::inotify && !c.wait_named(x, "after")) failed += "the revealed folder is not watched; ";
      // A mount outside the tree is none of its business.
      const std::string outside = t.root + "-outside";
      mkdir(outside.c_str(), 0755);
      if (mount("tmpfs", outside.c_str(), "tmpfs", 0, "mode=0755") == 0) {
        umount2(outside.c_str(), MNT_DETACH);
      }
      rmdir(outside.c_str());
      if (c.wait_rescans(outside, 1, 1s)) failed += "a rescan of a folder outside the tree; ";
    }
    umount2(x.c_str(), MNT_DETACH);
    return failed;
  });
  if (r.rfind("skip: ", 0) == 0) GTEST_SKIP() << r;
  EXPECT_EQ(r, "");
}
