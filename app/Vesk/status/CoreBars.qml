// One vertical bar per value (a percentage), bottom-aligned and left-aligned;
// placeholder bars while there are no values yet.
import QtQuick
import Vesk.App

Item {
    id: root
    property var values: []
    property color tint: "white"
    property color caution: "red"
    property real spacing: 4
    property int placeholderCount: 0
    property real maxBarWidth: 34
    property real barHeight: 46

    readonly property int barCount: StatusGauges.barCount(values.length, placeholderCount)
    readonly property real barWidth: StatusGauges.coreBarWidth(width, barCount, spacing, maxBarWidth)

    implicitHeight: barHeight
    height: barHeight

    Row {
        objectName: "coreBarsRow"
        spacing: root.spacing
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        Repeater {
            model: root.barCount
            Item {
                required property int index
                readonly property real value: root.values.length > 0 ? root.values[index] : 0
                objectName: "coreBar"
                width: root.barWidth
                height: root.barHeight
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: Theme.white(0.07)
                }
                Rectangle {
                    objectName: "coreFill"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: StatusGauges.coreFillHeight(parent.value, root.barHeight)
                    radius: 3
                    color: StatusGauges.coreCaution(parent.value)
                           ? root.caution
                           : Theme.alpha(root.tint, 0.9)
                }
            }
        }
    }
}
