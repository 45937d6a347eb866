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
import QtQuick.Shapes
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

    readonly property color dim: Theme.textTertiary
    readonly property color tertiary: Theme.textSecondary
    readonly property color markGreen: Qt.rgba(134 / 255, 224 / 255, 165 / 255, 1)
    readonly property string family: Theme.veskBody.family
    function systemFont(size, weight) {
        return Qt.font({ family: family, pixelSize: size, weight: weight === undefined ? Font.Normal : weight })
    }
    function figureFont(size) { return systemFont(size, Font.DemiBold) }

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

    // --- Card chrome -------------------------------------------------------

    component CardBackground: Rectangle {
        radius: 9
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 0.5
    }

    // A card: its content in a column with the inner padding, on the card
    // background, as wide as it is offered.
    component Card: Item {
        id: card
        default property alias content: column.data
        property real padding: 6
        property alias spacing: column.spacing
        property real minimumHeight: 0
        implicitHeight: Math.max(column.implicitHeight + 2 * padding, minimumHeight)
        CardBackground { anchors.fill: parent }
        Column {
            id: column
            x: card.padding
            y: card.padding
            width: card.width - 2 * card.padding
        }
    }

    component TitleRow: Row {
        property string symbol
        property string title
        spacing: 4
        VeskIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.symbol; color: panel.dim; size: 10
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title; font: Theme.veskCaption; color: panel.dim
        }
    }

    component MetricCard: Card {
        id: metric
        property string title
        property string symbol
        property color tint
        property string value
        property string detail
        spacing: 1
        TitleRow { symbol: metric.symbol; title: metric.title }
        OdometerText {
            text: metric.value; font: panel.figureFont(17); color: metric.tint
            width: Math.min(implicitWidth, metric.width - 2 * metric.padding)
        }
        Text {
            width: metric.width - 2 * metric.padding
            text: metric.detail; font: Theme.veskCaption; color: panel.dim
            elide: Text.ElideRight; fontSizeMode: Text.HorizontalFit
            minimumPointSize: Theme.veskCaption.pointSize * 0.82
        }
    }

    component MeterCard: Card {
        id: meter
        property string title
        property string symbol
        property color tint
        property string value
        property real progress
        property string detail
        property string badge
        spacing: 2
        TitleRow { symbol: meter.symbol; title: meter.title }
        // The badge shares the figure's line, where a short percentage leaves
        // room for it whole; only a figure too wide for both makes it elide,
        // and then it shows whole in a tool tip.
        Item {
            width: parent.width
            height: valueText.implicitHeight
            OdometerText {
                id: valueText
                anchors.verticalCenter: parent.verticalCenter
                text: meter.value; font: panel.figureFont(17); color: meter.tint
                width: Math.min(implicitWidth, parent.width)
            }
            Rectangle {
                id: badgeBox
                objectName: "pressureBadge"
                visible: meter.badge !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(badgeMetrics.advanceWidth + 10, parent.width - valueText.implicitWidth - 6)
                height: badgeText.implicitHeight + 3
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.08)
                TextMetrics { id: badgeMetrics; font: badgeText.font; text: meter.badge }
                Text {
                    id: badgeText
                    objectName: "pressureBadgeText"
                    anchors.centerIn: parent
                    width: parent.width - 8
                    horizontalAlignment: Text.AlignHCenter
                    text: meter.badge; font: panel.systemFont(10); color: panel.dim
                    elide: Text.ElideRight
                }
                HoverHandler { id: badgeHover }
                VeskToolTip {
                    visible: badgeHover.hovered
                    text: meter.badge
                }
            }
        }
        Item {
            objectName: "meterBar"
            width: parent.width
            height: 3
            Rectangle { anchors.fill: parent; radius: 1.5; color: Qt.rgba(1, 1, 1, 0.08) }
            Rectangle {
                objectName: "meterFill"
                height: parent.height
                width: parent.width * Math.max(0, Math.min(1, meter.progress))
                radius: 1.5
                color: meter.tint
            }
        }
        Text {
            width: parent.width
            text: meter.detail; font: Theme.veskCaption; color: panel.dim; elide: Text.ElideRight
        }
    }

    component MiniSparkline: Shape {
        id: spark
        property var values: []
        property color tint
        readonly property var points: vm.sparklinePoints(values, width, height)
        height: 16
        visible: points.length >= 2
        ShapePath {
            strokeColor: spark.tint
            strokeWidth: 1.3
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathPolyline { path: spark.points }
        }
    }

    component Chip: Rectangle {
        property alias text: chipText.text
        width: chipText.implicitWidth + 10
        height: chipText.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.07)
        Text { id: chipText; anchors.centerIn: parent; font: panel.systemFont(10); color: panel.dim }
    }

    component FanModeChip: Rectangle {
        property string title
        property bool selected
        height: chipTitle.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(1, 1, 1, selected ? 0.14 : 0.05)
        Text {
            id: chipTitle
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: parent.title; font: panel.systemFont(10, Font.Medium)
            color: parent.selected ? "white" : panel.dim
        }
    }

    component BatteryMark: Column {
        id: mark
        property string symbol
        property real fraction
        property string label
        spacing: 3
        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24; height: 24
            progress: mark.fraction
            lineWidth: 1.6
            tint: panel.markGreen
            track: Qt.rgba(1, 1, 1, 0.12)
            center: Component {
                VeskIcon { name: mark.symbol; color: panel.markGreen; size: 10.5 }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: mark.label; font: panel.systemFont(9); color: panel.dim
        }
    }

    // A full-width pill that reacts over its whole area.
    component PillButton: Rectangle {
        id: pill
        property string title
        property string symbol
        property color foreground
        property font font
        property real verticalPadding
        property string help
        signal clicked()
        implicitHeight: label.implicitHeight + 2 * verticalPadding
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 5
            VeskIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: pill.symbol; color: pill.foreground; size: pill.font.pixelSize
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.title; font: pill.font; color: pill.foreground
            }
        }
        VeskToolTip {
            visible: parent.help !== "" && (press.hovered || press.activeFocus)
            text: parent.help
            delay: 600
        }
        Pressable { id: press; name: pill.title; radius: pill.radius; onActivated: pill.clicked() }
    }

    component Stat: Column {
        property string value
        property string label
        spacing: 0
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.value; font: panel.figureFont(13); color: "white"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.label; font: panel.systemFont(10); color: panel.dim
        }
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
                    track: Qt.rgba(1, 1, 1, 0.1)
                    center: Component {
                        OdometerText { text: String(vm.score); font: panel.systemFont(14, Font.Bold) }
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
                        text: vm.summary; font: panel.systemFont(10); color: panel.dim; elide: Text.ElideRight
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
                MetricCard {
                    objectName: "cpuCard"
                    width: gpuCard.visible ? (parent.width - 8) / 2 : parent.width
                    title: "CPU"; symbol: "cpu"; tint: Theme.tab("status").accent
                    value: vm.cpuValue; detail: vm.cpuDetail
                }
                MetricCard {
                    id: gpuCard
                    objectName: "gpuCard"
                    // A GPU this machine gives no figure for is no card.
                    visible: vm.gpuValue !== "—" || vm.gpuDetail !== "—"
                    width: (parent.width - 8) / 2
                    title: "GPU"; symbol: "square.stack.3d.up"; tint: Qt.rgba(1, 176 / 255, 103 / 255, 1)
                    value: vm.gpuValue; detail: vm.gpuDetail
                }
            }

            Row {
                width: parent.width
                spacing: 8
                MeterCard {
                    objectName: "memoryCard"
                    width: (parent.width - 8) / 2
                    title: L10n.t("内存"); symbol: "memorychip"; tint: Qt.rgba(176 / 255, 136 / 255, 1, 1)
                    value: vm.memoryValue; progress: vm.memoryProgress; detail: vm.memoryDetail
                    badge: vm.memoryBadge
                }
                MeterCard {
                    objectName: "diskCard"
                    width: (parent.width - 8) / 2
                    title: L10n.t("可用空间"); symbol: "internaldrive"; tint: Qt.rgba(92 / 255, 200 / 255, 1, 1)
                    value: vm.diskValue; progress: vm.diskProgress; detail: vm.diskDetail
                }
            }

            Row {
                id: lowerRow
                width: parent.width
                spacing: 8
                readonly property real rowHeight: Math.max(networkCard.natural, fanCard.implicitHeight)
                Card {
                    id: networkCard
                    objectName: "networkCard"
                    width: (parent.width - 8) / 2
                    height: lowerRow.rowHeight
                    spacing: 4
                    // Its height without the stretch above the upload line.
                    readonly property real natural: netHeader.height + downRate.implicitHeight + 16
                        + upLine.implicitHeight + 4 + 4 * spacing + 2 * padding
                    Item {
                        id: netHeader
                        width: parent.width
                        height: netTitle.height
                        TitleRow { id: netTitle; symbol: "network"; title: L10n.t("网络") }
                        Text {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.connectionText; font: panel.systemFont(10); color: panel.dim
                        }
                    }
                    Text {
                        id: downRate
                        objectName: "downRate"
                        width: parent.width
                        text: vm.downText; font: panel.figureFont(16); color: "white"; elide: Text.ElideRight
                    }
                    MiniSparkline {
                        objectName: "networkSparkline"
                        width: parent.width
                        values: vm.networkHistory
                        tint: panel.markGreen
                    }
                    Item {
                        // Pushes the upload line to the card's bottom.
                        width: 1
                        height: 4 + Math.max(0, lowerRow.rowHeight - networkCard.natural)
                    }
                    Text {
                        id: upLine
                        width: parent.width
                        text: vm.upText; font: Theme.veskCaption; color: panel.dim; elide: Text.ElideRight
                    }
                }
                Card {
                    id: fanCard
                    objectName: "fanCard"
                    width: (parent.width - 8) / 2
                    height: lowerRow.rowHeight
                    spacing: 4
                    Item {
                        width: parent.width
                        height: fanTitle.height
                        TitleRow { id: fanTitle; symbol: "fan"; title: L10n.t("风扇") }
                        Text {
                            objectName: "fanShare"
                            visible: vm.fanShareText !== ""
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.fanShareText; font: panel.systemFont(10); color: panel.dim
                        }
                    }
                    Text {
                        objectName: "fanFigure"
                        width: parent.width
                        text: vm.fanFigure; font: panel.figureFont(16)
                        color: vm.fanFigureDim ? panel.tertiary : "white"; elide: Text.ElideRight
                    }
                    Text {
                        id: fanNote
                        objectName: "fanNote"
                        width: parent.width
                        text: vm.fanNote; font: Theme.veskCaption; color: panel.dim
                        // Half a card is narrow: a note that fits once shrunk a
                        // little stays on its one line, as the status page's disk
                        // footnote does; a longer one (English) takes a second line.
                        readonly property bool fitsOneLine: noteMetrics.advanceWidth * 0.82 <= width
                        fontSizeMode: fitsOneLine ? Text.HorizontalFit : Text.FixedSize
                        minimumPointSize: Theme.veskCaption.pointSize * 0.82
                        wrapMode: fitsOneLine ? Text.NoWrap : Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        TextMetrics { id: noteMetrics; font: fanNote.font; text: fanNote.text }
                    }
                    Row {
                        objectName: "fanModeChips"
                        visible: !vm.noFanSensor
                        width: parent.width
                        spacing: 4
                        FanModeChip { width: (parent.width - 8) / 3; title: L10n.t("自动"); selected: vm.fanAutomatic }
                        FanModeChip { width: (parent.width - 8) / 3; title: L10n.t("降温"); selected: false }
                        FanModeChip { width: (parent.width - 8) / 3; title: L10n.t("强冷"); selected: false }
                    }
                }
            }

            Card {
                objectName: "batteryCard"
                visible: vm.hasBattery
                width: parent.width
                padding: 8
                spacing: 4
                Item {
                    width: parent.width
                    height: batteryTitle.height
                    TitleRow { id: batteryTitle; symbol: "battery.100"; title: L10n.t("电池") }
                    Text {
                        objectName: "batteryHealth"
                        visible: vm.batteryHealthText !== ""
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.batteryHealthText; font: Theme.veskCaption; color: panel.dim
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
                        Text { text: vm.batteryPercentText; font: panel.figureFont(24); color: "white" }
                        Text { text: vm.batteryStatusText; font: Theme.veskCaption; color: panel.dim }
                        Text {
                            id: batteryLeft
                            objectName: "batteryDetail"
                            text: vm.batteryDetail; font: Theme.veskCaption; color: panel.dim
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
                            BatteryMark { symbol: "battery.100"; fraction: vm.chargeFraction; label: L10n.t("电量") }
                            BatteryMark { symbol: vm.powerSymbol; fraction: vm.powerFraction; label: L10n.t("供电") }
                            BatteryMark { symbol: "heart.fill"; fraction: vm.healthFraction; label: L10n.t("健康") }
                        }
                        Text {
                            id: batteryRight
                            objectName: "topConsumer"
                            anchors.right: parent.right
                            width: Math.min(implicitWidth, parent.width)
                            horizontalAlignment: Text.AlignRight
                            text: vm.topConsumerText; font: Theme.veskCaption; color: panel.dim; elide: Text.ElideRight
                            HoverHandler { id: consumerHover }
                            VeskToolTip {
                                visible: consumerHover.hovered && parent.truncated
                                text: parent.text
                            }
                        }
                    }
                }
            }

            Card {
                objectName: "processCard"
                width: parent.width
                visible: vm.topProcesses.length > 0
                spacing: 1
                Item {
                    width: parent.width
                    height: procTitle.implicitHeight
                    Text { id: procTitle; text: L10n.t("高占用进程"); font: Theme.veskCaption; color: panel.dim }
                    Text {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.t("内存 / %CPU"); font: panel.systemFont(10); color: panel.dim
                    }
                }
                // One delegate per row for as long as the count holds: a new
                // list of rows refills the texts instead of building the
                // rows again every two seconds.
                Repeater {
                    objectName: "processRows"
                    model: vm.topProcesses.length
                    Item {
                        required property int index
                        readonly property var modelData: vm.topProcesses[index] ?? ({ name: "", memText: "", cpuText: "" })
                        width: parent.width
                        height: procName.implicitHeight
                        Text {
                            id: procName
                            width: parent.width - procMem.implicitWidth - 52 - 10
                            text: modelData.name; font: Theme.veskCaption; color: "white"; elide: Text.ElideMiddle
                        }
                        Text {
                            id: procMem
                            anchors.right: procCpu.left
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.memText; font: Theme.veskCaption; color: panel.tertiary
                        }
                        Text {
                            id: procCpu
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 52
                            horizontalAlignment: Text.AlignRight
                            text: modelData.cpuText; font: Theme.veskCaption; color: panel.dim
                        }
                    }
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.panelBorder }

            // Quick toggles.
            Row {
                width: parent.width
                spacing: 8
                PillButton {
                    objectName: "awakeToggle"
                    readonly property color amber: Qt.rgba(1, 207 / 255, 122 / 255, 1)
                    width: (parent.width - 8) / 2
                    title: vm.awakeTitle
                    symbol: vm.awakeRefused ? "exclamationmark.triangle" : vm.awakeSymbol
                    foreground: vm.awake ? amber : vm.awakeRefused ? Theme.veskCaution : panel.tertiary
                    font: Theme.weighted(Theme.veskCaption, Font.Medium)
                    verticalPadding: 5
                    radius: 9
                    color: vm.awake ? Qt.rgba(amber.r, amber.g, amber.b, 0.16) : Qt.rgba(1, 1, 1, 0.06)
                    help: vm.awakeHelp
                    onClicked: vm.toggleAwake()
                }
                PillButton {
                    objectName: "cleanScreenToggle"
                    width: (parent.width - 8) / 2
                    title: L10n.t("清洁")
                    symbol: "sparkles"
                    foreground: panel.tertiary
                    font: Theme.weighted(Theme.veskCaption, Font.Medium)
                    verticalPadding: 5
                    radius: 9
                    color: Qt.rgba(1, 1, 1, 0.06)
                    help: L10n.t("全屏黑屏，任意按键或 30 秒后退出")
                    onClicked: CleaningMode.enter()
                }
            }

            // Actions.
            Row {
                width: parent.width
                spacing: 8
                PillButton {
                    objectName: "openMainButton"
                    width: (parent.width - 8) / 2
                    title: L10n.t("打开主窗口")
                    symbol: "macwindow"
                    foreground: "white"
                    font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                    verticalPadding: 5
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.1)
                    onClicked: vm.openMainWindow()
                }
                PillButton {
                    objectName: "cleanNowButton"
                    width: (parent.width - 8) / 2
                    title: L10n.t("立即清理")
                    symbol: "sparkles"
                    foreground: Qt.rgba(0.12, 0.12, 0.12, 1)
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
                Stat { width: parent.width / 3; value: vm.cleanedText; label: L10n.t("已清理") }
                Stat { width: parent.width / 3; value: vm.uninstalledText; label: L10n.t("已卸载") }
                Stat { width: parent.width / 3; value: vm.optimizedText; label: L10n.t("已优化") }
            }
        }
    }
}
