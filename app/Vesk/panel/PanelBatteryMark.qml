// A small ring of the battery card (charge, power, health) over its label.
import QtQuick
import Vesk.Kit

Column {
    id: mark
    property string symbol
    property real fraction
    property string label
    spacing: 3
    ProgressRing {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 24; height: 24
        progress: mark.fraction
        lineWidth: 1.6
        tint: Theme.networkTint
        track: Theme.white(0.12)
        center: Component {
            VeskIcon { name: mark.symbol; color: Theme.networkTint; size: 10.5 }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: mark.label; font: Theme.systemFont(9); color: Theme.textTertiary
    }
}
