// The panel's battery card: health, charge and state beside three rings
// (charge, power, health), and the top energy consumer.
import QtQuick
import Vesk.Kit
import Vesk.App

PanelCard {
    id: batteryCard
    required property MenuBarPanelModel vm
    padding: 8
    spacing: 4
    Item {
        width: parent.width
        height: batteryTitle.height
        PanelTitleRow { id: batteryTitle; symbol: "battery.100"; title: L10n.t("电池") }
        Text {
            objectName: "batteryHealth"
            visible: batteryCard.vm.batteryHealthText !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: batteryCard.vm.batteryHealthText; font: Theme.veskCaption; color: Theme.textTertiary
        }
    }
    // The detail lines sit under the figure and under the marks,
    // so the card is no taller than its figure column.
    Item {
        width: parent.width
        height: Math.max(figures.height, marksColumn.height)
        Column {
            id: figures
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text { text: batteryCard.vm.batteryPercentText; font: Theme.systemFont(24, Font.DemiBold); color: "white" }
            Text { text: batteryCard.vm.batteryStatusText; font: Theme.veskCaption; color: Theme.textTertiary }
            Text {
                id: batteryLeft
                objectName: "batteryDetail"
                text: batteryCard.vm.batteryDetail; font: Theme.veskCaption; color: Theme.textTertiary
            }
        }
        Column {
            id: marksColumn
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - figures.width - 10
            spacing: 3
            Row {
                id: marks
                anchors.right: parent.right
                spacing: 8
                PanelBatteryMark { symbol: "battery.100"; fraction: batteryCard.vm.chargeFraction; label: L10n.t("电量") }
                PanelBatteryMark { symbol: batteryCard.vm.powerSymbol; fraction: batteryCard.vm.powerFraction; label: L10n.t("供电") }
                PanelBatteryMark { symbol: "heart.fill"; fraction: batteryCard.vm.healthFraction; label: L10n.t("健康") }
            }
            Text {
                id: batteryRight
                objectName: "topConsumer"
                anchors.right: parent.right
                width: Math.min(implicitWidth, parent.width)
                horizontalAlignment: Text.AlignRight
                text: batteryCard.vm.topConsumerText; font: Theme.veskCaption; color: Theme.textTertiary; elide: Text.ElideRight
                HoverHandler { id: consumerHover }
                VeskToolTip {
                    visible: consumerHover.hovered && parent.truncated
                    text: parent.text
                }
            }
        }
    }
}
