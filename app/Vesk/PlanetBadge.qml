// A still earth for the tab pill: blue disc, green land, lit from the upper
// left.
import QtQuick

Item {
    id: badge
    property real diameter: 22
    width: diameter
    height: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: "#5aa2ff" }
            GradientStop { position: 1; color: "#1b3a7a" }
        }
    }
    Rectangle {
        x: badge.diameter * 0.22; y: badge.diameter * 0.28
        width: badge.diameter * 0.34; height: badge.diameter * 0.26
        radius: height / 2
        color: "#58b368"
        opacity: 0.9
    }
    Rectangle {
        x: badge.diameter * 0.55; y: badge.diameter * 0.55
        width: badge.diameter * 0.22; height: badge.diameter * 0.18
        radius: height / 2
        color: "#58b368"
        opacity: 0.8
    }
}
