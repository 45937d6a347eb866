// The panel's network card: connection, download rate, a sparkline of the
// recent rates and the upload line at the card's bottom.
import QtQuick
import Vesk.Kit
import Vesk.App

PanelCard {
    id: networkCard
    required property MenuBarPanelModel vm
    // The height of the row it shares; the upload line sits at its bottom.
    property real rowHeight: natural
    spacing: 4
    // Its height without the stretch above the upload line.
    readonly property real natural: netHeader.height + downRate.implicitHeight + 16
        + upLine.implicitHeight + 4 + 4 * spacing + 2 * padding
    Item {
        id: netHeader
        width: parent.width
        height: netTitle.height
        PanelTitleRow { id: netTitle; symbol: "network"; title: L10n.t("网络") }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: networkCard.vm.connectionText; font: Theme.systemFont(10); color: Theme.textTertiary
        }
    }
    Text {
        id: downRate
        objectName: "downRate"
        width: parent.width
        text: networkCard.vm.downText; font: Theme.systemFont(16, Font.DemiBold); color: "white"; elide: Text.ElideRight
    }
    PanelSparkline {
        objectName: "networkSparkline"
        model: networkCard.vm
        width: parent.width
        values: networkCard.vm.networkHistory
        tint: Theme.networkTint
    }
    Item {
        // Pushes the upload line to the card's bottom.
        width: 1
        height: 4 + Math.max(0, networkCard.rowHeight - networkCard.natural)
    }
    Text {
        id: upLine
        width: parent.width
        text: networkCard.vm.upText; font: Theme.veskCaption; color: Theme.textTertiary; elide: Text.ElideRight
    }
}
