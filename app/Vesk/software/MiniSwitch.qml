// A small on/off switch without a label. `toggled` carries the wanted state;
// the shown state follows `checked` only, so a switch whose command is still
// running keeps showing what is stored.
import QtQuick
import QtQuick.Controls
import Vesk.Kit

AbstractButton {
    FocusRing { radius: Math.min(parent.height / 2, 8) }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    id: sw
    property bool on: false
    property color tint: Theme.veskSage
    property string tip
    // What the switch turns on or off, as a reader names it; the tip says
    // how.
    property string label
    Accessible.role: Accessible.CheckBox
    Accessible.name: label.length > 0 ? label : tip
    Accessible.description: label.length > 0 ? tip : ""
    Accessible.checkable: true
    Accessible.checked: on
    signal toggled(bool wanted)

    implicitWidth: 26
    implicitHeight: 15
    opacity: enabled ? 1 : 0.45
    hoverEnabled: true
    VeskToolTip {
        visible: parent.hovered && parent.tip.length > 0
        text: parent.tip
        delay: 500
    }
    onClicked: toggled(!on)

    background: Rectangle {
        radius: height / 2
        color: sw.on ? sw.tint : Theme.white(0.18)
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle {
            width: parent.height - 3; height: width; radius: width / 2
            y: 1.5
            x: sw.on ? parent.width - width - 1.5 : 1.5
            color: "white"
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
    }
    contentItem: Item {}
}
