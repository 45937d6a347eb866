// The fixed-height frame of the status page's tiles: an icon and a title
// above the caller's content, 168 high whatever the content.
import QtQuick
import Vesk.Kit

Item {
    id: root
    property string title
    property string symbol
    property color tint: "white"
    default property alias content: body.data

    height: 168
    // A group a reader enters by its title; its figures are texts inside.
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    implicitHeight: 168
    clip: true

    GlassGround {
        anchors.fill: parent
        radius: 20
        color: Theme.panel
        borderColor: Theme.panelBorder
        borderWidth: 0.5
    }

    Column {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 9
        Row {
            spacing: 6
            VeskIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.symbol
                color: root.tint
                size: Theme.veskFootnote.pixelSize
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                color: Theme.textSecondary
            }
        }
        Item {
            id: body
            width: parent.width
            height: parent.height - y
        }
    }
}
