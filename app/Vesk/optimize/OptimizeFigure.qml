// One figure of the optimize page's summary: icon, count and label, a
// quarter of the card wide.
import QtQuick
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: figure
    property string icon
    property color tint
    property int value
    property string label
    // Four equal columns across the card, whatever the labels' widths.
    Layout.fillWidth: false
    Layout.preferredWidth: parent ? (parent.width - 3 * (0.5 + 2 * parent.spacing)) / 4 : 0
    spacing: 4
    VeskIcon {
        Layout.alignment: Qt.AlignHCenter
        name: figure.icon
        color: figure.tint
        size: Theme.veskFootnote.pointSize / 0.75
    }
    Text {
        objectName: "value"
        Layout.alignment: Qt.AlignHCenter
        text: figure.value
        font.pixelSize: 21 / 0.75
        font.weight: Font.DemiBold
        color: "white"
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: figure.Layout.preferredWidth
        text: figure.label
        font: Theme.veskCaption
        color: Theme.textTertiary
        elide: Text.ElideRight
    }
}
