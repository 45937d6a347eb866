// The clean page's results: the header (title, summary of the selection,
// the applications holding caches, rescan), the scrolling list of cards
// (stat row, permissions card, excluded chip, focus banner, AI-tools entry,
// the categories) and the action bar pinned under it.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: results
    objectName: "resultsState"
    required property CleanPage page
    signal startScan()
    readonly property var theme: Theme.tab("clean")
    readonly property var clean: AppState.clean
    // A short window gives the categories the height: the figures above
    // them draw tighter.
    readonly property bool compact: height < 640

    // --- Header -------------------------------------------------------------
    Item {
        id: header
        x: 32
        y: 4
        width: parent.width - 64
        height: headerText.implicitHeight + 20
        Column {
            id: headerText
            spacing: 4
            Text {
                text: L10n.t("准备开始清理")
                font: Theme.weighted(Theme.veskTitle2, Font.Bold)
                color: "white"
            }
            Text {
                objectName: "summaryLine"
                text: results.page.summaryLine
                font: Theme.veskFootnote
                color: Theme.textSecondary
            }
            Row {
                visible: results.page.hasHolders
                spacing: 6
                Text {
                    text: results.page.holderLine
                    font: Theme.veskFootnote
                    color: Theme.textTertiary
                }
                Text {
                    text: L10n.t("退出")
                    font: Theme.weighted(Theme.veskCaption, Font.Medium)
                    color: results.theme.accentText
                    Pressable { objectName: "quitHolders"; name: parent.text; onActivated: AppState.clean.quitCacheHolders() }
                }
            }
        }
        PhaseButton {
            objectName: "rescanButton"
            anchors.right: parent.right
            title: L10n.t("重新扫描")
            successTitle: L10n.t("完成")
            systemImage: "arrow.clockwise"
            tint: Theme.white(0.12)
            labelOverride: results.theme.accentText
            height: 40
            action: function() { results.startScan() }
        }
    }

    // --- The list -----------------------------------------------------------
    Flickable {
        id: list
        objectName: "resultsList"
        anchors.top: header.bottom
        anchors.bottom: actionBar.top
        width: parent.width
        contentHeight: cards.implicitHeight + 6 + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeskScrollBar {}

        Column {
            id: cards
            x: 32
            y: 6
            width: list.width - 64
            spacing: results.compact ? 10 : 16

            // Stat row; on a short window the header's summary and the action
            // bar say what it says, and the categories get its height.
            Rectangle {
                objectName: "statRow"
                visible: !results.compact
                width: parent.width
                height: statRow.implicitHeight
                radius: 20
                color: Theme.panel
                border.width: 0.5; border.color: Theme.panelBorder
                Row {
                    id: statRow
                    width: parent.width
                    readonly property real segmentWidth: (width - 1) / 3
                    StatSegment {
                        compact: results.compact
                        width: statRow.segmentWidth
                        symbol: "externaldrive.fill"; label: L10n.t("可清理总量")
                        value: results.page.sizeText(AppState.clean.selection.totalBytes)
                        sub: L10n.fill(L10n.t("覆盖 %d 个分类"), [AppState.clean.selection.activeCategoryCount])
                    }
                    Rectangle { width: 0.5; height: statRow.height - 24; y: 12; color: Theme.panelBorder }
                    StatSegment {
                        compact: results.compact
                        objectName: "selectedSegment"
                        width: statRow.segmentWidth
                        symbol: "checkmark.circle"; label: L10n.t("已选择")
                        value: results.page.sizeText(AppState.clean.selection.selectedBytes)
                        sub: L10n.fill(L10n.t("共 %d 项"), [AppState.clean.selection.selectedCount])
                    }
                    Rectangle { width: 0.5; height: statRow.height - 24; y: 12; color: Theme.panelBorder }
                    StatSegment {
                        compact: results.compact
                        width: statRow.segmentWidth
                        symbol: "app.badge"; label: L10n.t("主要占用")
                        value: results.page.topAppValue
                        sub: results.page.topAppSub
                    }
                }
            }

            // Permissions card
            Rectangle {
                objectName: "permissionsCard"
                visible: results.page.trashIssue || results.page.systemLocked
                width: parent.width
                height: visible ? permissions.implicitHeight + 28 : 0
                radius: 14
                color: Theme.alpha(Theme.veskCaution, 0.07)
                border.width: 0.5
                border.color: Theme.alpha(Theme.veskCaution, 0.22)
                Column {
                    id: permissions
                    x: 16; y: 14
                    width: parent.width - 32
                    spacing: 10
                    Item {
                        width: parent.width
                        height: Math.max(titleRow.implicitHeight, actions.implicitHeight)
                        Row {
                            id: titleRow
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter
                            VeskIcon { name: "lock.shield.fill"; size: 15; color: Theme.veskCaution }
                            Text { text: L10n.t("部分内容未读取"); font: Theme.veskHeadline; color: "white" }
                        }
                        Row {
                            id: actions
                            anchors.right: parent.right
                            spacing: 8
                            CleanCapsule {
                                objectName: "elevatedScanAction"
                                visible: results.page.systemLocked
                                title: L10n.t("以管理员身份扫描")
                                textColor: results.theme.accentText; bordered: false
                                fill: Theme.alpha(results.theme.accent, 0.14)
                                onClicked: AppState.clean.scanSystemElevated()
                            }
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 5
                        PermissionLine {
                            visible: results.page.trashIssue
                            icon: "trash"
                            text: L10n.t("系统未授予「完全磁盘访问权限」，读不到废纸篓内容")
                        }
                        PermissionLine {
                            visible: results.page.trashIssue && !results.page.fullDiskAccess
                            icon: "app.dashed"
                            text: L10n.fill(L10n.t("另有 %d 个 App 容器缓存未读取（微信、飞书、QQ 等）"), [AppState.clean.unreadableCount])
                        }
                        PermissionLine {
                            visible: results.page.systemLocked
                            icon: "terminal"
                            text: L10n.t("系统日志等目录只有管理员能读，用一次授权即可补齐")
                        }
                        PermissionLine {
                            objectName: "systemScanErrorLine"
                            visible: results.page.systemLocked && results.page.systemScanError !== null
                                     && results.page.systemScanError !== undefined
                            icon: "exclamationmark.triangle"
                            text: visible ? L10n.tMessage(results.page.systemScanError) : ""
                        }
                    }
                    Text {
                        visible: results.page.trashIssue
                        text: L10n.t("在 Finder 中查看废纸篓")
                        font: Theme.veskCaption
                        color: Theme.textSecondary
                        Pressable { objectName: "showTrash"; name: parent.text; onActivated: AppState.openTrashInFinder() }
                    }
                }
            }

            // Excluded-items chip
            Rectangle {
                objectName: "excludedChip"
                visible: AppState.clean.exclusions.excludedItemCount >= 1
                width: chipRow.implicitWidth + 16
                height: chipRow.implicitHeight + 6
                radius: height / 2
                color: Theme.white(0.06)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    VeskIcon { name: "eye.slash"; size: 10; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: L10n.fill(L10n.t("已排除 %d 项"), [AppState.clean.exclusions.excludedItemCount])
                        font.pixelSize: 11; font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
                Pressable { objectName: "excludedChipButton"; name: L10n.t("已排除"); radius: parent.radius; onActivated: AppState.showExclusions = true }
            }

            // Focus banner
            Rectangle {
                objectName: "focusBanner"
                visible: results.page.focusShown
                width: parent.width
                height: visible ? banner.implicitHeight + 16 : 0
                radius: 12
                color: results.theme.accentSoft
                border.width: 0.5
                border.color: Theme.alpha(results.theme.accent, 0.35)
                Row {
                    id: banner
                    x: 12; y: 8
                    width: parent.width - 24
                    spacing: 9
                    VeskIcon { name: "scope"; size: 12; color: results.theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: banner.width - 12 - 9 * 3 - expandFocus.width - 14 - 6
                        spacing: 1
                        Text {
                            text: results.page.focusTitle
                            font.pixelSize: 13; font.weight: Font.Medium
                            color: "white"
                        }
                        Text {
                            objectName: "focusDetail"
                            width: parent.width
                            text: results.page.focusDetail
                            font.pixelSize: 11
                            color: Theme.textTertiary
                            elide: Text.ElideMiddle
                        }
                    }
                    Text {
                        id: expandFocus
                        objectName: "expandFocus"
                        visible: results.page.focusItemCount >= 1
                        width: visible ? implicitWidth : 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.t("展开相关分类")
                        font.pixelSize: 12; font.weight: Font.Medium
                        color: results.theme.accentText
                        Pressable { name: parent.text; onActivated: results.page.expandFocus() }
                    }
                    VeskIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "xmark"; size: 10
                        color: Theme.textTertiary
                        VeskToolTip {
                            visible: clearPress.hovered || clearPress.activeFocus
                            text: clearPress.name
                        }
                        Pressable { id: clearPress; name: L10n.t("清除定位"); radius: 5; onActivated: results.page.clearFocus() }
                    }
                }
            }

            // AI-tools entry
            Rectangle {
                objectName: "aiToolsEntry"
                width: parent.width
                height: aiRow.implicitHeight + 28
                radius: 20
                color: Theme.panel
                border.width: 0.5; border.color: Theme.panelBorder
                Row {
                    id: aiRow
                    x: 14; y: 14
                    width: parent.width - 28
                    spacing: 10
                    Rectangle {
                        width: 36; height: 36; radius: 11
                        color: Theme.alpha(Theme.blueTint, 0.16)
                        VeskIcon { anchors.centerIn: parent; name: "sparkles.rectangle.stack"; size: 16; color: Theme.blueTint }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: aiRow.width - 36 - 20 - 20
                        spacing: 2
                        Text { text: L10n.t("AI 工具"); font.pixelSize: 14; font.weight: Font.DemiBold; color: "white" }
                        Text {
                            objectName: "aiToolsSubtitle"
                            text: AppState.aiTools.entrySubtitle
                            font.pixelSize: 12
                            color: Theme.textTertiary
                        }
                    }
                    VeskIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"; size: 11
                        color: Theme.textTertiary
                    }
                }
                Pressable { objectName: "aiToolsEntry"; name: L10n.t("AI 工具"); radius: parent.radius; onActivated: AppState.showAITools = true }
                // The subtitle names the measured tools once a load is done.
                Component.onCompleted: if (AppState.aiTools.reportCount === 0) AppState.aiTools.loadAITools()
            }

            // Category card
            Rectangle {
                id: categoryCard
                objectName: "categoryCard"
                width: parent.width
                height: categoryColumn.implicitHeight
                radius: 20
                color: Theme.panel
                Rectangle {
                    width: parent.width; height: 56; radius: 20
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.white(0.05) }
                        GradientStop { position: 1; color: "transparent" }
                    }
                }
                Column {
                    id: categoryColumn
                    width: parent.width
                    // Eight categories at most; their items are list views.
                    Repeater {
                        model: AppState.clean.categoryModel
                        delegate: Column {
                            id: entry
                            required property int index
                            required property var model
                            width: categoryColumn.width
                            CategoryRow {
                                width: entry.width
                                page: results.page
                                categoryId: entry.model.categoryId
                                title: entry.model.title
                                subtitle: entry.model.subtitle
                                tint: entry.model.tint
                                note: entry.model.note
                                displayOnly: entry.model.displayOnly
                                itemCount: entry.model.itemCount
                                bytes: entry.model.bytes
                                selectedBytes: entry.model.selectedBytes
                                selectedCount: entry.model.selectedCount
                                expanded: entry.model.expanded
                                selectionState: entry.model.selectionState
                            }
                            Rectangle {
                                visible: entry.index < AppState.clean.categoryModel.count - 1
                                x: 14; width: entry.width - 14; height: 0.5
                                color: Theme.panelBorder
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: "transparent"
                    border.width: 0.5; border.color: Theme.panelBorder
                }
            }
        }
    }

    // --- Action bar ---------------------------------------------------------
    Rectangle {
        id: actionBar
        objectName: "actionBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: barRow.implicitHeight + 28
        color: Theme.resultsBarGround
        Rectangle {
            width: parent.width; height: 1
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.white(0.1) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Item {
            id: barRow
            x: 32; y: 14
            width: parent.width - 64
            implicitHeight: Math.max(barText.implicitHeight, cleanButton.implicitHeight, 44)
            Column {
                id: barText
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "selectionTitle"
                    text: results.page.selectionTitle
                    font: Theme.weighted(Theme.veskBody, Font.DemiBold)
                    color: "white"
                }
                Row {
                    spacing: 8
                    Text {
                        text: results.page.sizeText(AppState.clean.selection.selectedBytes)
                        font: Theme.veskFootnote
                        color: Theme.textSecondary
                    }
                    Row {
                        objectName: "permanentWarning"
                        visible: results.page.permanentWarning !== ""
                        spacing: 4
                        VeskIcon { name: "lock.shield"; size: 11; color: Theme.veskCaution; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: results.page.permanentWarning
                            font: Theme.weighted(Theme.veskCaption, Font.Medium)
                            color: Theme.veskCautionText
                        }
                    }
                }
            }
            Row {
                anchors.right: cleanButton.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                CleanCapsule { objectName: "pickAll"; title: L10n.t("全选"); onClicked: results.page.pickAll(true) }
                CleanCapsule { objectName: "pickNone"; title: L10n.t("全不选"); onClicked: results.page.pickAll(false) }
                CleanCapsule { objectName: "pickRecommended"; title: L10n.t("推荐"); onClicked: results.page.pickRecommended() }
            }
            HoldToConfirmButton {
                id: cleanButton
                objectName: "cleanButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 252
                title: results.page.cleanButtonTitle
                doneTitle: results.page.doneTitle
                tint: "white"
                style: HoldToConfirmButton.SolidWhite
                holdDuration: 1.2
                enabled: AppState.clean.selection.selectedCount > 0 && !AppState.clean.run.isCleaning
                opacity: enabled ? 1 : 0.45
                onConfirm: AppState.clean.runClean()
            }
        }
    }
}
