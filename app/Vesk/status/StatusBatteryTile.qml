// The status page's battery tile: charge, power state, a meter and the
// battery's facts.
import QtQuick
import Vesk.Kit
import Vesk.App

MonitorTile {
    id: card
    required property StatusPageModel vm
    title: L10n.t("电池"); symbol: "battery.100"; tint: Theme.batteryTint
    Item {
        anchors.fill: parent
        Column {
            width: parent.width
            spacing: 7
            Item {
                width: parent.width; height: 30
                OdometerText { visible: card.vm.hasBattery; text: card.vm.chargeText; font: Theme.systemFont(25, Font.DemiBold); width: implicitWidth }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; visible: !card.vm.hasBattery; text: card.vm.chargeText; font: Theme.systemFont(21, Font.DemiBold); color: Theme.textTertiary }
                Row {
                    anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 4
                    spacing: 3
                    VeskIcon { visible: card.vm.charging; name: "bolt.fill"; size: Theme.veskCaption.pixelSize; color: Theme.veskSage; anchors.verticalCenter: parent.verticalCenter }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: card.vm.powerStateText; font: Theme.veskCaption; color: card.vm.charging ? Theme.veskSageText : Theme.textTertiary }
                }
            }
            MeterBar { visible: card.vm.hasBattery; width: parent.width; progress: card.vm.chargeFraction; tint: Theme.batteryTint }
            Row {
                width: parent.width
                Repeater {
                    model: card.vm.batteryFacts
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        required property string modelData
                        width: parent.width / card.vm.batteryFacts.length
                        text: modelData; elide: Text.ElideRight
                        font: Theme.veskCaption; color: Theme.textTertiary
                    }
                }
            }
        }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
            anchors.bottom: parent.bottom
            width: parent.width
            visible: card.vm.topConsumerText !== ""
            text: card.vm.topConsumerText; elide: Text.ElideRight
            font: Theme.veskCaption; color: Theme.textTertiary
        }
    }
}
