// The menu-bar panel: a health header and the monitor's figures in small
// cards, two quick toggles, two actions and the lifetime counters. Every
// text comes from the panel's view-model; the only state it keeps is the
// keep-awake toggle's look, which starts from the one hold the application
// keeps, so reopening the panel shows a hold taken earlier.
// Whichever window holds it (the tray's popup or the VESK_PANEL window), it
// tells the monitor while it is on screen, so sampling follows what the
// user sees.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Rectangle {
    id: panel
    objectName: "menuBarPanel"
    implicitWidth: 360
    implicitHeight: stack.height + 20
    color: Theme.tab("status").gradientTop

    // The application's monitor; a test or a render gives the panel another.
    property SystemMonitor monitor: AppState.monitor
    property alias model: vm
    MenuBarPanelModel {
        id: vm
        monitor: panel.monitor
        appState: AppState
    }

    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    function announce(shown) {
        monitor.setMenuPanelVisible(shown)
        if (shown)
            monitor.start()
    }
    onOnScreenChanged: announce(onScreen)
    Component.onCompleted: if (onScreen) announce(true)
    Component.onDestruction: if (onScreen) monitor.setMenuPanelVisible(false)

    Rectangle {
        anchors.fill: parent
        color: Theme.tab("status").gradientBottom
        opacity: 0.7
    }

    // --- Body --------------------------------------------------------------

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: VeskScrollBar {}

        Column {
            id: stack
            objectName: "panelStack"
            x: Math.max(0, (scroller.width - 344) / 2) + 14
            y: 10
            width: 344 - 28
            spacing: 4

            // Health header.
            Row {
                objectName: "panelHeader"
                width: parent.width
                spacing: 10
                ProgressRing {
                    objectName: "healthRing"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44; height: 44
                    progress: vm.score / 100
                    lineWidth: 6
                    tint: vm.healthColor
                    track: Theme.white(0.1)
                    center: Component {
                        OdometerText { text: String(vm.score); font: Theme.systemFont(14, Font.Bold) }
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 54
                    spacing: 1
                    Text {
                        objectName: "panelTitle"
                        text: vm.title; font: Theme.weighted(Theme.veskCallout, Font.DemiBold); color: "white"
                    }
                    Text {
                        objectName: "panelSummary"
                        visible: vm.summary !== ""
                        width: parent.width
                        text: vm.summary; font: Theme.systemFont(10); color: Theme.textTertiary; elide: Text.ElideRight
                    }
                    Row {
                        spacing: 5
                        Repeater {
                            model: vm.chips
                            Chip { required property string modelData; text: modelData }
                        }
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 8
                PanelMetricCard {
                    objectName: "cpuCard"
                    width: gpuCard.visible ? (parent.width - 8) / 2 : parent.width
                    title: "CPU"; symbol: "cpu"; tint: Theme.tab("status").accent
                    value: vm.cpuValue; detail: vm.cpuDetail
                }
                PanelMetricCard {
                    id: gpuCard
                    objectName: "gpuCard"
                    // A GPU this machine gives no figure for is no card.
                    visible: vm.gpuValue !== "—" || vm.gpuDetail !== "—"
                    width: (parent.width - 8) / 2
                    title: "GPU"; symbol: "square.stack.3d.up"; tint: Theme.thermalTint
                    value: vm.gpuValue; detail: vm.gpuDetail
                }
            }

            Row {
                width: parent.width
                spacing: 8
                PanelMeterCard {
                    objectName: "memoryCard"
                    width: (parent.width - 8) / 2
                    title: L10n.t("内存"); symbol: "memorychip"; tint: Theme.memoryTint
                    value: vm.memoryValue; progress: vm.memoryProgress; detail: vm.memoryDetail
                    badge: vm.memoryBadge
                }
                PanelMeterCard {
                    objectName: "diskCard"
                    width: (parent.width - 8) / 2
                    title: L10n.t("可用空间"); symbol: "internaldrive"; tint: Theme.diskTint
                    value: vm.diskValue; progress: vm.diskProgress; detail: vm.diskDetail
                }
            }

            Row {
                id: lowerRow
                width: parent.width
                spacing: 8
                readonly property real rowHeight: Math.max(networkCard.natural, fanCard.implicitHeight)
                PanelNetworkCard {
                    id: networkCard
                    objectName: "networkCard"
                    vm: panel.model
                    width: (parent.width - 8) / 2
                    height: lowerRow.rowHeight
                    rowHeight: lowerRow.rowHeight
                }
                PanelFanCard {
                    id: fanCard
                    objectName: "fanCard"
                    vm: panel.model
                    width: (parent.width - 8) / 2
                    height: lowerRow.rowHeight
                }
            }

            PanelBatteryCard {
                objectName: "batteryCard"
                vm: panel.model
                visible: vm.hasBattery
                width: parent.width
            }

            PanelProcessCard {
                objectName: "processCard"
                vm: panel.model
                width: parent.width
                visible: vm.topProcesses.length > 0
            }

            Rectangle { width: parent.width; height: 1; color: Theme.panelBorder }

            // Quick toggles.
            Row {
                width: parent.width
                spacing: 8
                PanelPillButton {
                    objectName: "awakeToggle"
                    readonly property color amber: Theme.amberTint
                    width: (parent.width - 8) / 2
                    title: vm.awakeTitle
                    symbol: vm.awakeRefused ? "exclamationmark.triangle" : vm.awakeSymbol
                    foreground: vm.awake ? amber : vm.awakeRefused ? Theme.veskCaution : Theme.textSecondary
                    font: Theme.weighted(Theme.veskCaption, Font.Medium)
                    verticalPadding: 5
                    radius: 9
                    color: vm.awake ? Theme.alpha(amber, 0.16) : Theme.white(0.06)
                    help: vm.awakeHelp
                    onClicked: vm.toggleAwake()
                }
                PanelPillButton {
                    objectName: "cleanScreenToggle"
                    width: (parent.width - 8) / 2
                    title: L10n.t("清洁")
                    symbol: "sparkles"
                    foreground: Theme.textSecondary
                    font: Theme.weighted(Theme.veskCaption, Font.Medium)
                    verticalPadding: 5
                    radius: 9
                    color: Theme.white(0.06)
                    help: L10n.t("全屏黑屏，任意按键或 30 秒后退出")
                    onClicked: CleaningMode.enter()
                }
            }

            // Actions.
            Row {
                width: parent.width
                spacing: 8
                PanelPillButton {
                    objectName: "openMainButton"
                    width: (parent.width - 8) / 2
                    title: L10n.t("打开主窗口")
                    symbol: "macwindow"
                    foreground: "white"
                    font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                    verticalPadding: 5
                    radius: 10
                    color: Theme.white(0.1)
                    onClicked: vm.openMainWindow()
                }
                PanelPillButton {
                    objectName: "cleanNowButton"
                    width: (parent.width - 8) / 2
                    title: L10n.t("立即清理")
                    symbol: "sparkles"
                    foreground: Theme.inkOnLight
                    font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                    verticalPadding: 5
                    radius: 10
                    color: "white"
                    onClicked: vm.cleanNow()
                }
            }

            // Lifetime counters.
            Row {
                objectName: "statsFooter"
                width: parent.width
                PanelStat { width: parent.width / 3; value: vm.cleanedText; label: L10n.t("已清理") }
                PanelStat { width: parent.width / 3; value: vm.uninstalledText; label: L10n.t("已卸载") }
                PanelStat { width: parent.width / 3; value: vm.optimizedText; label: L10n.t("已优化") }
            }
        }
    }
}
