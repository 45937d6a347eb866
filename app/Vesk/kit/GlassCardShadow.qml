import QtQuick

// A soft shadow under a rounded shape, for the kit's cards and buttons: a few
// stacked rounded rectangles whose overlap fades out over `blur`, a cheap
// stand-in for a Gaussian blur that needs no graphics effects module.
// Place it behind the shape, filling the same rectangle.
Item {
    id: root
    property color color: Qt.rgba(0, 0, 0, 0.06)
    property real radius: 0
    property real blur: 6
    property real offsetX: 0
    property real offsetY: 0
    readonly property int layers: 6

    Repeater {
        model: root.blur > 0 ? root.layers : 1
        Rectangle {
            // Spreads from blur/2 inside the edge to blur/2 outside it.
            readonly property real spread: root.blur > 0 ? root.blur * ((index + 0.5) / root.layers - 0.5) : 0
            x: root.offsetX - spread
            y: root.offsetY - spread
            width: Math.max(0, root.width + 2 * spread)
            height: Math.max(0, root.height + 2 * spread)
            radius: Math.max(0, root.radius + spread)
            color: Qt.rgba(root.color.r, root.color.g, root.color.b,
                           root.color.a / (root.blur > 0 ? root.layers : 1))
            antialiasing: true
        }
    }
}
