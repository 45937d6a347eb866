import QtQuick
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

    // The end as drawn: the spring's path in whole pixels along the arc, and
    // the end itself once the spring is within half a pixel of it. The ring
    // repaints whole whenever its path changes, so the spring's sub-pixel
    // tail would otherwise cost as much as its visible sweep.
    readonly property real arcPixels: Math.max(1, 2 * Math.PI * radius)
    readonly property real drawnTrim: Math.abs(shownTrim - trimEnd) * arcPixels < 0.5
        ? trimEnd : Math.max(0.001, Math.round(shownTrim * arcPixels) / arcPixels)

    // The strokes are centred on the circle, so half of each (and the round
    // caps) lies outside the item; the drawings get that much room. Each is
    // painted when what it shows changes and copied on every other frame:
    // the track once, the arc at each step of the spring.
    RingArc {
        objectName: "ringTrack"
        x: -root.lineWidth; y: -root.lineWidth
        width: parent.width + 2 * root.lineWidth
        height: parent.height + 2 * root.lineWidth
        radius: root.radius
        lineWidth: root.lineWidth
        track: root.track
        tint: "transparent"
    }
    RingArc {
        objectName: "ringArc"
        x: -root.lineWidth; y: -root.lineWidth
        width: parent.width + 2 * root.lineWidth
        height: parent.height + 2 * root.lineWidth
        radius: root.radius
        lineWidth: root.lineWidth
        trim: root.drawnTrim
        tint: root.tint
        track: "transparent"
    }
    Loader {
        anchors.centerIn: parent
        sourceComponent: root.center
    }
}
