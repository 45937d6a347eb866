// The status tab: the live machine, read from AppState.monitor through the
// page's own view-model. The page starts no timer; the root view tells the
// monitor when this tab is on screen.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Flickable {
    id: page
    objectName: "monitorView"
    clip: true
    contentWidth: width
    contentHeight: stack.height + 24
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeskScrollBar {}

    readonly property color accent: Theme.tab("status").accent
    readonly property color secondary: Theme.textTertiary
    readonly property color tertiary: Theme.textSecondary
    readonly property string family: Theme.veskBody.family

    function systemFont(size, weight) {
        return Qt.font({ family: family, pixelSize: size, weight: weight })
    }
    function withOpacity(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // The score ring and the charts scrolled wholly out of view are made
    // transparent, which Qt Quick's software renderer skips without drawing
    // them into their clip at all; `scrolledTo` is the page's contentY, so
    // the binding follows the scroll. `slack` covers strokes drawn beyond
    // the item.
    function inView(item, scrolledTo, slack) {
        if (!item) return true
        const top = item.mapToItem(page.contentItem, 0, 0).y - slack
        return top + item.height + 2 * slack > scrolledTo && top < scrolledTo + page.height
    }

    // The application's monitor; a test or a render gives the page another.
    property SystemMonitor monitor: AppState.monitor
    property alias model: vm
    StatusPageModel {
        id: vm
        monitor: page.monitor
        appState: AppState
    }

    component MetaItem: Row {
        property string text
        property string symbol
        spacing: 4
        VeskIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.symbol; color: page.tertiary; size: Theme.veskCaption.pixelSize
        }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text; font: Theme.veskFootnote; color: page.tertiary
        }
    }

    component MicroGauge: Column {
        property string label
        property real value
        property color tint
        spacing: 3
        Row {
            spacing: 5
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: parent.parent.label; font: Theme.veskCaption; color: page.secondary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                text: StatusGauges.percentText(parent.parent.value)
                font: Theme.weighted(Theme.veskCaption, Font.Medium)
                color: page.tertiary
            }
        }
        MeterBar {
            width: 84; barHeight: 2.5
            progress: StatusGauges.percentFraction(parent.value)
            tint: page.withOpacity(parent.tint, 0.85 / 0.9)
        }
    }

    component Chip: Rectangle {
        property alias text: chipText.text
        property color tint
        width: chipText.implicitWidth + 14
        height: chipText.implicitHeight + 4
        radius: height / 2
        color: page.withOpacity(tint, 0.15)
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
            id: chipText
            anchors.centerIn: parent
            font: Theme.weighted(Theme.veskCaption, Font.DemiBold)
            // White on the tinted capsule: the tint alone reads too faintly.
            color: "white"
        }
    }

    Column {
        id: stack
        x: 32
        y: 4
        width: page.width - 64
        spacing: 14

        // Header.
        GlassCard {
            objectName: "headerCard"
            width: parent.width
            cornerRadius: 20
            padding: 20
            Row {
                spacing: 22
                ProgressRing {
                    id: scoreRing
                    objectName: "scoreRing"
                    // Read as one text: the score with its caption.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.t("健康分") + " " + vm.scoreText
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: page.inView(scoreRing, page.contentY, lineWidth) ? 1 : 0
                    width: 98; height: 98
                    progress: vm.scoreFraction
                    lineWidth: 11
                    tint: vm.healthColor
                    track: Qt.rgba(1, 1, 1, 0.1)
                    center: Component {
                        Column {
                            OdometerText {
                                Accessible.ignored: true
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: vm.scoreText
                                font: page.systemFont(30, Font.Bold)
                                width: implicitWidth
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L10n.t("健康分"); font: Theme.veskCaption; color: page.secondary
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
                            text: vm.machineTitle; font: page.systemFont(22, Font.Bold); color: "white"
                        }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                            anchors.baseline: parent.children[0].baseline
                            visible: page.monitor.osVersion !== ""
                            text: page.monitor.osVersion; font: Theme.veskFootnote; color: page.secondary
                        }
                        Chip {
                            objectName: "healthBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.healthBadge; tint: vm.healthColor
                        }
                    }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        objectName: "summaryLine"
                        visible: vm.summaryLine !== ""
                        text: vm.summaryLine; font: Theme.veskCaption; color: page.secondary
                    }
                    Row {
                        objectName: "factsRow"
                        spacing: 14
                        MetaItem { symbol: "memorychip"; text: vm.memoryFact }
                        MetaItem { symbol: "cpu"; text: vm.coresFact }
                        MetaItem { symbol: "desktopcomputer"; text: vm.modelFact }
                        MetaItem { symbol: "clock"; text: page.monitor.uptimeText }
                        MetaItem { symbol: vm.networkSymbol; text: vm.ssidFact; visible: vm.ssidFact !== "" }
                    }
                    Row {
                        topPadding: 2
                        spacing: 18
                        MicroGauge { label: "CPU"; value: vm.cpuGauge; tint: page.accent }
                        MicroGauge { label: L10n.t("内存"); value: vm.memoryGauge; tint: Qt.rgba(176 / 255, 136 / 255, 1, 1) }
                        MicroGauge { label: L10n.t("磁盘"); value: vm.diskGauge; tint: Qt.rgba(92 / 255, 200 / 255, 1, 1) }
                    }
                }
            }
        }

        // CPU and memory, one height for both.
        Row {
            id: cpuMemoryRow
            width: parent.width
            spacing: 12
            readonly property real cardHeight: Math.max(cpuCard.implicitHeight, memoryCard.implicitHeight)
            GlassCard {
                id: cpuCard
                objectName: "cpuCard"
                height: cpuMemoryRow.cardHeight
                width: parent.width - 296 - 12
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
                            VeskIcon { name: "cpu"; color: page.accent; size: Theme.veskFootnote.pixelSize; anchors.verticalCenter: parent.verticalCenter }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: L10n.t("处理器"); font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: page.tertiary }
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            VeskIcon {
                                visible: vm.temperatureText !== ""
                                name: "thermometer.medium"; size: Theme.veskCaption.pixelSize
                                color: vm.temperatureHot ? Theme.veskCaution : page.secondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                objectName: "cpuTemperature"
                                text: vm.temperatureText !== "" ? vm.temperatureText : L10n.t("温度不可读")
                                font: Theme.veskCaption
                                color: vm.temperatureHot ? Theme.veskCautionText : page.secondary
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 16
                        Column {
                            width: 92
                            spacing: 2
                            OdometerText { text: vm.cpuUsageText; font: page.systemFont(31, Font.Bold); width: 92 }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: vm.loadText; font: Theme.veskCaption; color: page.secondary }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "busyCores"; text: vm.busyCoreText; font: Theme.veskCaption; color: page.secondary }
                        }
                        CoreBars {
                            objectName: "coreBars"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 92 - 16
                            values: page.monitor.cpu.cores
                            tint: page.accent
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
                        opacity: page.inView(cpuChart, page.contentY, 2) ? 1 : 0
                        width: parent.width
                        height: 32
                        values: page.monitor.cpu.history
                        yTop: 100
                        lineColor: page.accent
                        lineOpacity: 0.9
                        fillTop: page.withOpacity(page.accent, 0.28)
                        fillBottom: page.withOpacity(page.accent, 0.02)
                        areaFirst: false
                    }
                }
            }
            GlassCard {
                id: memoryCard
                objectName: "memoryCard"
                height: cpuMemoryRow.cardHeight
                width: 296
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
                            VeskIcon { name: "memorychip"; color: Qt.rgba(176 / 255, 136 / 255, 1, 1); size: Theme.veskFootnote.pixelSize; anchors.verticalCenter: parent.verticalCenter }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: L10n.t("内存"); font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: page.tertiary }
                        }
                        Chip {
                            objectName: "pressureChip"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.pressureText; tint: vm.pressureColor
                        }
                    }
                    Item {
                        width: parent.width
                        height: 38
                        Row {
                            spacing: 4
                            OdometerText { id: usedGB; text: vm.memoryUsedText; font: page.systemFont(31, Font.Bold); width: implicitWidth }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.bottom: usedGB.bottom; anchors.bottomMargin: 6; text: "GB"; font: Theme.weighted(Theme.veskFootnote, Font.Medium); color: page.secondary }
                        }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                            text: vm.memoryTotalText; font: Theme.veskFootnote; color: page.secondary
                        }
                    }
                    MeterBar { width: parent.width; barHeight: 7; progress: vm.memoryFraction; tint: vm.pressureColor }
                    Item {
                        width: parent.width
                        height: shareText.implicitHeight
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: shareText; text: vm.memoryShareText; font: Theme.veskCaption; color: page.secondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: vm.swapText; font: Theme.veskCaption; color: page.secondary }
                    }
                }
            }
        }

        // Tiles.
        Row {
            id: tiles
            objectName: "tileGrid"
            width: parent.width
            spacing: 12
            readonly property real tileWidth: (width - 3 * spacing) / 4

            MonitorTile {
                objectName: "diskTile"
                width: tiles.tileWidth
                title: L10n.t("磁盘"); symbol: "internaldrive"; tint: Qt.rgba(92 / 255, 200 / 255, 1, 1)
                Column {
                    width: parent.width
                    spacing: 7
                    Item {
                        width: parent.width; height: 30
                        OdometerText { text: vm.diskUsedText; font: page.systemFont(25, Font.DemiBold); width: implicitWidth }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 4; text: L10n.t("已用"); font: Theme.veskCaption; color: page.secondary }
                    }
                    MeterBar { width: parent.width; progress: vm.diskFraction; tint: Qt.rgba(92 / 255, 200 / 255, 1, 1) }
                    Item {
                        width: parent.width; height: freeText.implicitHeight
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: freeText; text: vm.diskFreeText; font: Theme.veskCaption; color: page.secondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: vm.diskTotalText; font: Theme.veskCaption; color: page.secondary }
                    }
                    Item {
                        width: parent.width; height: readText.implicitHeight
                        Row {
                            spacing: 6
                            VeskIcon { name: "arrow.down.circle"; size: 10; color: page.secondary; anchors.verticalCenter: parent.verticalCenter }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: readText; text: vm.diskReadText; font: Theme.veskCaption; color: page.secondary }
                        }
                        Row {
                            anchors.right: parent.right
                            spacing: 6
                            VeskIcon { name: "arrow.up.circle"; size: 10; color: page.secondary; anchors.verticalCenter: parent.verticalCenter }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: vm.diskWriteText; font: Theme.veskCaption; color: page.secondary }
                        }
                    }
                    // The long reclaimable text shrinks a little, then takes a
                    // second line rather than a size too small to read; it is
                    // brighter than the other secondary texts, being smaller.
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        objectName: "diskFootnote"
                        visible: text !== ""
                        width: parent.width
                        text: vm.diskFootnote; font: Theme.veskCaption; color: Theme.textSecondary
                        readonly property bool fitsOneLine: footnoteMetrics.advanceWidth * 0.85 <= width
                        fontSizeMode: fitsOneLine ? Text.HorizontalFit : Text.FixedSize
                        minimumPointSize: Theme.veskCaption.pointSize * 0.85
                        wrapMode: fitsOneLine ? Text.NoWrap : Text.Wrap
                        elide: Text.ElideRight; maximumLineCount: 2
                        TextMetrics { id: footnoteMetrics; font: Theme.veskCaption; text: vm.diskFootnote }
                        HoverHandler { id: footnoteHover }
                        VeskToolTip {
                            visible: footnoteHover.hovered && parent.truncated
                            text: parent.text
                        }
                    }
                }
            }
            MonitorTile {
                objectName: "networkTile"
                width: tiles.tileWidth
                title: L10n.t("网络"); symbol: "network"; tint: Qt.rgba(134 / 255, 224 / 255, 165 / 255, 1)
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
                                VeskIcon { name: "arrow.down"; size: Theme.veskCaption.pixelSize; color: page.secondary; anchors.verticalCenter: parent.verticalCenter }
                                OdometerText { text: vm.downText; font: page.systemFont(18, Font.DemiBold); width: parent.width - 16 }
                            }
                            Row {
                                anchors.right: parent.right
                                spacing: 3
                                VeskIcon { name: "arrow.up"; size: Theme.veskCaption.pixelSize; color: page.secondary; anchors.verticalCenter: parent.verticalCenter }
                                OdometerText { text: vm.upText; font: page.systemFont(18, Font.DemiBold); width: implicitWidth }
                            }
                        }
                        HistoryChart {
                            id: netChart
                            objectName: "netChart"
                            opacity: page.inView(netChart, page.contentY, 2) ? 1 : 0
                            width: parent.width
                            height: 26
                            transform: Translate { y: 12 }
                            values: page.monitor.net.history
                            yTop: vm.networkChartTop
                            lineColor: Qt.rgba(134 / 255, 224 / 255, 165 / 255, 1)
                            lineOpacity: 0.85
                            fillTop: Qt.rgba(134 / 255, 224 / 255, 165 / 255, 0.2)
                            fillBottom: Qt.rgba(134 / 255, 224 / 255, 165 / 255, 0.2)
                            areaFirst: true
                        }
                    }
                    Item {
                        anchors.bottom: parent.bottom
                        width: parent.width; height: connText.implicitHeight
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: connText; width: parent.width * 0.7; elide: Text.ElideRight; text: vm.connectionText; font: Theme.veskCaption; color: page.secondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: vm.activityText; font: Theme.veskCaption; color: page.secondary }
                    }
                }
            }
            MonitorTile {
                objectName: "batteryTile"
                width: tiles.tileWidth
                title: L10n.t("电池"); symbol: "battery.100"; tint: Qt.rgba(1, 217 / 255, 128 / 255, 1)
                Item {
                    anchors.fill: parent
                    Column {
                        width: parent.width
                        spacing: 7
                        Item {
                            width: parent.width; height: 30
                            OdometerText { visible: vm.hasBattery; text: vm.chargeText; font: page.systemFont(25, Font.DemiBold); width: implicitWidth }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; visible: !vm.hasBattery; text: vm.chargeText; font: page.systemFont(21, Font.DemiBold); color: page.secondary }
                            Row {
                                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 4
                                spacing: 3
                                VeskIcon { visible: vm.charging; name: "bolt.fill"; size: Theme.veskCaption.pixelSize; color: Theme.veskSage; anchors.verticalCenter: parent.verticalCenter }
                                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: vm.powerStateText; font: Theme.veskCaption; color: vm.charging ? Theme.veskSageText : page.secondary }
                            }
                        }
                        MeterBar { visible: vm.hasBattery; width: parent.width; progress: vm.chargeFraction; tint: Qt.rgba(1, 217 / 255, 128 / 255, 1) }
                        Row {
                            width: parent.width
                            Repeater {
                                model: vm.batteryFacts
                                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                    required property string modelData
                                    width: parent.width / vm.batteryFacts.length
                                    text: modelData; elide: Text.ElideRight
                                    font: Theme.veskCaption; color: page.secondary
                                }
                            }
                        }
                    }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        anchors.bottom: parent.bottom
                        width: parent.width
                        visible: vm.topConsumerText !== ""
                        text: vm.topConsumerText; elide: Text.ElideRight
                        font: Theme.veskCaption; color: page.secondary
                    }
                }
            }
            MonitorTile {
                objectName: "thermalTile"
                width: tiles.tileWidth
                title: L10n.t("散热 · 图形"); symbol: "fanblades.fill"; tint: Qt.rgba(1, 176 / 255, 102 / 255, 1)
                Item {
                    anchors.fill: parent
                    Column {
                        width: parent.width
                        spacing: 7
                        Item {
                            width: parent.width
                            height: Math.max(30, unreadable.visible ? unreadable.height : 0)
                            Row {
                                visible: vm.fanShown
                                spacing: 3
                                OdometerText { text: vm.fanSpeedText; font: page.systemFont(25, Font.DemiBold); width: implicitWidth }
                                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.bottom: parent.bottom; anchors.bottomMargin: 4; text: "RPM"; font: Theme.veskCaption; color: page.secondary }
                            }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                visible: vm.noFan
                                text: L10n.t("无风扇"); font: page.systemFont(21, Font.DemiBold); color: page.secondary
                            }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                objectName: "noFanSensor"
                                visible: vm.noFanSensor
                                text: L10n.t("无风扇传感器"); font: page.systemFont(21, Font.DemiBold); color: page.secondary
                            }
                            Column {
                                id: unreadable
                                visible: !vm.fanShown && !vm.noFan && !vm.noFanSensor
                                spacing: 2
                                Text { text: L10n.t("不可读"); font: page.systemFont(21, Font.DemiBold); color: page.secondary }
                                Text {
                                    id: fanButton
                                    objectName: "fanButton"
                                    text: vm.fanButtonText
                                    font: Theme.veskCaption
                                    color: page.accent
                                    opacity: vm.fanButtonEnabled ? 1 : 0.5
                                    Pressable {
                                        id: fanArea
                                        enabled: vm.fanButtonEnabled
                                        name: parent.text
                                        radius: 4
                                        onActivated: vm.readFan()
                                    }
                                    VeskToolTip {
                                        visible: fanArea.hovered || fanArea.activeFocus
                                        text: vm.fanTooltip
                                    }
                                }
                            }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                anchors.right: parent.right; anchors.top: parent.top; anchors.topMargin: 10
                                text: vm.fanRightText; font: Theme.veskCaption; color: page.secondary
                            }
                        }
                        MeterBar { width: parent.width; progress: vm.fanMeter; tint: Qt.rgba(1, 176 / 255, 102 / 255, 1) }
                    }
                    Item {
                        anchors.bottom: parent.bottom
                        width: parent.width; height: gpuText.implicitHeight
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: gpuText; text: vm.gpuText; font: Theme.veskCaption; color: page.secondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: vm.thermalStateText; font: Theme.veskCaption; color: page.secondary }
                    }
                }
            }
        }

        // Processes.
        GlassCard {
            objectName: "processCard"
            width: parent.width
            cornerRadius: 20
            padding: 0
            Column {
                width: parent.width
                Item {
                    width: parent.width; height: 50
                    SectionLabel {
                        x: 14; y: 14
                        width: parent.width - 28 - sortToggle.width - 12
                        title: L10n.t("进程"); accessory: L10n.t("前 12 项 · 2 秒刷新")
                    }
                    Rectangle {
                        id: sortToggle
                        objectName: "sortToggle"
                        anchors.right: parent.right; anchors.rightMargin: 14; y: 12
                        width: sortRow.implicitWidth + 4; height: sortRow.implicitHeight + 4
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.05)
                        Row {
                            id: sortRow
                            x: 2; y: 2
                            spacing: 2
                            Repeater {
                                model: [{ key: StatusPageModel.Cpu, name: "cpu", label: "CPU" },
                                        { key: StatusPageModel.Memory, name: "memory", label: L10n.t("内存") }]
                                Rectangle {
                                    required property var modelData
                                    readonly property bool current: vm.procSort === modelData.key
                                    objectName: "sort_" + modelData.name
                                    width: sortText.implicitWidth + 18; height: sortText.implicitHeight + 8
                                    radius: height / 2
                                    color: current ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
                                    Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
                                    Text {
                                        id: sortText
                                        anchors.centerIn: parent
                                        text: parent.modelData.label
                                        font: Theme.weighted(Theme.veskCaption, parent.current ? Font.DemiBold : Font.Normal)
                                        color: parent.current ? "white" : page.secondary
                                    }
                                    Pressable {
                                        name: parent.modelData.label
                                        role: Accessible.RadioButton
                                        checked: parent.current
                                        radius: parent.radius
                                        onActivated: vm.procSort = parent.modelData.key
                                    }
                                }
                            }
                        }
                    }
                }
                // Centred in the row: Latin and CJK labels have different
                // line heights and would otherwise sit at different heights.
                Row {
                    x: 14
                    width: parent.width - 28
                    height: 20
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 52; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: "PID"; font: Theme.weighted(Theme.veskCaption, Font.Medium); color: page.secondary }
                    Item { width: 12; height: 1 }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: parent.width - 52 - 12 - 12 - 80 - 72; height: parent.height; verticalAlignment: Text.AlignVCenter; text: L10n.t("进程"); font: Theme.weighted(Theme.veskCaption, Font.Medium); color: page.secondary }
                    Item { width: 12; height: 1 }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 80; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: L10n.t("内存"); font: Theme.weighted(Theme.veskCaption, Font.Medium); color: page.secondary }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 72; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: "CPU"; font: Theme.weighted(Theme.veskCaption, Font.Medium); color: page.secondary }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.panelBorder }
                Column {
                    objectName: "processRows"
                    Accessible.role: Accessible.List
                    Accessible.name: L10n.t("进程")
                    x: 14
                    width: parent.width - 28
                    bottomPadding: 6
                    Repeater {
                        model: vm.processRows
                        Row {
                            id: processRow
                            required property int pid
                            required property string name
                            required property string memText
                            required property string cpuText
                            required property bool cpuHot
                            objectName: "processRow"
                            // One row a reader hears whole.
                            Accessible.role: Accessible.ListItem
                            Accessible.name: [processRow.name, "PID " + processRow.pid, L10n.t("内存") + " " + processRow.memText,
                                              "CPU " + processRow.cpuText].join(L10n.t("，"))
                            width: parent.width
                            height: 26
                            readonly property bool byMemory: vm.procSort === StatusPageModel.Memory
                            Text { width: 52; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight; text: processRow.pid; font: Theme.veskFootnote; color: page.secondary }
                            Item { width: 12; height: 1 }
                            Text { width: parent.width - 52 - 12 - 12 - 80 - 72; anchors.verticalCenter: parent.verticalCenter; text: processRow.name; elide: Text.ElideMiddle; font: Theme.veskCallout; color: "white" }
                            Item { width: 12; height: 1 }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                objectName: "memCell"
                                width: 80; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight
                                text: processRow.memText; font: Theme.veskFootnote
                                color: processRow.byMemory ? "white" : page.tertiary
                            }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                                objectName: "cpuCell"
                                width: 72; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight
                                text: processRow.cpuText; font: Theme.veskFootnote
                                color: processRow.cpuHot ? Theme.veskCautionText : (processRow.byMemory ? page.tertiary : "white")
                            }
                        }
                    }
                }
            }
        }

        // Lifetime.
        GlassCard {
            objectName: "lifetimeCard"
            width: parent.width
            cornerRadius: 20
            padding: 20
            Row {
                id: lifetimeRow
                width: parent.width
                readonly property real cell: (width - 2) / 3
                Repeater {
                    model: [
                        { symbol: "externaldrive.fill", value: vm.cleanedText, label: "累计释放空间", tint: page.accent },
                        { symbol: "cube.box", value: vm.uninstalledText, label: "累计卸载应用", tint: Qt.rgba(1, 157 / 255, 138 / 255, 1) },
                        { symbol: "bolt.fill", value: vm.optimizedText, label: "累计优化任务", tint: Qt.rgba(1, 207 / 255, 122 / 255, 1) }
                    ]
                    Row {
                        required property var modelData
                        required property int index
                        Rectangle { visible: index > 0; width: 1; height: 36; anchors.verticalCenter: parent.verticalCenter; color: Theme.panelBorder }
                        Column {
                            width: lifetimeRow.cell - (index > 0 ? 1 : 0)
                            spacing: 4
                            VeskIcon { anchors.horizontalCenter: parent.horizontalCenter; name: modelData.symbol; color: modelData.tint; size: Theme.veskFootnote.pixelSize }
                            OdometerText { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.value; font: page.systemFont(21, Font.DemiBold); width: implicitWidth }
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.horizontalCenter: parent.horizontalCenter; text: L10n.t(modelData.label); font: Theme.veskCaption; color: page.secondary }
                        }
                    }
                }
            }
        }
    }
}
