// One of the fan card's mode chips; the selected one is brighter.
import QtQuick
import Vesk.Kit

Rectangle {
    property string title
    property bool selected
    height: chipTitle.implicitHeight + 6
    radius: height / 2
    color: Theme.white(selected ? 0.14 : 0.05)
    Text {
        id: chipTitle
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: parent.title; font: Theme.systemFont(10, Font.Medium)
        color: parent.selected ? "white" : Theme.textTertiary
    }
}
