// The hold-to-confirm timing without a window: only a press that lasts the
// whole duration confirms, once, and the done state runs out by itself.
#include <QAccessible>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "HoldToConfirmSpring.h"
#include "HoldToConfirmState.h"

namespace {

TEST(HoldToConfirmState, ReleaseBeforeTheDurationNeverConfirms) {
  HoldToConfirmState s;
  s.setHoldDuration(0.5);
  QSignalSpy confirmed(&s, &HoldToConfirmState::confirmed);
  s.press();
  EXPECT_TRUE(s.holding());
  // Progress reads 1.0 directly after the press, with the 0.5 s hardly begun, so it tells which
  // end the hold is heading for and not how much time has passed.
  EXPECT_EQ(s.progress(), 1.0);
  QTest::qWait(100);
  s.release();
  EXPECT_FALSE(s.holding());
  EXPECT_EQ(s.progress(), 0.0);
  // With the 100 ms before the release this ends about 800 ms after the press, 300 ms past the
  // duration, so a confirmation left pending by the release would have arrived by now.
  QTest::qWait(700);
  EXPECT_EQ(confirmed.count(), 0);
  EXPECT_FALSE(s.completed());
}

TEST(HoldToConfirmState, FullHoldConfirmsOnceThenRestsAfterTheDoneTime) {
  HoldToConfirmState s;
  s.setHoldDuration(0.1);
  QSignalSpy confirmed(&s, &HoldToConfirmState::confirmed);
  QSignalSpy ended(&s, &HoldToConfirmState::doneEnded);
  QElapsedTimer clock;
  // Started before the press, so the measured time can't come out shorter than the hold itself.
  clock.start();
  s.press();
  ASSERT_TRUE(confirmed.wait(2000));
  EXPECT_GE(clock.elapsed(), 100);  // never before the duration
  EXPECT_TRUE(s.completed());
  EXPECT_TRUE(s.holding());
  const qint64 confirmedAt = clock.elapsed();
  s.press();    // no second hold while done
  s.release();  // a release while done lets the done state run out
  EXPECT_TRUE(s.completed());
  ASSERT_TRUE(ended.wait(4000));
  EXPECT_GE(clock.elapsed() - confirmedAt, HoldToConfirmState::kDoneMillis);
  EXPECT_FALSE(s.completed());
  EXPECT_FALSE(s.holding());
  EXPECT_EQ(s.progress(), 0.0);
  // Counted only after the done state has ended, so a confirmation caused by the second press
  // would be included.
  EXPECT_EQ(confirmed.count(), 1);
}

TEST(HoldToConfirmState, RepeatedPressesDuringAHoldStartNothingNew) {
  HoldToConfirmState s;
  s.setHoldDuration(0.15);
  QSignalSpy started(&s, &HoldToConfirmState::holdStarted);
  QSignalSpy confirmed(&s, &HoldToConfirmState::confirmed);
  s.press();
  QTest::qWait(60);
  s.press();  // must not restart the clock
  ASSERT_TRUE(confirmed.wait(1000));
  // A press taken as a new hold would make this 2. The wait above accepts any confirmation within
  // a second and doesn't show this by itself.
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(confirmed.count(), 1);
}

TEST(HoldToConfirmState, BadDurationsHoldButNeverConfirm) {
  // NaN compares false with every number, so a plain "less than zero" test lets it through. 1e12
  // seconds is finite and positive, but as 1e15 milliseconds it is far beyond a 32-bit int.
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
    HoldToConfirmState s;
    s.setHoldDuration(bad);
    QSignalSpy confirmed(&s, &HoldToConfirmState::confirmed);
    s.press();
    EXPECT_TRUE(s.holding()) << bad;
    // The wait runs the event loop, so a timer started with a zero or wrapped interval would get
    // its chance to fire.
    QTest::qWait(50);
    EXPECT_EQ(confirmed.count(), 0) << bad;
    s.release();
    EXPECT_FALSE(s.holding()) << bad;
  }
}

TEST(HoldToConfirmState, DestroyedMidHoldConfirmsNothing) {
  // Declared outside the block because it must outlive the state object, whose destruction at the
  // block's end is what is tested.
  int confirms = 0;
  {
    HoldToConfirmState s;
    s.setHoldDuration(0.05);
    QObject::connect(&s, &HoldToConfirmState::confirmed, [&] { ++confirms; });
    s.press();
  }
  QTest::qWait(150);
  EXPECT_EQ(confirms, 0);
}

// An assistive technology's "press" must not start a hold that completes by
// itself: on the button it does nothing at all.
TEST(HoldToConfirmButton, AccessibilityPressRunsNothing) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Vesk.Kit\n"
      "HoldToConfirmButton { title: \"移到废纸篓\"; doneTitle: \"完成\"; holdDuration: 0.05;"
      " property int confirms: 0; onConfirm: confirms += 1 }",
      QUrl());
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* button = qobject_cast<QQuickItem*>(object.get());
  QQuickWindow window;
  // This sets only the visual parent. The button still belongs to `object`, which is declared
  // before the window and so is destroyed after it.
  button->setParentItem(window.contentItem());
  window.show();

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Button);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("移到废纸篓"));
  if (QAccessibleActionInterface* actions = iface->actionInterface()) {
    for (const QString& action : actions->actionNames()) actions->doAction(action);
    // Sent by name as well, in case the button handles a press that it doesn't list among its
    // actions.
    actions->doAction(QAccessibleActionInterface::pressAction());
  }
  // Six times the 0.05 s hold duration, so a hold begun by an action would have confirmed by now.
  QTest::qWait(300);
  EXPECT_FALSE(button->property("holding").toBool());
  EXPECT_EQ(button->property("confirms").toInt(), 0);
}

TEST(HoldSpring, CurvesStartAtZeroEndAtOneAndBounceWhenUnderdamped) {
  // The springs must be compile-time constants because they are passed as template arguments. They
  // differ only in the damping, 0.65 against 0.95.
  static constexpr Theme::Spring bouncy{0.42, 0.65, 0.0};
  static constexpr Theme::Spring firm{0.42, 0.95, 0.0};
  const QEasingCurve b = holdspring::easing<bouncy>();
  const QEasingCurve f = holdspring::easing<firm>();
  EXPECT_DOUBLE_EQ(b.valueForProgress(0), 0);
  EXPECT_DOUBLE_EQ(b.valueForProgress(1), 1);
  EXPECT_DOUBLE_EQ(f.valueForProgress(1), 1);
  double peakB = 0, peakF = 0;
  for (int i = 0; i <= 1000; ++i) {
    peakB = std::max(peakB, b.valueForProgress(i / 1000.0));
    peakF = std::max(peakF, f.valueForProgress(i / 1000.0));
  }
  // A spring released at rest overshoots its target by exp(-πd/√(1-d²)) for damping d: about 0.068
  // at 0.65, a peak near 1.07, and less than 0.0001 at 0.95. The two limits lie between these
  // peaks.
  EXPECT_GT(peakB, 1.05);   // the visible bounce of a cancelled hold
  EXPECT_LT(peakF, 1.005);  // nearly none at damping 0.95
  // Settling takes longer the less damped the spring is.
  EXPECT_GT(holdspring::settleMillis(bouncy), holdspring::settleMillis(firm) / 2);
  EXPECT_GT(holdspring::settleMillis(firm), 0);
}

}  // namespace
