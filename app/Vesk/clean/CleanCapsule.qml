// A small capsule button of the clean page (quick picks, permission actions).
import QtQuick
import Vesk.Kit

Rectangle {
    id: capsule
    property string title
    property color textColor: Theme.textSecondary
    property color fill: Theme.white(0.08)
    property bool bordered: true
    signal clicked()
    width: label.implicitWidth + 24
    height: label.implicitHeight + 12
    radius: height / 2
    color: fill
    border.width: bordered ? 0.5 : 0
    border.color: Theme.panelBorder
    Text {
        id: label
        anchors.centerIn: parent
        text: capsule.title
        font: Theme.weighted(Theme.veskFootnote, Font.Medium)
        color: capsule.textColor
    }
    Pressable { name: capsule.title; radius: capsule.radius; onActivated: capsule.clicked() }
}
