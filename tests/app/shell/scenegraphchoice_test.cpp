// The renderer choice reads the GPU device folder: only a render node means
// the GPU draws OpenGL (a card node alone is a display without 3D).
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SceneGraphChoice.h"

// Checks the two choices made for OpenGL drawing: whether the CPU has to draw, judged from file
// names in a folder, and the wait between software frames, passed on through an environment
// variable. Empty ordinary files serve as devices, so names alone decide the outcome.
TEST(SceneGraphChoice, OnlyARenderNodeMeansTheGpuDraws) {
  const struct {
    const char* what;
    QStringList entries;
    bool cpu;
  } cases[] = {
      {"no devices", {}, true},
      {"a display without 3D", {"card0"}, true},
      {"a render node", {"card0", "renderD128"}, false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the entries of one case from counting in the next.
    QTemporaryDir dir;
    for (const QString& name : c.entries) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(SceneGraphChoice::cpuDrawsOpenGL(dir.path()), c.cpu) << c.what;
  }
  EXPECT_TRUE(SceneGraphChoice::cpuDrawsOpenGL(QStringLiteral("/nonexistent/dri"))) << "no folder at all";
}

TEST(SceneGraphChoice, SoftwareFramesWaitOneDisplayIntervalUnlessTheUserSaidOtherwise) {
  const QByteArray before = qgetenv("QT_QPA_UPDATE_IDLE_TIME");
  // Kept apart from the value so that the end of the test can remove a variable that was unset,
  // rather than leave it set to nothing.
  const bool wasSet = qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME");
  qunsetenv("QT_QPA_UPDATE_IDLE_TIME");
  SceneGraphChoice::paceSoftwareFrames();
  EXPECT_EQ(qgetenv("QT_QPA_UPDATE_IDLE_TIME"), "16");
  qputenv("QT_QPA_UPDATE_IDLE_TIME", "8");
  SceneGraphChoice::paceSoftwareFrames();
  EXPECT_EQ(qgetenv("QT_QPA_UPDATE_IDLE_TIME"), "8") << "a value the user set stays";
  if (wasSet)
    qputenv("QT_QPA_UPDATE_IDLE_TIME", before);
  else
    qunsetenv("QT_QPA_UPDATE_IDLE_TIME");
}
