// A thin capsule meter for a fraction, clamped to 0...1.
import QtQuick
import Vesk.App

Item {
    id: root
    property real progress: 0
    property color tint: "white"
    property real barHeight: 6

    implicitHeight: barHeight
    height: barHeight

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.white(0.09)
    }
    Rectangle {
        objectName: "meterFill"
        height: parent.height
        width: StatusGauges.meterFraction(root.progress) * root.width
        radius: height / 2
        color: Theme.alpha(root.tint, 0.9)
    }
}
