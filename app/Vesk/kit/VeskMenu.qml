import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's context menu: the rows on the sheet ground with the panel's
// border, as the drop-down picker's list, instead of the platform's white
// menu. Its items are VeskMenuItem; arrows, Return and Escape work it.
//
//   VeskMenu { VeskMenuItem { text: L10n.t("刷新"); onTriggered: … } }
Menu {
    id: menu
    padding: 4
    font: Theme.veskCallout
    implicitWidth: Math.max(180, contentItem ? contentItem.implicitWidth + leftPadding + rightPadding : 0)
    delegate: VeskMenuItem {}
    background: Rectangle {
        implicitWidth: 180
        radius: 10
        color: Theme.sheetBackground
        border.width: 0.5
        border.color: Theme.panelBorder
    }
}
