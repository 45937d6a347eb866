import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's scroll bar: a thin light thumb on no track, shown only while
// the content is larger than its view.
//
//   Flickable { ScrollBar.vertical: VeskScrollBar {} }
ScrollBar {
    id: bar
    policy: bar.size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    padding: 2
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, bar.pressed ? 0.5 : bar.hovered ? 0.38 : 0.24)
    }
    background: null
}
