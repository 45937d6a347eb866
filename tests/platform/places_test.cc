// The Linux places follow $HOME and the XDG variables; relative XDG values
// are ignored, as the XDG Base Directory rules ask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/places.h"

namespace {

// Puts one environment variable back when the test leaves its scope, including after a failed
// ASSERT. The name is kept as a pointer, so it must outlive the guard; the tests pass literals.
struct EnvGuard {
  explicit EnvGuard(const char* name) : m_name(name) {
    const char* v = std::getenv(name);
    if (v != nullptr) m_old = v;
    // Tells an unset variable from one set to an empty string, which m_old alone cannot do.
    m_had = v != nullptr;
  }
  ~EnvGuard() {
    if (m_had) setenv(m_name, m_old.c_str(), 1); else unsetenv(m_name);
  }
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

TEST(LinuxPlaces, FollowHomeAndXdg) {
  EnvGuard home("HOME"), data("XDG_DATA_HOME"), cache("XDG_CACHE_HOME");
  // Made before the variables change, and asked again after the second change below, so the
  // answers must come from the environment at each call.
  auto places = vesk::platform::makeLinuxPlaces();
  setenv("HOME", "/home/tester", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(places->home(), "/home/tester");
  EXPECT_EQ(places->trashFiles(), "/home/tester/.local/share/Trash/files");
  EXPECT_EQ(places->caches(), "/home/tester/.cache");
  EXPECT_EQ(places->applicationSupport(), "/home/tester/.local/share");

  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(places->trashFiles(), "/data/Trash/files");
  EXPECT_EQ(places->caches(), "/home/tester/.cache");
}

TEST(LinuxPlaces, HomeFallsBackToThePasswordDatabase) {
  EnvGuard home("HOME");
  unsetenv("HOME");
  const std::string h = vesk::platform::makeLinuxPlaces()->home();
  EXPECT_FALSE(h.empty());
  EXPECT_EQ(h.front(), '/');
  // A relative HOME must give the same folder as an unset one. The folder itself depends on the
  // account running the test.
  setenv("HOME", "not-absolute", 1);
  EXPECT_EQ(vesk::platform::makeLinuxPlaces()->home(), h);
}

}  // namespace

TEST(LinuxPlaces, DataDirsPutTheUserFirstAndDropRelativeEntries) {
  EnvGuard home("HOME"), data("XDG_DATA_HOME"), dirs("XDG_DATA_DIRS");
  auto places = vesk::platform::makeLinuxPlaces();
  setenv("HOME", "/home/tester", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(places->dataDirs(),
            (std::vector<std::string>{"/home/tester/.local/share", "/usr/local/share", "/usr/share"}));
  // Of the four entries, "rel/share" and the empty one between the two colons are dropped; the
  // other two keep their order after the user's folder.
  setenv("XDG_DATA_DIRS", "/opt/share:rel/share::/x", 1);
  EXPECT_EQ(places->dataDirs(), (std::vector<std::string>{"/home/tester/.local/share", "/opt/share", "/x"}));
}

TEST(LinuxPlaces, OwnExecutableIsThisTestProgram) {
  auto places = vesk::platform::makeLinuxPlaces();
  const std::string exe = places->ownExecutable();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("places_test"), std::string::npos);
}
