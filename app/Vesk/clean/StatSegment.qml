// One figure of the clean results' stat row.
import QtQuick
import Vesk.Kit

Column {
    id: segment
    property string symbol
    property string label
    property string value
    property string sub
    padding: 11
    leftPadding: 20
    rightPadding: 20
    spacing: 4
    Row {
        spacing: 5
        VeskIcon { name: segment.symbol; size: 11; color: Qt.rgba(0.357, 0.549, 1, 1); anchors.verticalCenter: parent.verticalCenter }
        Text { text: segment.label; font.pixelSize: 12; font.weight: Font.Medium; color: Qt.rgba(1, 1, 1, 0.64) }
    }
    OdometerText {
        objectName: "segmentValue"
        text: segment.value
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: "white"
    }
    Text {
        width: segment.width - 40
        text: segment.sub
        font.pixelSize: 12
        color: Qt.rgba(1, 1, 1, 0.46)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
