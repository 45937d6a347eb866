// The status page's network tile: download and upload rates, the recent
// history and the connection.
import QtQuick
import Vesk.Kit
import Vesk.App

MonitorTile {
    id: card
    required property StatusPageModel vm
    // The page that scrolls it: what is scrolled out of view is not drawn.
    required property var pageView
    readonly property SystemMonitor monitor: vm.monitor
    title: L10n.t("网络"); symbol: "network"; tint: Theme.networkTint
    Item {
        anchors.fill: parent
        Column {
            width: parent.width
            spacing: 6
            Item {
                width: parent.width; height: 24
                Row {
                    spacing: 3
                    width: parent.width / 2
                    VeskIcon { name: "arrow.down"; size: Theme.veskCaption.pixelSize; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    OdometerText { text: card.vm.downText; font: Theme.systemFont(18, Font.DemiBold); width: parent.width - 16 }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 3
                    VeskIcon { name: "arrow.up"; size: Theme.veskCaption.pixelSize; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    OdometerText { text: card.vm.upText; font: Theme.systemFont(18, Font.DemiBold); width: implicitWidth }
                }
            }
            HistoryChart {
                id: netChart
                objectName: "netChart"
                opacity: card.pageView.inView(netChart, card.pageView.contentY, 2) ? 1 : 0
                width: parent.width
                height: 26
                transform: Translate { y: 12 }
                values: card.monitor.net.history
                yTop: card.vm.networkChartTop
                lineColor: Theme.networkTint
                lineOpacity: 0.85
                fillTop: Theme.alpha(Theme.networkTint, 0.2)
                fillBottom: Theme.alpha(Theme.networkTint, 0.2)
                areaFirst: true
            }
        }
        Item {
            anchors.bottom: parent.bottom
            width: parent.width; height: connText.implicitHeight
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: connText; width: parent.width * 0.7; elide: Text.ElideRight; text: card.vm.connectionText; font: Theme.veskCaption; color: Theme.textTertiary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: card.vm.activityText; font: Theme.veskCaption; color: Theme.textTertiary }
        }
    }
}
