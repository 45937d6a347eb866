// One figure of the clean page's done state: a value over its label.
import QtQuick
import Vesk.Kit

Column {
    property string value
    property string label
    property color tint: "white"
    spacing: 3
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.value
        font.pixelSize: 23; font.weight: Font.DemiBold
        color: parent.tint
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.label
        font: Theme.veskCaption
        color: Theme.textTertiary
    }
}
