// A small icon button of the analyze lists, with a tooltip and a focus ring;
// Space and Return press it.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: button
    property string icon
    property string tip
    signal clicked()
    implicitWidth: 24
    implicitHeight: 24
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()
    VeskIcon { anchors.centerIn: parent; name: button.icon; size: 13; color: Theme.textSecondary }
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
    VeskToolTip {
        visible: area.containsMouse
        text: parent.tip
    }
    FocusRing { radius: 6 }
}
