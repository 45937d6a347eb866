// The optimize tab: a summary of the maintenance catalogue, every task as a
// card under its group, quick picks and a hold-to-confirm button that runs
// the selection. Everything shown lives in AppState.optimize; the page keeps
// only a hover flag per card.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: page
    objectName: "optimizeView"
    readonly property var tasks: AppState.optimize
    readonly property var theme: Theme.tab("optimize")
    readonly property color accent: theme.accent

    Component.onCompleted: tasks.buildTasks()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32; Layout.rightMargin: 32
            Layout.topMargin: 4; Layout.bottomMargin: 12
            ColumnLayout {
                spacing: 3
                Text {
                    text: L10n.t("系统优化")
                    font: Theme.weighted(Theme.veskTitle2, Font.Bold)
                    color: "white"
                }
                Text {
                    text: L10n.t(page.theme.slogan)
                    font: Theme.veskFootnote
                    color: Theme.textTertiary
                }
            }
            Item { Layout.fillWidth: true }
            PlanetView { kind: "moon"; diameter: 40; animated: false }
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 24
            ScrollBar.vertical: VeskScrollBar {}

            ColumnLayout {
                id: column
                x: 32; y: 4
                width: scroller.width - 64
                spacing: 20

                OptimizeSummaryCard {
                    objectName: "summary"
                    Layout.fillWidth: true
                }

                Repeater {
                    model: page.tasks.groups
                    delegate: ColumnLayout {
                        id: section
                        required property string modelData
                        readonly property int count: page.tasks.taskCount, page.tasks.tasksInGroup(modelData)
                        objectName: "section:" + modelData
                        Layout.fillWidth: true
                        spacing: 14
                        SectionLabel {
                            Layout.fillWidth: true
                            title: L10n.t(section.modelData)
                            accessory: L10n.fill(L10n.t("%d 个任务"), [section.count])
                        }
                        Flow {
                            id: grid
                            Layout.fillWidth: true
                            spacing: 16
                            // As many columns as fit at 340 px, the same in every
                            // section: a card is as wide as any other card, whether
                            // its section holds one or eight.
                            readonly property int columns: Math.max(1, Math.floor((width + 16) / (340 + 16)))
                            readonly property real cardWidth: (width - 16 * (columns - 1)) / columns
                            // The cards of one row share the tallest one's height.
                            function rowHeightFor(card) {
                                const heights = []
                                let mine = -1
                                for (let i = 0; i < cards.count; ++i) {
                                    const c = cards.itemAt(i)
                                    if (!c || !c.visible) continue
                                    if (c === card) mine = heights.length
                                    heights.push(c.implicitHeight)
                                }
                                if (mine < 0) return card.implicitHeight
                                const first = Math.floor(mine / columns) * columns
                                let tallest = 0
                                for (let j = first; j < Math.min(heights.length, first + columns); ++j)
                                    tallest = Math.max(tallest, heights[j])
                                return tallest
                            }
                            Repeater {
                                id: cards
                                model: page.tasks.taskModel
                                delegate: OptimizeTaskCard {
                                    id: taskCard
                                    required property string group
                                    visible: group === section.modelData
                                    width: grid.cardWidth
                                    height: grid.rowHeightFor(taskCard)
                                }
                            }
                        }
                    }
                }
            }
        }

        // Action bar
        Rectangle {
            objectName: "actionBar"
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 28
            color: Theme.barGround
            Rectangle { width: parent.width; height: 0.5; color: Theme.black(0.18) }
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 32; anchors.rightMargin: 32
                anchors.topMargin: 14; anchors.bottomMargin: 14
                spacing: 14
                // The left lines give way to the buttons: long texts elide
                // and show whole in a tool tip.
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 80
                    Text {
                        objectName: "selectedLine"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: L10n.fill(L10n.t("已选 %d 个任务"), [page.tasks.selectedCount])
                        font: Theme.weighted(Theme.veskCallout, Font.Medium)
                        color: "white"
                    }
                    Text {
                        objectName: "progressLine"
                        text: page.tasks.isOptimizing
                              ? L10n.fill(L10n.t("%@（%d/%d）"), [L10n.t(page.tasks.runningTitle), page.tasks.optimizeDoneCount, page.tasks.optimizeTotalCount])
                              : L10n.t("删除类动作走废纸篓；系统命令会逐条请求授权")
                        font: Theme.veskFootnote
                        color: page.tasks.isOptimizing ? page.accent : Theme.textTertiary
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        HoverHandler { id: progressHover }
                        VeskToolTip {
                            visible: progressHover.hovered && parent.truncated
                            text: parent.text
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    OptimizeQuickPick { objectName: "pickAll"; label: L10n.t("全选"); onClicked: page.tasks.quickPick("all") }
                    OptimizeQuickPick { objectName: "pickNoAuth"; label: L10n.t("仅无需授权"); onClicked: page.tasks.quickPick("noAuth") }
                    OptimizeQuickPick { objectName: "pickClear"; label: L10n.t("清空"); onClicked: page.tasks.quickPick("clear") }
                }
                HoldToConfirmButton {
                    objectName: "holdButton"
                    title: L10n.fill(L10n.t("执行 %d 个任务"), [page.tasks.selectedCount])
                    doneTitle: L10n.t("已执行")
                    tint: Theme.veskSage
                    style: HoldToConfirmButton.Tinted
                    holdDuration: 1.2
                    enabled: page.tasks.selectedCount > 0 && !page.tasks.isOptimizing
                    opacity: enabled ? 1 : 0.45
                    onConfirm: page.tasks.runSelected()
                }
            }
        }
    }
}
