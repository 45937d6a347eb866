// One lifetime counter of the panel's footer: the figure over its label.
import QtQuick
import Vesk.Kit

Column {
    property string value
    property string label
    spacing: 0
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.value; font: Theme.systemFont(13, Font.DemiBold); color: "white"
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.label; font: Theme.systemFont(10); color: Theme.textTertiary
    }
}
