// A capsule label: a short text on a pill. Plain (the panel's chips): white
// at 7 % under dim small text. Tinted (the status page's badges): the tint
// at 15 % under white caption text, since the tint alone reads too faintly.
import QtQuick
import Vesk.Kit

Rectangle {
    id: chip
    property alias text: label.text
    property color tint: Theme.white(1)
    property bool tinted: false

    width: label.implicitWidth + (tinted ? 14 : 10)
    height: label.implicitHeight + 4
    radius: height / 2
    color: Theme.alpha(tint, tinted ? 0.15 : 0.07)

    Text {
        id: label
        objectName: "chipText"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.centerIn: parent
        font: chip.tinted ? Theme.weighted(Theme.veskCaption, Font.DemiBold) : Theme.systemFont(10)
        color: chip.tinted ? Theme.white(1) : Theme.textTertiary
    }
}
