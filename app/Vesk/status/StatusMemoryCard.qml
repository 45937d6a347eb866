// The status page's memory card: used and total, the pressure chip, a
// meter and the shares of memory and swap.
import QtQuick
import Vesk.Kit
import Vesk.App

GlassCard {
    id: card
    required property StatusPageModel vm
    cornerRadius: 20
    padding: 20
    Column {
        width: parent.width
        spacing: 10
        Item {
            width: parent.width
            height: 18
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                VeskIcon { name: "memorychip"; color: Theme.memoryTint; size: Theme.veskFootnote.pixelSize; anchors.verticalCenter: parent.verticalCenter }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: L10n.t("内存"); font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: Theme.textSecondary }
            }
            Chip {
                objectName: "pressureChip"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.vm.pressureText; tint: card.vm.pressureColor; tinted: true
            }
        }
        Item {
            width: parent.width
            height: 38
            Row {
                spacing: 4
                OdometerText { id: usedGB; text: card.vm.memoryUsedText; font: Theme.systemFont(31, Font.Bold); width: implicitWidth }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.bottom: usedGB.bottom; anchors.bottomMargin: 6; text: "GB"; font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: Theme.textTertiary }
            }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                text: card.vm.memoryTotalText; font: Theme.veskFootnote; color: Theme.textTertiary
            }
        }
        MeterBar { width: parent.width; barHeight: 7; progress: card.vm.memoryFraction; tint: card.vm.pressureColor }
        Item {
            width: parent.width
            height: shareText.implicitHeight
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: shareText; text: card.vm.memoryShareText; font: Theme.veskCaption; color: Theme.textTertiary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: card.vm.swapText; font: Theme.veskCaption; color: Theme.textTertiary }
        }
    }
}
