import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's tool tip: white text on the sheet ground with the panel's
// border, as the other controls, instead of the platform's yellow tip.
// Declared inside the item it explains, in place of the attached ToolTip:
//
//   VeskToolTip { visible: hover.hovered; text: L10n.t("关闭"); delay: 600 }
ToolTip {
    id: tip
    font: Theme.veskFootnote
    padding: 6
    leftPadding: 8
    rightPadding: 8
    contentItem: Text {
        text: tip.text
        font: tip.font
        color: "white"
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 6
        color: Theme.sheetBackground
        border.width: 0.5
        border.color: Theme.panelBorder
    }
}
