// The status page's header: the health score ring, the machine's name and
// health badge, its facts and three small gauges.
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
    Row {
        spacing: 22
        ProgressRing {
            id: scoreRing
            objectName: "scoreRing"
            // Read as one text: the score with its caption.
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.fill(L10n.t("健康分 %@"), [card.vm.scoreText])
            anchors.verticalCenter: parent.verticalCenter
            opacity: card.pageView.inView(scoreRing, card.pageView.contentY, lineWidth) ? 1 : 0
            width: 98; height: 98
            progress: card.vm.scoreFraction
            lineWidth: 11
            tint: card.vm.healthColor
            track: Theme.white(0.1)
            center: Component {
                Column {
                    OdometerText {
                        Accessible.ignored: true
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.vm.scoreText
                        font: Theme.systemFont(30, Font.Bold)
                        width: implicitWidth
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L10n.t("健康分"); font: Theme.veskCaption; color: Theme.textTertiary
                    }
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            Row {
                spacing: 8
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    objectName: "machineTitle"
                    text: card.vm.machineTitle; font: Theme.systemFont(22, Font.Bold); color: "white"
                }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    anchors.baseline: parent.children[0].baseline
                    visible: card.monitor.osVersion !== ""
                    text: card.monitor.osVersion; font: Theme.veskFootnote; color: Theme.textTertiary
                }
                Chip {
                    objectName: "healthBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.vm.healthBadge; tint: card.vm.healthColor; tinted: true
                }
            }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                objectName: "summaryLine"
                visible: card.vm.summaryLine !== ""
                text: card.vm.summaryLine; font: Theme.veskCaption; color: Theme.textTertiary
            }
            Row {
                objectName: "factsRow"
                spacing: 14
                StatusMetaItem { symbol: "memorychip"; text: card.vm.memoryFact }
                StatusMetaItem { symbol: "cpu"; text: card.vm.coresFact }
                StatusMetaItem { symbol: "desktopcomputer"; text: card.vm.modelFact }
                StatusMetaItem { symbol: "clock"; text: card.monitor.uptimeText }
                StatusMetaItem { symbol: card.vm.networkSymbol; text: card.vm.ssidFact; visible: card.vm.ssidFact !== "" }
            }
            Row {
                topPadding: 2
                spacing: 18
                StatusMicroGauge { label: "CPU"; value: card.vm.cpuGauge; tint: card.accent }
                StatusMicroGauge { label: L10n.t("内存"); value: card.vm.memoryGauge; tint: Theme.memoryTint }
                StatusMicroGauge { label: L10n.t("磁盘"); value: card.vm.diskGauge; tint: Theme.diskTint }
            }
        }
    }
}
