// The XDG autostart entry in a temporary XDG_CONFIG_HOME: what is written,
// that its Exec gives the program back as one word whatever the path holds,
// what counts as enabled, and the system's texts on failure.
#include "platform/login_item.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Reads Exec the way a desktop does: key-file unescaping, then the Desktop
// Entry quoting (which shares the shell's double-quote rules), then "%%".
std::vector<std::string> execArgs(const std::string& entry) {
  // A missing or unreadable entry gives an empty list, which compares unequal to the one-word list
  // a test expects, so it fails there without a check of its own.
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    // The argv array is set only when parsing succeeds, so it is freed inside this branch, while
    // exec is freed on both paths.
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a != nullptr; ++a) {
        std::string arg = *a;
        // Each pass drops one percent sign and resumes after the one it kept, so a kept sign is
        // not paired again: "%%%%" becomes "%%", not "%".
        for (size_t p = arg.find("%%"); p != std::string::npos; p = arg.find("%%", p + 1)) arg.erase(p, 1);
        out.push_back(arg);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(kf);
  return out;
}

class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vesk-login-XXXXXX";
    root = ::mkdtemp(tmpl);
    // Only the name is set here. The folder stays missing, so that a test can see enable() create
    // it.
    config = root + "/config";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. The optional
    // keeps "unset" apart from "set but empty", which TearDown restores differently.
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);
  }
  std::string entry() const { return config + "/autostart/vesk.desktop"; }

  std::string root, config;
  std::optional<std::string> saved;
};

TEST_F(LoginItemTest, OnWritesAnEntryWhoseExecIsTheProgramAsOneWord) {
  // The second path holds characters special to the quoting, to the shell rules or to the percent
  // codes. Neither program has to exist, since only the text of the entry is compared.
  for (const std::string& program : {std::string("/opt/Vesk/Vesk"), root + "/my apps/it's \"Vesk\" $HOME `x` \\ 100%/Vesk"}) {
    auto item = makeXdgLoginItem({}, program);
    EXPECT_FALSE(item->enabled());
    ASSERT_EQ(item->enable(), std::nullopt);  // makes the missing folders too
    EXPECT_TRUE(item->enabled());
    EXPECT_EQ(execArgs(entry()), std::vector<std::string>{program}) << program;
    // Nothing left behind from the write.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(config + "/autostart")) ++files;
    EXPECT_EQ(files, 1u);
    ASSERT_EQ(item->disable(), std::nullopt);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(item->enabled());
    EXPECT_EQ(item->disable(), std::nullopt);  // already off
  }
}

TEST_F(LoginItemTest, AHiddenEntryIsOffAndOnReplacesIt) {
  fs::create_directories(config + "/autostart");
  // The unnamed stream closes at the end of this statement, so the entry is complete on disk
  // before the item reads it.
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Vesk\nExec=/x\nHidden=true\n";
  auto item = makeXdgLoginItem({}, "/opt/Vesk/Vesk");
  EXPECT_FALSE(item->enabled());
  ASSERT_EQ(item->enable(), std::nullopt);
  EXPECT_TRUE(item->enabled());
  std::ifstream in(entry());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("Hidden"), std::string::npos);
}

TEST_F(LoginItemTest, FailuresGiveTheSystemsText) {
  fs::create_directories(config);
  // With a plain file in the folder's place, paths below it fail with ENOTDIR rather than ENOENT.
  // That keeps disable() from taking the failure for an entry that is already off.
  std::ofstream(config + "/autostart") << "a file where the folder belongs";
  auto item = makeXdgLoginItem({}, "/opt/Vesk/Vesk");
  EXPECT_EQ(item->enable(), std::string(std::strerror(ENOTDIR)));
  EXPECT_EQ(item->disable(), std::string(std::strerror(ENOTDIR)));
  EXPECT_FALSE(item->enabled());
}

TEST_F(LoginItemTest, WithoutXdgConfigHomeTheHomeConfigFolderIsUsed) {
  ::unsetenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", root.c_str(), 1);
  auto item = makeXdgLoginItem({}, "/opt/Vesk/Vesk");
  // EXPECT lets the test run on after a failure, so the line that puts HOME back is still reached.
  EXPECT_EQ(item->enable(), std::nullopt);
  EXPECT_TRUE(fs::exists(root + "/.config/autostart/vesk.desktop"));
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(FakeLoginItem, CountsAndFailsOnDemand) {
  FakeLoginItem fake;
  EXPECT_EQ(fake.enable(), std::nullopt);
  EXPECT_TRUE(fake.enabled());
  fake.failWith = "nope";
  // The failed call leaves the item enabled but is still counted, hence one disable call below.
  EXPECT_EQ(fake.disable(), "nope");
  EXPECT_TRUE(fake.enabled());
  EXPECT_EQ(fake.enableCalls, 1);
  EXPECT_EQ(fake.disableCalls, 1);
}

}  // namespace
}  // namespace vesk::platform
