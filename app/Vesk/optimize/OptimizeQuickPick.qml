// A quick pick of the optimize page's action bar (all, no authorisation,
// none): a capsule with its label.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

AbstractButton {
    id: pick
    FocusRing { radius: pick.height / 2 + 3 }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: pick.label
    property string label
    implicitWidth: pickText.implicitWidth + 24
    implicitHeight: pickText.implicitHeight + 12
    background: Rectangle {
        radius: height / 2
        color: Theme.white(0.08)
        border.width: 0.5
        border.color: Theme.panelBorder
    }
    contentItem: Text {
        id: pickText
        text: pick.label
        font: Theme.weighted(Theme.veskFootnote, Font.Medium)
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
