// One figure of the clean results' stat row.
import QtQuick
import Vesk.Kit

Column {
    id: segment
    property string symbol
    property string label
    property string value
    property string sub
    // On a short window: a tighter figure without its second line, so the
    // list below keeps the height.
    property bool compact: false
    padding: compact ? 6 : 11
    leftPadding: 20
    rightPadding: 20
    spacing: 4
    Row {
        spacing: 5
        VeskIcon { name: segment.symbol; size: 11; color: Theme.blueTint; anchors.verticalCenter: parent.verticalCenter }
        Text { text: segment.label; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.textSecondary }
    }
    OdometerText {
        objectName: "segmentValue"
        text: segment.value
        font.pixelSize: segment.compact ? 18 : 22
        font.weight: Font.DemiBold
        color: "white"
    }
    Text {
        visible: !segment.compact
        width: segment.width - 40
        text: segment.sub
        font.pixelSize: 12
        color: Theme.textTertiary
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
