// A panel card's title: a small icon and a caption, both dim.
import QtQuick
import Vesk.Kit

Row {
    property string symbol
    property string title
    spacing: 4
    VeskIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.symbol; color: Theme.textTertiary; size: 10
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.title; font: Theme.veskCaption; color: Theme.textTertiary
    }
}
