// The phase button's phases and its short error texts.
#include <QJSEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "PhaseButtonState.h"

namespace {

TEST(PhaseButtonState, ErrorTextsAreCutToTwentyFourCharacters) {
  QJSEngine js;
  struct Case {
    const char* script;
    QString expected;
  } cases[] = {
      {"new Error('short')", "short"},
      {"new Error('abcdefghijklmnopqrstuvwx')", "abcdefghijklmnopqrstuvwx"},  // exactly 24
      {"new Error('abcdefghijklmnopqrstuvwxy')", QString("abcdefghijklmnopqrstuvwx") + QChar(0x2026)},
      // An error with a description of its own is shown whole.
      {"({ errorDescription: 'The helper is not installed; install it from Settings first.' })",
       "The helper is not installed; install it from Settings first."},
      // A non-string errorDescription does not count.
      {"({ errorDescription: 42, message: 'plain' })", "plain"},
      {"'a thrown string'", "a thrown string"},
  };
  for (const auto& c : cases) {
    const QJSValue error = js.evaluate(QString::fromUtf8(c.script));
    EXPECT_EQ(PhaseButtonState::friendly(error), c.expected) << c.script;
  }
}

TEST(PhaseButtonState, CutCountsUserPerceivedCharacters) {
  // 23 letters, then a family emoji of several code points, then more.
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  const QString text = QString("abcdefghijklmnopqrstuvw") + family + "xyz";
  EXPECT_EQ(PhaseButtonState::shorten(text), QString("abcdefghijklmnopqrstuvw") + family + QChar(0x2026));
  const QString e = QString("e") + QChar(0x0301);  // e + combining acute: one character
  QString accents;
  for (int i = 0; i < 24; ++i) accents += e;
  EXPECT_EQ(PhaseButtonState::shorten(accents), accents);
  EXPECT_EQ(PhaseButtonState::shorten(accents + "x"), accents + QChar(0x2026));
}

TEST(PhaseButtonState, OnlyIdleStartsAndStaleAnswersAreIgnored) {
  QJSEngine js;
  PhaseButtonState s;
  const int first = s.begin();
  ASSERT_NE(first, 0);
  EXPECT_EQ(s.phase(), PhaseButtonState::Loading);
  EXPECT_EQ(s.begin(), 0);  // pressed again while running
  s.succeed(first + 1);     // not this run's answer
  EXPECT_EQ(s.phase(), PhaseButtonState::Loading);
  s.fail(first, js.evaluate("new Error('disk full')"));
  EXPECT_EQ(s.phase(), PhaseButtonState::Error);
  EXPECT_EQ(s.errorMessage().toString(), "disk full");
  s.succeed(first);  // a second answer of the same run changes nothing
  EXPECT_EQ(s.phase(), PhaseButtonState::Error);
  EXPECT_EQ(s.begin(), 0);  // pressed during the outcome

  QSignalSpy phases(&s, &PhaseButtonState::phaseChanged);
  ASSERT_TRUE(phases.wait(3000));
  EXPECT_EQ(s.phase(), PhaseButtonState::Idle);
  EXPECT_EQ(s.errorMessage().toString(), "disk full");  // kept until the next run
  const int second = s.begin();
  EXPECT_NE(second, 0);
  EXPECT_FALSE(s.errorMessage().isValid());
  s.fail(first, js.evaluate("new Error('late')"));  // the old run's late answer
  EXPECT_EQ(s.phase(), PhaseButtonState::Loading);
  s.succeed(second);
  EXPECT_EQ(s.phase(), PhaseButtonState::Success);
}

}  // namespace
