// The hot key on a real X server: a private Xvfb, the grab made through
// xcb, key presses sent through XTest as a keyboard would send them. Skips
// where Xvfb is not installed or does not start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "platform/key_grab.h"
#include "settings/GlobalHotkey.h"

namespace {

// X keycodes of the evdev keymap (evdev code + 8).
constexpr xcb_keycode_t kControl = 37, kAlt = 64, kSuper = 133, kShift = 50, kC = 54, kK = 45, kCapsLock = 66;

class Xvfb {
 public:
  Xvfb() {
    const std::string exe = "/usr/bin/Xvfb";
    if (::access(exe.c_str(), X_OK) != 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], 3);  // -displayfd: the server writes its display number there
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      ::execl(exe.c_str(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~Xvfb() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// Another X client: presses keys through XTest and can grab keys itself.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) {
    m_c = xcb_connect(display.c_str(), nullptr);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
  }
  ~Keyboard() { xcb_disconnect(m_c); }
  void chord(std::initializer_list<xcb_keycode_t> keys) {
    for (xcb_keycode_t k : keys) xcb_test_fake_input(m_c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
      xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_aux_sync();
  }
  bool grab(xcb_keycode_t key, uint16_t mods) {
    xcb_generic_error_t* err = xcb_request_check(
        m_c, xcb_grab_key_checked(m_c, 1, m_root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(err);
    return err == nullptr;
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
  xcb_connection_t* m_c;
  xcb_window_t m_root;
};

class HotkeyXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb here";
    auto grab = vesk::platform::makeXcbKeyGrab(server.display().c_str());
    if (!grab) GTEST_SKIP() << "cannot reach the Xvfb server";
    hotkey = std::make_unique<GlobalHotkey>(std::move(grab));
    hotkey->onFire = [this] { ++fired; };
    keyboard = std::make_unique<Keyboard>(server.display());
  }
  // Waits long enough for a press that should not come to have come.
  int settle(int expected) {
    static_cast<void>(QTest::qWaitFor([&] { return fired >= expected; }, 3000));
    QTest::qWait(100);
    return fired;
  }

  Xvfb server;
  std::unique_ptr<GlobalHotkey> hotkey;
  std::unique_ptr<Keyboard> keyboard;
  int fired = 0;
};

TEST_F(HotkeyXvfbTest, TheDefaultComboFiresOncePerPressWhateverTheLockKeys) {
  ASSERT_TRUE(hotkey->available());
  ASSERT_TRUE(hotkey->registerKey(8, 0x1900));  // ⌃⌥⌘C
  ASSERT_TRUE(hotkey->registerKey(8, 0x1900));  // again: still one grab
  keyboard->chord({kControl, kAlt, kSuper, kC});
  EXPECT_EQ(settle(1), 1);

  keyboard->chord({kCapsLock});  // Caps Lock on
  keyboard->chord({kControl, kAlt, kSuper, kC});
  EXPECT_EQ(settle(2), 2);
  keyboard->chord({kCapsLock});

  keyboard->chord({kControl, kSuper, kC});  // a different combination
  keyboard->chord({kC});
  EXPECT_EQ(settle(3), 2);
}

TEST_F(HotkeyXvfbTest, RegisteringAnotherComboReleasesTheFirst) {
  ASSERT_TRUE(hotkey->registerKey(8, 0x1900));
  ASSERT_TRUE(hotkey->registerKey(40, 0x300));  // ⇧⌘K
  // The old combination is free for anyone again; the new one is held.
  EXPECT_TRUE(keyboard->grab(kC, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
  EXPECT_FALSE(keyboard->grab(kK, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4));
  keyboard->chord({kShift, kSuper, kK});
  EXPECT_EQ(settle(1), 1);
}

TEST_F(HotkeyXvfbTest, AComboAnotherClientHoldsIsRefused) {
  ASSERT_TRUE(keyboard->grab(kK, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK));
  EXPECT_FALSE(hotkey->registerKey(40, 0x300));
  // Half a grab is none: the lock variants it did get were given back.
  EXPECT_TRUE(keyboard->grab(kK, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4));
  EXPECT_TRUE(hotkey->registerKey(8, 0x1900));  // other keys still work
}

TEST(HotkeyOffscreen, TheOffscreenDesktopHasNoGlobalKeys) {
  GlobalHotkey& hotkey = GlobalHotkey::shared();  // this program runs offscreen
  EXPECT_FALSE(hotkey.available());
  EXPECT_FALSE(hotkey.registerKey(8, 0x1900));
}

}  // namespace
