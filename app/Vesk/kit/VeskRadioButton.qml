import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's radio button: a light ring, filled with the accent when chosen,
// and white text; the focus ring shows while it has the keyboard focus.
RadioButton {
    id: control
    property color accent: Qt.rgba(122 / 255, 165 / 255, 1, 1)
    font: Theme.veskCallout
    spacing: 8
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Keys.onReturnPressed: if (!checked) { toggle(); toggled(); clicked() }
    Keys.onEnterPressed: if (!checked) { toggle(); toggled(); clicked() }
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 8
        color: "transparent"
        border.width: 1.5
        border.color: control.checked ? control.accent : Qt.rgba(1, 1, 1, 0.4)
        Rectangle {
            anchors.centerIn: parent
            width: 8; height: 8; radius: 4
            color: control.accent
            visible: control.checked
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: "white"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    FocusRing { radius: 6; visible: control.activeFocus }
}
