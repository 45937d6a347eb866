import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's on/off switch: a capsule that fills with the accent when on,
// with the focus ring while it has the keyboard focus.
Switch {
    id: control
    property color accent: Theme.veskSage
    padding: 0
    spacing: 0
    implicitWidth: 38
    implicitHeight: 22
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Keys.onReturnPressed: toggle(), toggled()
    Keys.onEnterPressed: toggle(), toggled()
    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? control.accent : Qt.rgba(1, 1, 1, 0.16)
        border.width: 0.5
        border.color: Theme.panelBorder
        opacity: control.enabled ? 1 : 0.45
        Behavior on color { ColorAnimation { duration: Theme.snapDuration } }
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        }
        FocusRing { radius: parent.radius + 3; visible: control.activeFocus }
    }
    contentItem: Item {}
}
