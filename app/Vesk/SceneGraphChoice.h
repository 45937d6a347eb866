// Which Qt Quick renderer draws the windows. Where no GPU render node exists,
// Mesa draws OpenGL on the CPU (llvmpipe): every frame then repaints the
// whole window in software, so a digit rolling on the status page costs as
// much as the page. Qt Quick's own software renderer repaints only what
// changed, and is the better choice there.
#ifndef VESK_APP_SCENEGRAPHCHOICE_H_
#define VESK_APP_SCENEGRAPHCHOICE_H_

#include <QString>

namespace SceneGraphChoice {

// True when `driFolder` (normally "/dev/dri") holds no GPU render node
// ("renderD…"), a missing folder included.
bool cpuDrawsOpenGL(const QString& driFolder);

// Chooses the software renderer when the CPU would draw OpenGL, unless the
// person running Vesk chose a renderer (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
// Call before the first window exists.
void apply();

}  // namespace SceneGraphChoice

#endif  // VESK_APP_SCENEGRAPHCHOICE_H_
