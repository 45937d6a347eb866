// Running applications: a fixture program named by a fixture .desktop entry
// is listed while it runs and ends on terminate(); processes without an
// entry, hidden entries and a reused pid are not touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/desktop_entries.h"
#include "platform/places.h"
#include "platform/running_apps.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vesk::platform;

namespace {

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/vesk-apps-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// Creates the parent folders first, since ofstream does not. The temporary stream closes at the
// end of its statement, so the text is in the file on return.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Starts a copy of sleep for 30 seconds and returns its pid, or -1 on failure. The child belongs
// to this process, which has to reap it.
pid_t spawn(const std::string& program) {
  pid_t pid = 0;
  const char* argv[] = {program.c_str(), "30", nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

// Polls every 20 ms without blocking. Returning true also reaps the child, so its pid must not be
// waited for or signalled afterwards.
bool exitsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DesktopEntries, ParseTheEntryGroupAndTheExecProgram) {
  // Name[de] must not replace Name, the quotes keep the space inside the program path, and the
  // Exec of the later action group must not override the first.
  auto e = parseDesktopEntry(
      "# c\n[Desktop Entry]\nType=Application\nName=Holder App\nName[de]=Halter\n"
      "Exec=\"/opt/My App/bin/run\" --flag %U\nNoDisplay=false\n[Desktop Action x]\nExec=other\n",
      "org.example.Holder");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Holder App");
  EXPECT_EQ(e->program, "/opt/My App/bin/run");
  EXPECT_TRUE(e->isApplication);
  EXPECT_FALSE(e->noDisplay);
  EXPECT_FALSE(parseDesktopEntry("[Other]\nName=x\n", "x"));

  struct Case { const char* exec; const char* program; };
  // In the second case the entry text is a\sb, where \s stands for a space, so the program ends at
  // "a". The third keeps its quoted space and turns each \" into a plain quote.
  for (const Case& c : {Case{"sleep 30", "sleep"}, Case{"/usr/bin/a\\sb %f", "/usr/bin/a"},
                        Case{"\"/a \\\"q\\\"/b\" x", "/a \"q\"/b"}, Case{"  lead", "lead"}}) {
    EXPECT_EQ(execProgram(c.exec), c.program) << c.exec;
  }
}

TEST(DesktopEntries, EarlierFoldersWinAndSubfoldersJoinTheId) {
  TempDir t;
  write(t.path + "/user/applications/a.desktop", "[Desktop Entry]\nName=User A\nExec=a\n");
  write(t.path + "/sys/applications/a.desktop", "[Desktop Entry]\nName=System A\nExec=a\n");
  write(t.path + "/sys/applications/kde/b.desktop", "[Desktop Entry]\nName=B\nExec=b\n");
  write(t.path + "/sys/applications/notes.txt", "x");
  // The order of the folders is their precedence: the user's "a" hides the system one.
  // kde/b.desktop gets the id "kde-b", while the text file and the missing folder add nothing.
  auto entries = loadDesktopEntries({t.path + "/user", t.path + "/sys", t.path + "/missing"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[0].name, "User A");
  EXPECT_EQ(entries[1].id, "kde-b");
}

TEST(LinuxRunningApps, ListsTheFixtureHolderAndTerminatesIt) {
  TempDir t;
  // A private copy of sleep has a path of its own, which tells it apart from other sleep processes
  // on the machine.
  const std::string program = t.path + "/bin/vesk-holder";
  fs::create_directories(t.path + "/bin");
  fs::copy_file("/bin/sleep", program);
  const std::string helper = t.path + "/bin/vesk-helper";  // runs, but has only a hidden entry
  fs::copy_file("/bin/sleep", helper);
  write(t.path + "/share/applications/org.example.Holder.desktop",
        "[Desktop Entry]\nType=Application\nName=Holder\nExec=" + program + " %U\n");
  write(t.path + "/share/applications/helper.desktop",
        "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\nExec=" + helper + "\n");
  FakePlaces places("/nonexistent");
  // Only the fixture's entries are offered, so applications installed on the machine cannot add to
  // the list.
  places.setDataDirs({t.path + "/share"});
  auto apps = makeLinuxRunningApps(places);

  const pid_t holder = spawn(program);
  const pid_t hidden = spawn(helper);
  ASSERT_GT(holder, 0);
  ASSERT_GT(hidden, 0);
  std::vector<RunningApp> listed;
  for (int i = 0; i < 100 && listed.empty(); ++i) {  // exec may not have happened yet
    listed = apps->regularApplications();
    if (listed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].pid, holder);
  EXPECT_EQ(listed[0].name, "Holder");
  EXPECT_EQ(listed[0].bundleId, "org.example.Holder");

  RunningApp stale = listed[0];
  stale.executable = helper;  // as if the pid had been reused by another program
  // Tried while the holder is still alive, because a refusal after its end would not show that the
  // executable is compared.
  EXPECT_FALSE(apps->terminate(stale));
  EXPECT_TRUE(apps->terminate(listed[0]));
  // This wait also reaps the holder. Until then the ended process would keep its pid as a zombie,
  // and the last terminate() could still find it.
  EXPECT_TRUE(exitsWithin(holder, std::chrono::seconds(5)));
  EXPECT_FALSE(apps->terminate(listed[0]));  // gone
  ::kill(hidden, SIGKILL);
  ::waitpid(hidden, nullptr, 0);
}

}  // namespace
