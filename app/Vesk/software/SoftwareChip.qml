// A filter chip of the software page: a capsule, bold and brighter while it
// is the chosen filter.
import QtQuick
import QtQuick.Controls
import Vesk.Kit

AbstractButton {
    FocusRing { radius: Math.min(parent.height / 2, 8) }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    id: chip
    required property string title
    property bool selected: false

    objectName: "chip:" + title
    Accessible.name: title
    Accessible.role: Accessible.RadioButton
    Accessible.checked: selected
    leftPadding: 10; rightPadding: 10; topPadding: 4; bottomPadding: 4
    contentItem: Text {
        text: chip.title
        font.pixelSize: 12
        font.weight: chip.selected ? Font.DemiBold : Font.Normal
        color: chip.selected ? "white" : Theme.textSecondary
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.white(chip.selected ? 0.14 : 0.05)
        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutBack } }
    }
}
