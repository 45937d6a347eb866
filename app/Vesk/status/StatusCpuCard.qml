// The status page's processor card: usage, load, busy cores, a bar per
// core and the recent history.
import QtQuick
import Vesk.Kit
import Vesk.App

GlassCard {
    id: card
    required property StatusPageModel vm
    // The page that scrolls it: what is scrolled out of view is not drawn.
    required property var pageView
    readonly property SystemMonitor monitor: vm.monitor
    readonly property color accent: Theme.tab("status").accent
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
                VeskIcon { name: "cpu"; color: card.accent; size: Theme.veskFootnote.pixelSize; anchors.verticalCenter: parent.verticalCenter }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: L10n.t("处理器"); font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: Theme.textSecondary }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                VeskIcon {
                    visible: card.vm.temperatureText !== ""
                    name: "thermometer.medium"; size: Theme.veskCaption.pixelSize
                    color: card.vm.temperatureHot ? Theme.veskCaution : Theme.textTertiary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    objectName: "cpuTemperature"
                    text: card.vm.temperatureText !== "" ? card.vm.temperatureText : L10n.t("温度不可读")
                    font: Theme.veskCaption
                    color: card.vm.temperatureHot ? Theme.veskCautionText : Theme.textTertiary
                }
            }
        }
        Row {
            width: parent.width
            spacing: 16
            Column {
                width: 92
                spacing: 2
                OdometerText { text: card.vm.cpuUsageText; font: Theme.systemFont(31, Font.Bold); width: 92 }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: card.vm.loadText; font: Theme.veskCaption; color: Theme.textTertiary }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "busyCores"; text: card.vm.busyCoreText; font: Theme.veskCaption; color: Theme.textTertiary }
            }
            CoreBars {
                objectName: "coreBars"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 92 - 16
                values: card.monitor.cpu.cores
                tint: card.accent
                caution: Theme.veskCaution
                spacing: 4
                placeholderCount: 8
                maxBarWidth: 34
                barHeight: 46
            }
        }
        HistoryChart {
            id: cpuChart
            objectName: "cpuChart"
            opacity: card.pageView.inView(cpuChart, card.pageView.contentY, 2) ? 1 : 0
            width: parent.width
            height: 32
            values: card.monitor.cpu.history
            yTop: 100
            lineColor: card.accent
            lineOpacity: 0.9
            fillTop: Theme.alpha(card.accent, 0.28)
            fillBottom: Theme.alpha(card.accent, 0.02)
            areaFirst: false
        }
    }
}
