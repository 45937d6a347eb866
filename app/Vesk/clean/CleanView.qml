// The clean tab's page: one of five states chosen by the scan phase (idle,
// scanning, results with its action bar, cleaning, done), the notice alert
// of the clean run and the report sheet. Shown idle with no results, it
// starts a scan by itself 1.5 s later (once, even when the button was
// pressed meanwhile). Everything it shows comes from AppState.clean through
// the page controller.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: view
    objectName: "cleanView"
    property bool breathing: false
    property bool showReport: false
    readonly property var clean: AppState.clean
    readonly property var theme: Theme.tab("clean")
    readonly property alias page: controller

    CleanPage {
        id: controller
        state: AppState.clean
    }

    function startScan() { AppState.clean.startScan() }

    Component.onCompleted: {
        controller.resetView()
        if (controller.phase === CleanState.Idle && !controller.hasCategories) autoScan.start()
    }
    Timer {
        id: autoScan
        objectName: "autoScanTimer"
        interval: 1500
        onTriggered: if (controller.phase === CleanState.Idle && !controller.hasCategories) view.startScan()
    }

    Loader {
        id: stateLoader
        objectName: "stateLoader"
        anchors.fill: parent
        anchors.leftMargin: controller.phase === CleanState.Results ? 0 : 32
        anchors.rightMargin: controller.phase === CleanState.Results ? 0 : 32
        // The results, the page's heaviest part, are loaded by file when a
        // scan first has some: the idle page the start shows needs none of
        // their types.
        readonly property int phase: controller.phase
        onPhaseChanged: show()
        Component.onCompleted: show()
        function show() {
            switch (phase) {
            case CleanState.Results: setSource("CleanResults.qml", { page: controller }); return
            case CleanState.Scanning: sourceComponent = scanningView; return
            case CleanState.Cleaning: sourceComponent = cleaningView; return
            case CleanState.Done: sourceComponent = doneView; return
            default: sourceComponent = idleView
            }
        }
        onLoaded: {
            if (phase === CleanState.Results) item.startScan.connect(view.startScan)
            item.opacity = 0
            fadeIn.restart()
        }
        NumberAnimation { id: fadeIn; target: stateLoader.item; property: "opacity"; to: 1; duration: 420; easing.type: Easing.OutCubic }
    }

    // --- Idle ---------------------------------------------------------------
    Component {
        id: idleView
        Item {
            objectName: "idleState"
            Column {
                anchors.centerIn: parent
                width: parent.width
                StormGlobe { size: 220; anchors.horizontalCenter: parent.horizontalCenter }
                Item { width: 1; height: 18 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t(view.theme.slogan)
                    font: Theme.weighted(Theme.veskTitle3, Font.Medium)
                    color: "white"
                }
                Item { width: 1; height: 8 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t("按「某应用的某具名缓存子目录」粒度扫描，保留登录态与配置")
                    font: Theme.veskCallout
                    color: Theme.textSecondary
                }
                Item { width: 1; height: 28 }
                PhaseButton {
                    objectName: "startScanButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: L10n.t("扫描 Mac")
                    loadingTitle: L10n.t("扫描中")
                    successTitle: L10n.t("已就绪")
                    systemImage: "magnifyingglass"
                    tint: "white"
                    labelOverride: Theme.inkOnLight
                    height: 46
                    action: function() { view.startScan() }
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                objectName: "trashPromise"
                text: controller.trashPromise
                font: Theme.veskFootnote
                color: Theme.textTertiary
            }
        }
    }

    // --- Scanning -----------------------------------------------------------
    Component {
        id: scanningView
        Item {
            objectName: "scanningState"
            Column {
                anchors.centerIn: parent
                width: parent.width
                StormGlobe {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 172
                    scale: 0.985
                    Component.onCompleted: view.breathing = true
                    SequentialAnimation on scale {
                        running: view.breathing
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.985; to: 1.035; duration: 2200; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.035; to: 0.985; duration: 2200; easing.type: Easing.InOutQuad }
                    }
                }
                Item { width: 1; height: 26 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t("扫描中")
                    font: Theme.weighted(Theme.veskTitle2, Font.DemiBold)
                    color: "white"
                }
                Item { width: 1; height: 10 }
                Text {
                    objectName: "scanBytes"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.sizeText(AppState.clean.scanBytes)
                    font.pixelSize: 46; font.bold: true
                    color: view.theme.accentText
                }
                Item { width: 1; height: 8 }
                Text {
                    objectName: "scanStatus"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: AppState.clean.scannedItemCount < 1
                          ? L10n.t("正在枚举缓存目录…")
                          : L10n.fill(L10n.t("已找到 %d 项 · 正在统计占用"), [AppState.clean.scannedItemCount])
                    font: Theme.veskFootnote
                    color: Theme.textTertiary
                }
                Item { width: 1; height: 26 }
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 560; height: 132
                    clip: true
                    Column {
                        spacing: 3
                        width: parent.width
                        Repeater {
                            model: AppState.clean.livePathHistory
                            delegate: Row {
                                required property string modelData
                                required property int index
                                readonly property real f: (5 - index) / 5
                                spacing: 8
                                width: 560
                                VeskIcon {
                                    name: "doc.text"; size: 11
                                    color: Theme.alpha(view.theme.accent, parent.f)
                                }
                                Text {
                                    // The newest path reads; the older ones
                                    // fade away as they pass (decoration).
                                    objectName: "scanTrail"
                                    width: 540
                                    text: parent.modelData
                                    font.family: "monospace"
                                    font.pixelSize: Theme.veskFootnote.pixelSize > 0 ? Theme.veskFootnote.pixelSize : 12
                                    elide: Text.ElideMiddle
                                    color: Theme.white(Theme.textSecondary.a * parent.f)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // --- Cleaning -----------------------------------------------------------
    Component {
        id: cleaningView
        Item {
            objectName: "cleaningState"
            Column {
                anchors.centerIn: parent
                width: parent.width
                ProgressRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160; height: 160
                    progress: AppState.clean.run.progress
                    lineWidth: 12
                    tint: view.theme.accent
                    track: Theme.white(0.1)
                    center: Component {
                        Column {
                            spacing: 2
                            Text {
                                objectName: "cleanPercent"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: controller.percentText(AppState.clean.run.progress)
                                font.pixelSize: 27; font.bold: true
                                color: "white"
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: AppState.clean.run.doneCount + "/" + AppState.clean.run.totalCount
                                font: Theme.veskFootnote
                                color: Theme.textSecondary
                            }
                            Text {
                                objectName: "cleanItemFiles"
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: AppState.clean.run.itemEntries > 1
                                text: controller.itemFilesText(AppState.clean.run.itemRemoved, AppState.clean.run.itemEntries)
                                font: Theme.veskCaption
                                color: Theme.white(0.46)
                            }
                        }
                    }
                }
                Item { width: 1; height: 26 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "cleaningTitle"
                    text: controller.cleaningTitle
                    font: Theme.weighted(Theme.veskTitle3, Font.DemiBold)
                    color: "white"
                }
                Item { width: 1; height: 6 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t("执行前经引擎复验，失败条目自动跳过")
                    font: Theme.veskCallout
                    color: Theme.textSecondary
                }
            }
        }
    }

    // --- Done ---------------------------------------------------------------
    Component {
        id: doneView
        Item {
            objectName: "doneState"
            Column {
                anchors.centerIn: parent
                width: parent.width
                StatusMorph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 84; height: 84
                    size: 76
                    trigger: true
                    outcome: controller.reportFailed >= 1 && controller.reportTrashed < 1 ? StatusMorph.Failure : StatusMorph.Success
                }
                Item { width: 1; height: 20 }
                Text {
                    objectName: "doneTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.reportFailed < 1 ? L10n.t("清理完成") : L10n.t("清理完成（部分未处理）")
                    font: Theme.weighted(Theme.veskTitle2, Font.Bold)
                    color: "white"
                }
                Item { width: 1; height: 10 }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 28
                    DoneStat { value: String(controller.reportTrashed); label: L10n.t("已处理") }
                    // Moving to the Trash gives the disk nothing back; only what
                    // was deleted for good is freed space.
                    DoneStat {
                        objectName: "doneMoved"
                        visible: controller.reportMovedAny || !controller.reportDeletedAny
                        value: controller.reportMovedText; label: L10n.t("已移入废纸篓")
                    }
                    DoneStat {
                        objectName: "doneFreed"
                        visible: controller.reportDeletedAny
                        value: controller.reportDeletedText; label: L10n.t("已永久删除")
                    }
                    DoneStat {
                        visible: controller.reportFailed >= 1
                        value: String(controller.reportFailed); label: L10n.t("未处理"); tint: Theme.veskCautionText
                    }
                }
                Item { width: 1; height: controller.authorizationCancelled ? 8 : 30 }
                Text {
                    visible: controller.authorizationCancelled
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t("系统级条目未删除：管理员授权已取消")
                    font: Theme.veskFootnote
                    color: Theme.veskCautionText
                }
                Item { visible: controller.authorizationCancelled; width: 1; height: 22 }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    Rectangle {
                        objectName: "detailsButton"
                        width: detailsLabel.implicitWidth + 36; height: detailsLabel.implicitHeight + 18
                        radius: height / 2
                        color: Theme.white(0.1)
                        border.width: 0.5; border.color: Theme.panelBorder
                        Text {
                            id: detailsLabel
                            anchors.centerIn: parent
                            text: L10n.t("查看详情")
                            font: Theme.weighted(Theme.veskCallout, Font.Medium)
                            color: "white"
                        }
                        Pressable { objectName: "detailsButton"; name: detailsLabel.text; radius: parent.radius; onActivated: view.showReport = true }
                    }
                    PhaseButton {
                        title: L10n.t("重新扫描")
                        successTitle: L10n.t("完成")
                        systemImage: "arrow.clockwise"
                        tint: "white"
                        labelOverride: Theme.inkOnLight
                        height: 34
                        action: function() { view.startScan() }
                    }
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                text: L10n.fill(L10n.t("本次清理已计入终身统计 · 累计释放 %@"),
                             [controller.sizeText(AppState.lifetimeCleanedBytes)])
                font: Theme.veskFootnote
                color: Theme.textTertiary
            }
        }
    }

    // --- The report sheet and the run's notice ------------------------------
    // Both come from another file, built once the page is on screen (or at
    // once when one is asked for before that): the control library they use
    // is then no part of the start.
    Loader {
        id: notices
        objectName: "cleanNotices"
        readonly property bool wanted: view.showReport || (controller.notice !== null && controller.notice !== undefined)
        asynchronous: true
        function build(warm) {
            if (!warm) asynchronous = false
            if (status === Loader.Null) setSource("CleanRunNotices.qml", { view: view, page: controller })
        }
        onWantedChanged: if (wanted) build(false)
        Component.onCompleted: if (wanted) build(false)
        Connections {
            target: view.Window.window
            enabled: notices.status === Loader.Null
            function onFrameSwapped() { notices.build(true) }
        }
    }
}
