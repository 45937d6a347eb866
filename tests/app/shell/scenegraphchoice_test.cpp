// The renderer choice reads the GPU device folder: only a render node means
// the GPU draws OpenGL (a card node alone is a display without 3D).
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SceneGraphChoice.h"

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
    QTemporaryDir dir;
    for (const QString& name : c.entries) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(SceneGraphChoice::cpuDrawsOpenGL(dir.path()), c.cpu) << c.what;
  }
  EXPECT_TRUE(SceneGraphChoice::cpuDrawsOpenGL(QStringLiteral("/nonexistent/dri"))) << "no folder at all";
}
