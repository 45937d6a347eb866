// The hot key's texts, stored values and its registration over a fake grab.
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/key_grab.h"
#include "settings/GlobalHotkey.h"
#include "L10n.h"

namespace {

using vesk::platform::FakeKeyGrab;

// Checks how a key code and a modifier mask become text, how stored values are read back, and how
// registration drives a fake grab. The mask bits add up: 0x1900 is control 0x1000, option 0x800
// and command 0x100, and shift adds 0x200. The platform forms switch and the settings outlive a
// test, so the tests that change them put them back or clear them.
TEST(GlobalHotkey, DisplayNamesModifiersInAFixedOrderThenTheKey) {
  const struct {
    uint32_t code, mods;
    const char* shown;
  } cases[] = {
      {8, 0x1900, "⌃⌥⌘C"},   {49, 0x300, "⇧⌘Space"}, {36, 0x1000, "⌃↩"},
      {0, 0x1900, "⌃⌥⌘Key0"}, {37, 0x1b00, "⌃⌥⇧⌘L"}, {40, 0, "K"},
  };
  // The design's glyphs, where the platform has them.
  L10n::setPlatformFormsOn(false);
  for (const auto& c : cases) EXPECT_EQ(GlobalHotkey::display(c.code, c.mods), QString::fromUtf8(c.shown)) << c.shown;
  // Back on for the next test, which expects the PC names without setting the switch itself.
  L10n::setPlatformFormsOn(true);
}

TEST(GlobalHotkey, OnLinuxTheDisplayNamesThePcKeys) {
  const struct {
    uint32_t code, mods;
    const char* shown;
  } cases[] = {
      {8, 0x1900, "Ctrl+Alt+Super+C"}, {49, 0x300, "Shift+Super+Space"}, {36, 0x1000, "Ctrl+Enter"},
      {37, 0x1b00, "Ctrl+Alt+Shift+Super+L"}, {40, 0, "K"},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobalHotkey::display(c.code, c.mods), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(GlobalHotkey, CarbonModifiersKeepOnlyTheFourHotKeyModifiers) {
  EXPECT_EQ(GlobalHotkey::carbonModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
  EXPECT_EQ(GlobalHotkey::carbonModifiers(Qt::ShiftModifier | Qt::MetaModifier), 0x300u);
  EXPECT_EQ(GlobalHotkey::carbonModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier), 0x1900u);
}

TEST(GlobalHotkey, StoredValuesThatAreNotUnsigned32BitReadAsTheDefaults) {
  QSettings s;
  s.clear();
  EXPECT_EQ(GlobalHotkey::savedCode(), 8u);
  EXPECT_EQ(GlobalHotkey::savedModifiers(), 6400u);
  // One value for each way to fail: not a number, below zero, and 4294967296, one more than 32
  // bits can hold.
  for (const QVariant& bad : {QVariant("x"), QVariant(-1), QVariant(qulonglong(1) << 32)}) {
    s.setValue("vesk.hotkey.code", bad);
    s.setValue("vesk.hotkey.mods", bad);
    EXPECT_EQ(GlobalHotkey::savedCode(), 8u) << bad.toString().toStdString();
    EXPECT_EQ(GlobalHotkey::savedModifiers(), 6400u);
  }
  GlobalHotkey::save(49, 0x300);
  EXPECT_EQ(GlobalHotkey::savedCode(), 49u);
  EXPECT_EQ(GlobalHotkey::savedModifiers(), 0x300u);
  s.clear();
}

TEST(GlobalHotkey, RegisteringReplacesTheGrabAndPressesFireQueued) {
  auto grab = std::make_unique<FakeKeyGrab>();
  // Kept because the hot key takes ownership of the grab; the pointer is valid while hotkey lives.
  FakeKeyGrab* fake = grab.get();
  GlobalHotkey hotkey(std::move(grab));
  int fired = 0;
  hotkey.onFire = [&] { ++fired; };
  EXPECT_TRUE(hotkey.registerKey(8, 0x1900));
  EXPECT_TRUE(hotkey.registerKey(40, 0x300));
  EXPECT_EQ(fake->grabbed, (FakeKeyGrab::Combo{40, 0x300}));

  fake->refuse = true;
  EXPECT_FALSE(hotkey.registerKey(8, 0x1900));
  EXPECT_EQ(fake->grabbed, std::nullopt);  // after a refusal no key is held

  fake->refuse = false;
  ASSERT_TRUE(hotkey.registerKey(8, 0x1900));
  fake->pendingPresses = 2;
  hotkey.registerKey(8, 0x1900);  // reads what is waiting on the next turn
  EXPECT_EQ(fired, 0);            // never inside the call
  // Runs the event loop, which delivers the two queued presses.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 2000));
}

}  // namespace
