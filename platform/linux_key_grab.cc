#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

#include "platform/key_grab.h"

namespace vesk::platform {
namespace {

// The lock keys' modifier bits: a passive grab matches the exact modifier
// state, so each combination is grabbed with every mix of them as well.
// Num Lock sits on Mod2 in every stock keymap.
constexpr std::array<uint16_t, 4> kLockVariants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

uint16_t xModifiers(uint32_t carbon) {
  uint16_t m = 0;
  if (carbon & 0x1000) m |= XCB_MOD_MASK_CONTROL;
  if (carbon & 0x800) m |= XCB_MOD_MASK_1;
  if (carbon & 0x200) m |= XCB_MOD_MASK_SHIFT;
  if (carbon & 0x100) m |= XCB_MOD_MASK_4;
  return m;
}

class XcbKeyGrab final : public KeyGrab {
 public:
  XcbKeyGrab(xcb_connection_t* c, xcb_window_t root) : m_conn(c), m_root(root) {}
  ~XcbKeyGrab() override {
    release();
    xcb_disconnect(m_conn);
  }

  bool available() const override { return xcb_connection_has_error(m_conn) == 0; }

  bool grab(uint32_t macKeyCode, uint32_t carbonModifiers) override {
    release();
    const auto evdev = evdevFromMacKeyCode(macKeyCode);
    if (!evdev || !available()) return false;
    const xcb_keycode_t keycode = static_cast<xcb_keycode_t>(*evdev + 8);
    const uint16_t mods = xModifiers(carbonModifiers);
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    for (size_t i = 0; i < kLockVariants.size(); ++i) {
      cookies[i] = xcb_grab_key_checked(m_conn, /*owner_events=*/1, m_root, mods | kLockVariants[i], keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    // Every variant must be ours: a combination that another client holds
    // in any lock state answers BadAccess, and half a grab is none.
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
      if (xcb_generic_error_t* err = xcb_request_check(m_conn, cookie)) {
        refused = true;
        std::free(err);
      }
    }
    m_keycode = keycode;
    m_mods = mods;
    m_grabbed = true;
    if (refused) {
      release();
      return false;
    }
    return true;
  }

  void release() override {
    if (!m_grabbed) return;
    for (const uint16_t lock : kLockVariants) xcb_ungrab_key(m_conn, m_keycode, m_root, m_mods | lock);
    // A round trip, so the combination is free for other clients when this
    // returns, not merely queued to be freed.
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    m_grabbed = false;
  }

  int eventFd() const override { return xcb_get_file_descriptor(m_conn); }

  int takePresses() override {
    int presses = 0;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
      if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
        const uint16_t locksIgnored = key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        if (m_grabbed && key->detail == m_keycode && (locksIgnored & 0xff) == m_mods) ++presses;
      }
      std::free(ev);
    }
    return presses;
  }

 private:
  xcb_connection_t* m_conn;
  xcb_window_t m_root;
  bool m_grabbed = false;
  xcb_keycode_t m_keycode = 0;
  uint16_t m_mods = 0;
};

}  // namespace

std::unique_ptr<KeyGrab> makeXcbKeyGrab(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<XcbKeyGrab>(c, it.data->root);
}

}  // namespace vesk::platform
