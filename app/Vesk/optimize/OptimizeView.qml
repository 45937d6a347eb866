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

    // One task card; `model` is a row of the task model.
    component OptimizeTaskCard: Rectangle {
        id: card
        required property string title
        required property string detail
        required property string symbol
        required property color tint
        required property int action
        required property bool needsRoot
        required property bool runnable
        required property bool selected
        required property int runState
        required property string message
        readonly property bool manual: action === OptimizeTaskModel.Manual
        readonly property bool inert: !runnable
        readonly property bool finished: runState === OptimizeTaskModel.Success || runState === OptimizeTaskModel.Failure
        property bool hovering: hover.hovered

        objectName: "card:" + title
        radius: 20
        color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b,
                       Math.min(1, Theme.panel.a * (hovering ? 1.6 : 1)))
        border.width: 0.5
        border.color: selected ? Qt.rgba(tint.r, tint.g, tint.b, 0.45)
                     : hovering ? Qt.rgba(tint.r, tint.g, tint.b, 0.3) : Theme.panelBorder
        implicitHeight: row.implicitHeight + 36
        Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        Behavior on border.color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }

        HoverHandler { id: hover }
        // By keyboard the card is a check box of its own: Space or Return
        // picks it; its run button is the next stop.
        activeFocusOnTab: !inert
        Accessible.role: Accessible.CheckBox
        Accessible.name: L10n.t(title)
        Accessible.checkable: !inert
        Accessible.checked: selected
        Accessible.focusable: true
        Accessible.onToggleAction: if (!card.inert) page.tasks.toggle(card.title)
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat) return
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                if (!card.inert) page.tasks.toggle(card.title)
            }
        }
        FocusRing { radius: card.radius + 3 }
        TapHandler {
            objectName: "cardTap"
            enabled: !card.inert
            // The run button is the one part of the card that does not toggle.
            onTapped: (eventPoint) => {
                const p = runButton.mapFromItem(card, eventPoint.position)
                if (runButton.visible && runButton.contains(p)) return
                if (!card.inert) page.tasks.toggle(card.title)
            }
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 18
            spacing: 12

            VeskIcon {
                objectName: "checkbox"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 10
                name: card.selected ? "checkmark.circle.fill" : "circle"
                size: 18 / 0.75
                color: card.selected && !card.inert ? Theme.veskSage : Theme.textTertiary
                opacity: card.inert ? 0.35 : 1
            }
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 40; height: 40; radius: 12
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.15)
                VeskIcon {
                    anchors.centerIn: parent
                    name: card.symbol
                    size: 16 / 0.75
                    color: card.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 3
                Text {
                    id: titleText
                    Layout.fillWidth: true
                    text: L10n.t(card.title)
                    font: Theme.veskHeadline
                    color: "white"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    HoverHandler { id: titleHover }
                    VeskToolTip {
                        visible: titleHover.hovered && parent.truncated
                        text: parent.text
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: L10n.t(card.detail)
                    font: Theme.veskFootnote
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Item {
                    objectName: "badge"
                    property string shown: card.runState === OptimizeTaskModel.Success || card.runState === OptimizeTaskModel.Failure
                                           ? card.message
                                           : card.runState === OptimizeTaskModel.Running ? L10n.t("执行中") : tag.text
                    Layout.fillWidth: true
                    implicitHeight: Math.max(stateLabel.implicitHeight, tagBox.implicitHeight)
                    Row {
                        id: stateLabel
                        visible: card.runState !== OptimizeTaskModel.Idle
                        width: parent.width
                        spacing: 5
                        VeskIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: card.runState === OptimizeTaskModel.Success ? "checkmark.circle.fill"
                                : card.runState === OptimizeTaskModel.Failure ? "exclamationmark.triangle.fill" : "hourglass"
                            color: stateText.color
                            size: Theme.veskFootnote.pointSize / 0.75
                        }
                        Text {
                            id: stateText
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 24
                            text: card.runState === OptimizeTaskModel.Running ? L10n.t("执行中") : card.message
                            font: Theme.veskFootnote
                            color: card.runState === OptimizeTaskModel.Success ? Theme.veskSafeText : Theme.veskCautionText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Rectangle {
                        id: tagBox
                        visible: card.runState === OptimizeTaskModel.Idle
                        readonly property color ink: card.manual || card.inert ? Theme.textTertiary
                                                    : card.needsRoot ? Theme.veskCaution : Theme.veskSage
                        implicitWidth: tag.implicitWidth + 14
                        implicitHeight: tag.implicitHeight + 4
                        width: Math.min(implicitWidth, parent.width); height: implicitHeight
                        HoverHandler { id: tagHover }
                        VeskToolTip {
                            visible: tagHover.hovered && tag.truncated
                            text: tag.text
                        }
                        radius: height / 2
                        color: card.manual || card.inert ? Qt.rgba(1, 1, 1, 0.06)
                                                         : Qt.rgba(ink.r, ink.g, ink.b, 0.14)
                        Text {
                            id: tag
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, tagBox.width - 14)
                            elide: Text.ElideRight
                            text: card.manual ? L10n.t("仅引导")
                                : !card.runnable ? L10n.t("本系统不提供此项维护")
                                : card.needsRoot ? L10n.t("需授权") : L10n.t("可直接执行")
                            font: Theme.weighted(Theme.veskCaption, Font.Medium)
                            color: card.manual || card.inert ? Theme.textTertiary
                                 : card.needsRoot ? Theme.veskCautionText : Theme.veskSageText
                        }
                    }
                }
            }
            AbstractButton {
                FocusRing { radius: Math.min(parent.height / 2, 8) }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                id: runButton
                objectName: "runButton"
                visible: card.runnable
                Layout.alignment: Qt.AlignTop
                implicitWidth: 24; implicitHeight: 24
                enabled: card.runState !== OptimizeTaskModel.Running
                readonly property string glyph: card.finished ? "arrow.clockwise" : "play.fill"
                VeskToolTip {
                    visible: parent.hovered
                    text: L10n.t("执行此任务")
                }
                Accessible.name: L10n.t("执行此任务")
                background: Rectangle {
                    radius: 12
                    color: Qt.rgba(1, 1, 1, card.hovering ? 0.12 : 0.06)
                }
                contentItem: Item {
                    VeskIcon {
                        anchors.centerIn: parent
                        name: runButton.glyph
                        size: Theme.veskFootnote.pointSize / 0.75
                        color: card.runState === OptimizeTaskModel.Running ? Theme.veskCaution : Theme.textSecondary
                    }
                }
                onClicked: page.tasks.runTask(card.title)
            }
        }
    }

    component Figure: ColumnLayout {
        id: figure
        property string icon
        property color tint
        property int value
        property string label
        // Four equal columns across the card, whatever the labels' widths.
        Layout.fillWidth: false
        Layout.preferredWidth: parent ? (parent.width - 3 * (0.5 + 2 * parent.spacing)) / 4 : 0
        spacing: 4
        VeskIcon {
            Layout.alignment: Qt.AlignHCenter
            name: figure.icon
            color: figure.tint
            size: Theme.veskFootnote.pointSize / 0.75
        }
        Text {
            objectName: "value"
            Layout.alignment: Qt.AlignHCenter
            text: figure.value
            font.pixelSize: 21 / 0.75
            font.weight: Font.DemiBold
            color: "white"
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: figure.Layout.preferredWidth
            text: L10n.t(figure.label)
            font: Theme.veskCaption
            color: Theme.textTertiary
            elide: Text.ElideRight
        }
    }

    component Divider: Rectangle {
        Layout.preferredWidth: 0.5
        Layout.preferredHeight: 36
        width: 0.5; height: 36
        color: Theme.panelBorder
    }

    component QuickPick: AbstractButton {
        id: pick
        FocusRing { radius: pick.height / 2 + 3 }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Accessible.name: L10n.t(pick.label)
        property string label
        implicitWidth: pickText.implicitWidth + 24
        implicitHeight: pickText.implicitHeight + 12
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 0.5
            border.color: Theme.panelBorder
        }
        contentItem: Text {
            id: pickText
            text: L10n.t(pick.label)
            font: Theme.weighted(Theme.veskFootnote, Font.Medium)
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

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

                // Summary card
                Rectangle {
                    objectName: "summary"
                    Layout.fillWidth: true
                    implicitHeight: figures.implicitHeight + 36
                    radius: 20
                    color: Theme.panel
                    border.width: 0.5
                    border.color: Theme.panelBorder
                    RowLayout {
                        id: figures
                        anchors.fill: parent
                        anchors.margins: 18
                        Figure { objectName: "figureTasks"; icon: "checklist"; tint: page.accent; value: page.tasks.taskCount; label: "维护任务" }
                        Divider {}
                        Figure { objectName: "figureRunnable"; icon: "hammer"; tint: Theme.veskSage; value: page.tasks.runnableCount; label: "可自动执行" }
                        Divider {}
                        Figure { objectName: "figureRoot"; icon: "lock.fill"; tint: Theme.veskCaution; value: page.tasks.rootCount; label: "需要管理员权限" }
                        Divider {}
                        Figure { objectName: "figureDone"; icon: "checkmark.seal"; tint: Theme.textSecondary; value: page.tasks.successCount; label: "本次已完成" }
                    }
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
            color: Qt.rgba(0.08, 0.08, 0.1, 0.72)
            Rectangle { width: parent.width; height: 0.5; color: Qt.rgba(0, 0, 0, 0.18) }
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
                    QuickPick { objectName: "pickAll"; label: "全选"; onClicked: page.tasks.quickPick("all") }
                    QuickPick { objectName: "pickNoAuth"; label: "仅无需授权"; onClicked: page.tasks.quickPick("noAuth") }
                    QuickPick { objectName: "pickClear"; label: "清空"; onClicked: page.tasks.quickPick("clear") }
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
