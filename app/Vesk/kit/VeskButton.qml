import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's push button: a rounded glass capsule with white text; a
// highlighted one is filled with the accent. Space, Return and Enter press
// it; the focus ring shows while it has the keyboard focus.
Button {
    id: control
    property color accent: Qt.rgba(122 / 255, 165 / 255, 1, 1)
    font: Theme.weighted(Theme.veskCallout, Font.Medium)
    leftPadding: 14; rightPadding: 14
    topPadding: 7; bottomPadding: 7
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.highlighted ? "white" : Qt.rgba(1, 1, 1, 0.86)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 72
        implicitHeight: 32
        radius: 8
        opacity: control.enabled ? 1 : 0.45
        color: control.highlighted
               ? Qt.rgba(control.accent.r, control.accent.g, control.accent.b, control.down ? 0.7 : 0.55)
               : Qt.rgba(1, 1, 1, control.down ? 0.16 : control.hovered ? 0.12 : 0.08)
        border.width: 0.5
        border.color: Theme.panelBorder
        FocusRing { radius: parent.radius + 3; visible: control.activeFocus }
    }
}
