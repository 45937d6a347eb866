// A planet of `diameter` x `diameter`, still or animated, named for assistive
// technologies with the body's fixed Chinese name.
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
        width: root.diameter
        height: root.diameter
        kind: root.kind
        animated: root.animated
    }
}
