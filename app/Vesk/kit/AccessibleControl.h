// What a screen reader is told about the interface's buttons, switches,
// radio buttons and tabs: Qt Quick (6.4) names them and gives their role, but
// reports every one as usable, a disabled button included. The kit installs
// an accessibility factory that answers for the items QML gives an
// `Accessible` object (texts, fields and valued items aside) with the same
// role, name, states and press action, and, for a control, the disabled
// state read from the item. Main thread only, like the items.
#pragma once

#include <QAccessible>

class QObject;
class QQuickItem;

namespace kit {

// Installs the factory ahead of Qt Quick's (installed when its library
// loads): call it before QML makes any item; a second call changes nothing.
void installAccessibleControls();

}  // namespace kit
