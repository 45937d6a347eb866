import QtQuick
import QtQuick.Shapes
import Vesk.Kit

// The end of an operation: a ring that closes from a short stub at 12 o'clock
// and a check mark (success, sage) or a cross (failure, amber) that draws
// itself in. It plays when it comes on screen and again on every change of
// `trigger`.
Item {
    id: root
    enum Outcome { Success, Failure }

    property int outcome: StatusMorph.Success
    property real size: 60
    property bool trigger: false

    // 0: ring at the stub, no mark; 1: ring closed, mark complete.
    property real appeared: 0
    readonly property color color: outcome === StatusMorph.Failure ? Theme.veskCaution : Theme.veskSage

    width: size; height: size
    implicitWidth: size; implicitHeight: size

    function play() {
        morph.stop()
        appeared = 0
        morph.start()
    }
    onTriggerChanged: play()
    onVisibleChanged: if (visible) play()
    Component.onCompleted: if (visible) play()

    SequentialAnimation {
        id: morph
        PauseAnimation { duration: StatusMorphGeometry.delayMillis }
        NumberAnimation {
            target: root; property: "appeared"; to: 1
            duration: StatusMorphGeometry.springMillis; easing: StatusMorphGeometry.easing
        }
    }

    // The strokes are centred on the circle, so half of each (and the round
    // caps) lies outside the item; the shape's layer gets that much room.
    Shape {
        id: shape
        readonly property real room: 5
        x: -room; y: -room
        width: parent.width + 2 * room
        height: parent.height + 2 * room
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.22)
            strokeWidth: 5
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: root.size / 2; radiusY: root.size / 2
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: root.color
            strokeWidth: 5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2
                radiusX: root.size / 2; radiusY: root.size / 2
                startAngle: -90; sweepAngle: 360 * StatusMorphGeometry.ringTrim(root.appeared)
            }
        }
    }
    // The mark lies well inside the square, in the square's own coordinates.
    Shape {
        anchors.fill: parent
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: root.color
            strokeWidth: 5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            miterLimit: 10
            PathSvg { path: StatusMorphGeometry.markPath(root.outcome, root.size, root.appeared) }
        }
    }
}
