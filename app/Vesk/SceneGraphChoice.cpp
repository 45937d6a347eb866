/*
 * Moves Qt Quick to its software renderer when neither backend variable has a value and no render
 * node is found.
 */
#include "SceneGraphChoice.h"

#include <QDir>
#include <QQuickWindow>

namespace SceneGraphChoice {

bool cpuDrawsOpenGL(const QString& driFolder) {
  // Render nodes are device files, which QDir lists only with the System filter; a missing folder
  // lists nothing.
  return QDir(driFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

void apply() {
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) return;
  if (!cpuDrawsOpenGL(QStringLiteral("/dev/dri"))) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  paceSoftwareFrames();
}

void paceSoftwareFrames() {
  if (qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) return;
  qputenv("QT_QPA_UPDATE_IDLE_TIME", "16");
}

}  // namespace SceneGraphChoice
