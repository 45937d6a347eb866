// A planet of `diameter` x `diameter`, still or animated, named for assistive
// technologies with the body's fixed Chinese name. The body's glow is drawn
// whole around it: it reaches past `diameter` (as a shadow does) without
// taking layout room.
import QtQuick
import Vesk.Kit

Item {
    id: root
    property string kind: "earth"
    property real diameter: 44
    property bool animated: false

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Graphic
    Accessible.name: painter.accessibleName

    PlanetViewItem {
        id: painter
        anchors.centerIn: parent
        haloRoom: true
        // One pixel more on each side than the glow needs (see renderPlanet).
        width: Math.ceil(root.diameter * haloScale) + 2
        height: width
        kind: root.kind
        animated: root.animated
    }
}
