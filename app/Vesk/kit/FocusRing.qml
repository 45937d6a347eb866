import QtQuick
import Vesk.Kit

// The ring around a control that has the keyboard focus: put it inside the
// control; it follows the control's shape (pass the control's corner radius)
// and shows only while the control has active focus.
//
//   Item { id: button; activeFocusOnTab: true; FocusRing { radius: button.height / 2 } }
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    radius: 0
    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(1, 1, 1, 0.85)
    visible: parent !== null && parent.activeFocus
}
