import QtQuick
import QtQuick.Shapes

// The small indeterminate spinner the phase button shows while its action runs.
Item {
    id: root
    property color color: "white"
    property bool running: true
    implicitWidth: 14; implicitHeight: 14

    Shape {
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: root.width / 2 - 1; radiusY: root.height / 2 - 1
                startAngle: 0; sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: root.running
        }
    }
}
