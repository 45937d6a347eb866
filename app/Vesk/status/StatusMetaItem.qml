// One fact of the status page's header: a small icon and its text.
import QtQuick
import Vesk.Kit

Row {
    property string text
    property string symbol
    spacing: 4
    VeskIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.symbol; color: Theme.textSecondary; size: Theme.veskCaption.pixelSize
    }
    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
        anchors.verticalCenter: parent.verticalCenter
        text: parent.text; font: Theme.veskFootnote; color: Theme.textSecondary
    }
}
