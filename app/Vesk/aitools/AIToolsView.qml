// The AI tools' data: caches, old conversations, models, leftovers and
// databases, each band acting tool by tool. Every row and text comes from
// the sheet's controller; the view only lays them out and hands presses on.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: sheet
    objectName: "aiToolsSheet"
    implicitWidth: 620
    implicitHeight: 640
    readonly property var theme: Theme.tab("clean")
    readonly property alias controller: controller

    AIToolsSheet {
        id: controller
        objectName: "aiToolsController"
        state: AppState.aiTools
    }
    Component.onCompleted: controller.load()

    // An action: plain text in the accent colour that does one thing.
    component Action: Text {
        id: action
        signal pressed()
        font.pixelSize: 12; font.weight: Font.Medium
        color: enabled ? sheet.theme.accentText : Theme.textTertiary
        Pressable { enabled: action.enabled; name: action.text; radius: 4; onActivated: action.pressed() }
    }
    component Figure: Text {
        font.pixelSize: 12; font.family: "monospace"
        color: Theme.textSecondary
    }
    component ToolName: Text {
        font.pixelSize: 13
        color: "white"
        elide: Text.ElideRight
    }
    component Message: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.veskSageText
    }
    component Note: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.textTertiary
    }
    component Band: Rectangle {
        id: band
        property string title
        property string note
        default property alias content: body.data
        width: parent ? parent.width : 0
        height: bandColumn.implicitHeight + 26
        radius: 12
        color: Theme.panel
        border.width: 0.5; border.color: Theme.panelBorder
        Column {
            id: bandColumn
            x: 13; y: 13
            width: band.width - 26
            spacing: 8
            Text { text: band.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: "white" }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: band.note; font.pixelSize: 12; color: Theme.textTertiary
            }
            Column {
                id: body
                width: parent.width
                topPadding: 2
                spacing: 7
            }
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        // header
        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, close.height)
            Column {
                id: titles
                width: parent.width - close.width - 8
                spacing: 3
                Text { text: L10n.t("AI 工具清理与维护"); font.pixelSize: 19; font.bold: true; color: "white" }
                Text {
                    objectName: "subtitle"
                    text: controller.subtitle
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            SheetCloseButton { id: close; anchors.right: parent.right }
        }

        ScrollView {
            id: scroll
            width: parent.width
            height: parent.height - titles.parent.height - footer.height - 2 * parent.spacing
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical: VeskScrollBar {
                parent: scroll
                x: scroll.width - width
                y: scroll.topPadding
                height: scroll.availableHeight
            }

            Column {
                width: scroll.availableWidth - 12
                spacing: 12

                Band {
                    objectName: "safeBand"
                    title: L10n.t("缓存与旧版本")
                    note: L10n.t("缓存可重新生成，旧版本已不再使用")
                    Text {
                        objectName: "emptyLine"
                        visible: controller.empty
                        text: L10n.t("没有检测到 AI 工具数据")
                        font.pixelSize: 12
                        color: Theme.textTertiary
                    }
                    Repeater {
                        model: controller.cacheRows
                        delegate: Row {
                            required property var modelData
                            objectName: "cacheRow_" + modelData.toolId
                            width: parent ? parent.width : 0
                            spacing: 10
                            VeskIcon { name: "shippingbox"; size: 12; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                            ToolName { text: modelData.name; width: parent.width - 22 - cacheSize.width - cacheClean.width - 30 }
                            Figure { id: cacheSize; text: modelData.size }
                            Action {
                                id: cacheClean
                                objectName: "cleanCache"
                                text: L10n.t("清理")
                                onPressed: controller.cleanCaches(modelData.toolId)
                            }
                        }
                    }
                    Item {
                        visible: controller.allCachesShown
                        width: parent.width
                        height: visible ? allCaches.implicitHeight : 0
                        Action {
                            id: allCaches
                            objectName: "cleanAllCaches"
                            anchors.right: parent.right
                            text: L10n.t("全部清理")
                            font.weight: Font.DemiBold
                            onPressed: controller.cleanAllCaches()
                        }
                    }
                }

                Band {
                    objectName: "reviewBand"
                    title: L10n.t("对话与 worktree")
                    note: L10n.t("对话、归档副本和 worktree 逐项确认后再清理")
                    Repeater {
                        model: controller.sessionRows
                        delegate: Column {
                            id: sessionRow
                            required property var modelData
                            objectName: "sessionRow_" + modelData.toolId
                            width: parent ? parent.width : 0
                            spacing: 4
                            Row {
                                width: parent.width
                                spacing: 8
                                VeskIcon { name: "bubble.left.and.bubble.right"; size: 12; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                                ToolName {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: sessionRow.modelData.name
                                    width: parent.width - 20 - sessionFigure.width - picker.width - sessionClean.width - 40
                                }
                                Figure { id: sessionFigure; anchors.verticalCenter: parent.verticalCenter; text: sessionRow.modelData.figure }
                                VeskComboBox {
                                    id: picker
                                    objectName: "retentionPicker"
                                    width: 96
                                    height: 24
                                    font.pixelSize: 11
                                    // The picker's own choices: days, and how the picker names them.
                                    model: [{ value: 0, label: L10n.t("暂不清理") }, { value: 30, label: L10n.t("30 天前") },
                                            { value: 90, label: L10n.t("90 天前") }]
                                    textRole: "label"
                                    valueRole: "value"
                                    currentIndex: sessionRow.modelData.retentionIndex
                                    onActivated: controller.setRetention(sessionRow.modelData.toolId, currentValue)
                                }
                                Action {
                                    id: sessionClean
                                    objectName: "cleanSessions"
                                    visible: sessionRow.modelData.canClean
                                    width: visible ? implicitWidth : 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.t("清理")
                                    onPressed: controller.cleanSessions(sessionRow.modelData.toolId)
                                }
                            }
                            // The stale conversations, each ticked, awaiting the second press.
                            Repeater {
                                model: controller.reviewToolId === sessionRow.modelData.toolId ? controller.reviewRows : []
                                delegate: Row {
                                    id: reviewRow
                                    required property var modelData
                                    required property int index
                                    objectName: "reviewRow"
                                    x: 20
                                    width: sessionRow.width - 20
                                    spacing: 8
                                    VeskIcon {
                                        objectName: "tick"
                                        name: reviewRow.modelData.ticked ? "checkmark.circle.fill" : "circle"
                                        size: 12
                                        color: reviewRow.modelData.ticked ? Theme.veskSage : Theme.textTertiary
                                        Pressable {
                                            objectName: "tickButton"
                                            name: reviewRow.modelData.path
                                            role: Accessible.CheckBox
                                            checked: reviewRow.modelData.ticked
                                            radius: 6
                                            onActivated: controller.setTicked(reviewRow.index, !reviewRow.modelData.ticked)
                                        }
                                    }
                                    Text {
                                        width: parent.width - 20 - reviewDate.width - reviewSize.width - 24
                                        text: reviewRow.modelData.path
                                        elide: Text.ElideMiddle
                                        font.pixelSize: 11
                                        color: Theme.textSecondary
                                    }
                                    Text { id: reviewDate; text: reviewRow.modelData.date; font.pixelSize: 11; color: Theme.textTertiary }
                                    Figure { id: reviewSize; text: reviewRow.modelData.size; font.pixelSize: 11 }
                                }
                            }
                        }
                    }
                    Note { text: L10n.t("列出超过所选天数未更新的对话，勾选后才会清理；其余默认保留。") }
                    Message {
                        objectName: "sessionMessage"
                        visible: text !== ""
                        text: controller.sessionMessage
                    }
                }

                Band {
                    objectName: "toolsBand"
                    title: L10n.t("闲置工具与维护")
                    note: L10n.t("卸载闲置工具、清理残留或压缩数据库")
                    Repeater {
                        model: controller.idleRows
                        delegate: Row {
                            required property var modelData
                            objectName: (modelData.kind === AIToolsSheet.Model ? "model" : "leftover") + "Row_" + modelData.toolId
                            width: parent ? parent.width : 0
                            spacing: 8
                            VeskIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: modelData.kind === AIToolsSheet.Model ? "brain" : "exclamationmark.triangle"
                                size: 12
                                color: modelData.kind === AIToolsSheet.Model ? Theme.textTertiary : Theme.veskCaution
                            }
                            Text {
                                objectName: "idleText"
                                width: modelData.kind === AIToolsSheet.Model ? parent.width - 20 - idleSize.width - 16 : implicitWidth
                                text: modelData.text
                                font.pixelSize: modelData.kind === AIToolsSheet.Model ? 13 : 13
                                color: modelData.kind === AIToolsSheet.Model ? "white" : Theme.textSecondary
                                elide: Text.ElideRight
                            }
                            Figure { id: idleSize; visible: modelData.kind === AIToolsSheet.Model; text: modelData.size }
                        }
                    }
                    Repeater {
                        model: controller.compactRows
                        delegate: Row {
                            id: compactRow
                            required property var modelData
                            objectName: "compactRow_" + modelData.toolId
                            width: parent ? parent.width : 0
                            spacing: 8
                            VeskIcon { anchors.verticalCenter: parent.verticalCenter; name: "cylinder.split.1x2"; size: 12; color: Theme.textTertiary }
                            Column {
                                width: parent.width - 20 - compactAction.width - 16
                                spacing: 1
                                Text { text: compactRow.modelData.title; font.pixelSize: 13; color: "white" }
                                Text {
                                    objectName: "compactDetail"
                                    text: compactRow.modelData.detail
                                    font.pixelSize: 11
                                    color: compactRow.modelData.running ? Theme.veskCautionText : Theme.textTertiary
                                }
                            }
                            Action {
                                id: compactAction
                                objectName: "compact"
                                anchors.verticalCenter: parent.verticalCenter
                                enabled: !compactRow.modelData.running
                                text: L10n.t("压缩")
                                onPressed: controller.compact(compactRow.modelData.toolId)
                            }
                        }
                    }
                    Message {
                        objectName: "compactMessage"
                        visible: text !== ""
                        text: controller.compactMessage
                    }
                    Note { text: L10n.t("压缩只释放数据库空闲页，不删除任何会话；运行中的 App 需要先退出。") }
                }
            }
        }

        // footer
        Item {
            id: footer
            width: parent.width
            height: rescan.implicitHeight
            Text {
                objectName: "footerCount"
                anchors.verticalCenter: parent.verticalCenter
                text: controller.footer
                font.pixelSize: 11
                color: Theme.textTertiary
            }
            Text {
                id: rescan
                objectName: "rescan"
                anchors.right: parent.right
                text: L10n.t("重新扫描")
                font.pixelSize: 12
                color: Theme.textSecondary
                Pressable { name: parent.text; radius: 4; onActivated: controller.load() }
            }
        }
    }
}
