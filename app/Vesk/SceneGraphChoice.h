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
// person running Vesk chose a renderer (QT_QUICK_BACKEND, QSG_RHI_BACKEND),
// and then paces its frames (paceSoftwareFrames). Call before the first
// window exists.
void apply();

// The software renderer asks for each next frame through the platform's
// update timer, which waits 5 ms by default. While an animation runs that
// is faster than the 16 ms animation clock and a 60 Hz display: about every
// other frame finds nothing moved yet and is built, checked and flushed for
// nothing. Sets that wait to one 60 Hz interval (QT_QPA_UPDATE_IDLE_TIME),
// unless the person running Vesk set it.
void paceSoftwareFrames();

}  // namespace SceneGraphChoice

#endif  // VESK_APP_SCENEGRAPHCHOICE_H_
