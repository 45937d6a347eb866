// The safety lab over the real engine: the samples stand in the user's real
// home, each meets the gate it was chosen for, the verdict shows only what
// this presentation checked, and the path outlives the sheet.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AppState.h"
#include "services/VeskEngine.h"
#include "platform/places.h"
#include "settings/SafetyLabController.h"

namespace {

class SafetyLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_unique<AppState>();
    AppState::setShared(state.get());
  }
  void TearDown() override {
    AppState::setShared(nullptr);
    state.reset();
  }
  std::unique_ptr<AppState> state;
};

TEST(SafetyLabSamples, TheMacHomeStandsForTheRealHome) {
  const struct {
    const char* written;
    const char* home;
    const char* path;
  } cases[] = {
      {"/Users/me/.ssh/id_rsa", "/home/ann", "/home/ann/.ssh/id_rsa"},
      {"/Users/me/Library/../Documents/x", "/home/ann/", "/home/ann/Library/../Documents/x"},
      {"/usr/local/bin/foo", "/home/ann", "/usr/local/bin/foo"},
      {"/Users/meadow/x", "/home/ann", "/Users/meadow/x"},  // not the sample home
      {"/Users/me/.ssh/id_rsa", "", "/Users/me/.ssh/id_rsa"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafetyLabController::samplePath(c.written, c.home), c.path) << c.written;
  }
}

TEST_F(SafetyLabTest, EachSampleGetsTheVerdictItWasChosenFor) {
  const QString home = QString::fromStdString(vesk::platform::Places::system().home());
  ASSERT_FALSE(home.isEmpty());
  SafetyLabController lab;
  const QList<SafetySample> samples = lab.samples();
  ASSERT_EQ(samples.size(), 8);
  EXPECT_EQ(samples[0].path, home + "/Library/Caches/com.example.app");

  const struct {
    int index;
    bool deletable;
    Risk::Level risk;
  } expected[] = {
      {0, true, Risk::Level::Safe},         // 普通缓存
      {1, false, Risk::Level::Dangerous},   // 系统目录
      {2, false, Risk::Level::Dangerous},   // 受保护根 /usr
  };
  for (const auto& e : expected) {
    lab.runSample(e.index);
    EXPECT_EQ(state->probePath(), samples[e.index].path);
    ASSERT_TRUE(lab.hasResult());
    EXPECT_EQ(lab.deletable(), e.deletable) << e.index << " " << lab.reason().toStdString();
    EXPECT_EQ(lab.risk(), e.risk) << e.index << " " << lab.reason().toStdString();
    EXPECT_FALSE(lab.reason().isEmpty());
  }
  // 路径遍历 lands in Documents, 敏感数据 is there, SSH 私钥 is a key: none
  // of them is ever just "safe".
  for (const int personal : {4, 5, 7}) {
    lab.runSample(personal);
    EXPECT_NE(lab.risk(), Risk::Level::Safe) << personal << " " << lab.reason().toStdString();
  }
  lab.runSample(8);  // out of range: nothing happens
  EXPECT_EQ(state->probePath(), samples[7].path);
}

TEST_F(SafetyLabTest, EveryCheckIsAnnouncedAndTheVerdictIsTheEngines) {
  QSignalSpy verdicts(state.get(), &AppState::probeVerdictChanged);
  SafetyLabController lab;
  EXPECT_FALSE(lab.hasResult());
  state->setProbePath("");  // an empty path goes to the engine as it is
  lab.runProbe();
  lab.runProbe();
  EXPECT_EQ(verdicts.count(), 2);
  EXPECT_FALSE(lab.deletable());
  EXPECT_EQ(lab.risk(), Risk::Level::Dangerous);
  const Verdict engine = VeskEngine::validate("");
  EXPECT_EQ(lab.reason().toStdString(), engine.reason);

  state->setProbePath(" /usr");  // no trimming: the text as typed
  lab.runProbe();
  EXPECT_EQ(lab.reason().toStdString(), VeskEngine::validate(" /usr").reason);
}

TEST_F(SafetyLabTest, ANewPresentationKeepsThePathButShowsNoVerdict) {
  {
    SafetyLabController lab;
    lab.runSample(2);
    ASSERT_TRUE(lab.hasResult());
  }
  SafetyLabController again;
  EXPECT_FALSE(again.hasResult());
  EXPECT_EQ(state->probePath(), "/usr");
}

}  // namespace
