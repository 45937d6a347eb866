import QtQuick
import QtQuick.Shapes
import Vesk.Kit

// A fraction shown as an arc over a full track circle, starting at 12 o'clock
// and running clockwise, with the caller's content in the middle. Every change
// of `progress` animates with the shared spring. The ring fits the smaller
// side of the space it is given (the stroke is centred on that circle).
//
//   ProgressRing {
//       width: 120; height: 120
//       progress: state.fraction; lineWidth: 8
//       tint: accent; track: Qt.rgba(1, 1, 1, 0.1)
//       center: Component { Text { text: percent } }
//   }
Item {
    id: root
    property real progress: 0
    property real lineWidth: 6
    property color tint: "white"
    property color track: Qt.rgba(1, 1, 1, 0.12)
    property Component center

    readonly property real trimEnd: ProgressRingGeometry.trimEnd(progress)
    // The drawn end, following trimEnd with the shared spring.
    property real shownTrim: trimEnd
    Behavior on shownTrim { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }

    readonly property real radius: Math.min(width, height) / 2

    // The strokes are centred on the circle, so half of each (and the round
    // caps) lies outside the item; the shape's layer gets that much room.
    Shape {
        id: shape
        readonly property real room: root.lineWidth
        x: -room; y: -room
        width: parent.width + 2 * room
        height: parent.height + 2 * room
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: root.track
            strokeWidth: root.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: root.radius; radiusY: root.radius
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: root.tint
            strokeWidth: root.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: root.radius; radiusY: root.radius
                startAngle: -90; sweepAngle: 360 * root.shownTrim
            }
        }
    }
    Loader {
        anchors.centerIn: parent
        sourceComponent: root.center
    }
}
