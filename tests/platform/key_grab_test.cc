// The key table and the grab's fake; the X11 grab itself is tested under
// Xvfb with the application's hot key.
#include "platform/key_grab.h"

#include <gtest/gtest.h>

#include <set>

namespace vesk::platform {
namespace {

TEST(KeyTable, MapsKeyPositionsBothWays) {
  const struct {
    uint32_t mac, evdev;
  } cases[] = {
      {8, 46},   // C
      {36, 28},  // Return
      {37, 38},  // L
      {40, 37},  // K
      {49, 57},  // Space
      {53, 1},   // Escape
      {0, 30},   // A: code 0 is a key, not "none"
      {122, 59}, // F1
      {126, 103} // Up
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evdevFromMacKeyCode(c.mac), c.evdev) << c.mac;
    EXPECT_EQ(macKeyCodeFromEvdev(c.evdev), c.mac) << c.evdev;
  }
  // Modifier keys and unknown codes are outside it.
  for (uint32_t evdev : {29u, 42u, 56u, 125u, 0u, 999u}) EXPECT_EQ(macKeyCodeFromEvdev(evdev), std::nullopt) << evdev;
  for (uint32_t mac : {54u, 55u, 56u, 58u, 59u, 63u, 200u}) EXPECT_EQ(evdevFromMacKeyCode(mac), std::nullopt) << mac;
}

TEST(KeyTable, IsOneToOne) {
  std::set<uint32_t> evdevs;
  for (uint32_t mac = 0; mac < 256; ++mac) {
    const auto evdev = evdevFromMacKeyCode(mac);
    if (!evdev) continue;
    EXPECT_TRUE(evdevs.insert(*evdev).second) << "evdev " << *evdev << " twice";
    EXPECT_EQ(macKeyCodeFromEvdev(*evdev), mac);
  }
  EXPECT_GT(evdevs.size(), 90u);
}

TEST(KeyGrab, UnavailableGrabsNothing) {
  auto grab = makeUnavailableKeyGrab();
  EXPECT_FALSE(grab->available());
  EXPECT_FALSE(grab->grab(8, 0x1900));
  EXPECT_EQ(grab->eventFd(), -1);
  EXPECT_EQ(makeXcbKeyGrab("/nonexistent/display:99"), nullptr);
}

}  // namespace
}  // namespace vesk::platform
