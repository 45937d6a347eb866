// One category of the clean results: a header (three-state box, icon, title
// with the selection count, subtitle, sizes, chevron) and, while expanded,
// the select buttons, a row for each of the first 50 items and a line for
// the rest, and the note. It owns no selection and no expansion: every wish
// goes to the page controller. The box state and the totals come from the
// category model, computed there once per change.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: row
    required property CleanPage page
    required property string categoryId
    required property string title
    required property string subtitle
    required property color tint
    required property var note
    required property bool displayOnly
    required property var itemCount
    required property var bytes
    required property var selectedBytes
    required property var selectedCount
    required property bool expanded
    required property int selectionState
    property bool embedded: true
    property bool expandedFlash: false

    readonly property bool hasItems: itemCount > 0
    readonly property bool hasNote: note !== null && note !== undefined && note !== ""
    readonly property bool boxShown: hasItems && !displayOnly

    objectName: "category_" + categoryId
    implicitHeight: header.height + (expanded ? detail.height : 0)
    height: implicitHeight
    clip: true

    onExpandedChanged: {
        if (!expanded) return
        expandedFlash = true
        flashOff.restart()
    }
    Timer { id: flashOff; interval: 16; onTriggered: row.expandedFlash = false }

    Rectangle {
        anchors.fill: parent
        visible: !row.embedded
        radius: 14
        color: hover.hovered ? Theme.alpha(Theme.panel, Math.min(1, Theme.panel.a * 1.6)) : Theme.panel
        border.width: 0.5
        border.color: hover.hovered ? Theme.white(0.16) : Theme.panelBorder
    }
    Rectangle {
        anchors.fill: parent
        visible: row.embedded
        color: hover.hovered ? Theme.white(0.045) : "transparent"
    }
    Rectangle {
        anchors.fill: parent
        color: row.tint
        opacity: row.expandedFlash ? 0.1 : 0
        Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.OutQuad } }
    }
    HoverHandler { id: hover }

    Item {
        id: header
        objectName: "categoryHeader"
        width: row.width
        height: Math.max(64, headerRow.implicitHeight + 24)
        Pressable {
            objectName: "categoryToggle"
            name: L10n.t(row.title)
            radius: 12
            role: Accessible.Button
            Accessible.description: row.expanded ? L10n.t("收起") : L10n.t("展开")
            onActivated: row.page.toggleExpand(row.categoryId)
        }

        Row {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12

            Rectangle {
                id: box
                objectName: "selectionBox"
                visible: row.boxShown
                anchors.verticalCenter: parent.verticalCenter
                width: 20; height: 20; radius: 5
                readonly property int state_: row.selectionState
                color: state_ === CleanState.None ? "transparent" : row.tint
                border.width: 1.2
                border.color: state_ === CleanState.None ? Theme.white(0.28) : row.tint
                scale: state_ === CleanState.None ? 0.94 : 1
                Behavior on scale { SpringAnimation { spring: 6; damping: 0.5 } }
                Rectangle {
                    visible: box.state_ === CleanState.Partial
                    anchors.centerIn: parent
                    width: 8; height: 2; radius: 1
                    color: Theme.tab("clean").gradientTop
                }
                VeskIcon {
                    visible: box.state_ === CleanState.All
                    anchors.centerIn: parent
                    name: "checkmark"; size: 10
                    color: Theme.tab("clean").gradientTop
                }
                VeskToolTip {
                    visible: boxPress.hovered
                    text: boxPress.name
                }
                // Takes the tap before the header, so it never also expands.
                Pressable {
                    id: boxPress
                    objectName: "categoryBox"
                    name: box.state_ === CleanState.All ? L10n.t("取消选择") : L10n.t("全选")
                    radius: 5
                    role: Accessible.CheckBox
                    checked: box.state_ === CleanState.All
                    tap.gesturePolicy: TapHandler.ReleaseWithinBounds
                    tap.grabPermissions: PointerHandler.CanTakeOverFromAnything
                    onActivated: row.page.selectCategory(row.categoryId, box.state_ !== CleanState.All)
                }
            }
            Rectangle {
                width: 40; height: 40; radius: 13
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.alpha(row.tint, 0.15)
                VeskIcon {
                    anchors.centerIn: parent
                    name: row.page.categoryIcon(row.categoryId)
                    size: 16
                    color: row.tint
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: headerRow.width - (row.boxShown ? 32 : 0) - 52 - figures.width - 12 - 34 - 12
                spacing: 3
                Row {
                    spacing: 7
                    Text {
                        text: L10n.t(row.title)
                        font.pixelSize: 16; font.weight: Font.DemiBold
                        color: "white"
                    }
                    Rectangle {
                        visible: row.displayOnly
                        anchors.verticalCenter: parent.verticalCenter
                        width: badge.implicitWidth + 12; height: badge.implicitHeight + 4
                        radius: height / 2
                        color: Theme.white(0.1)
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: L10n.t("仅展示")
                            font: Theme.weighted(Theme.veskCaption, Font.Medium)
                            color: Theme.textSecondary
                        }
                    }
                    Text {
                        objectName: "countText"
                        visible: !row.displayOnly && row.hasItems
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.fill(L10n.t("已选 %d/%d"), [row.selectedCount, row.itemCount])
                        font.pixelSize: 12
                        color: Theme.textTertiary
                    }
                }
                Text {
                    width: parent.width
                    text: L10n.t(row.subtitle)
                    font.pixelSize: 13
                    color: Theme.textTertiary
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
            }
            Column {
                id: figures
                objectName: "figures"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                readonly property bool anyBytes: row.bytes > 0
                Text {
                    visible: row.displayOnly
                    anchors.right: parent.right
                    text: row.page.sizeText(row.bytes)
                    font.pixelSize: 16; font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Text {
                    visible: row.displayOnly
                    anchors.right: parent.right
                    text: L10n.t("占用")
                    font: Theme.veskCaption
                    color: Theme.textTertiary
                }
                Row {
                    visible: !row.displayOnly && figures.anyBytes
                    spacing: 6
                    Text {
                        objectName: "selectedSize"
                        text: row.page.sizeText(row.selectedBytes)
                        font.pixelSize: 16; font.weight: Font.DemiBold
                        color: "white"
                    }
                    Text { text: "/"; font.pixelSize: 15; color: Theme.textTertiary }
                    Text {
                        objectName: "totalSize"
                        text: row.page.sizeText(row.bytes)
                        font.pixelSize: 15
                        color: Theme.textSecondary
                    }
                }
                Text {
                    visible: !row.displayOnly && row.hasItems && !figures.anyBytes
                    anchors.right: parent.right
                    text: L10n.t("权限未读取")
                    font.pixelSize: 14; font.weight: Font.Medium
                    color: Theme.veskCautionText
                }
                Text {
                    visible: !row.displayOnly && row.hasItems && !figures.anyBytes
                    anchors.right: parent.right
                    text: L10n.fill(L10n.t("%d 项待授权"), [row.itemCount])
                    font.pixelSize: 12
                    color: Theme.textTertiary
                }
                Text {
                    visible: !row.displayOnly && !row.hasItems
                    anchors.right: parent.right
                    text: row.hasNote ? row.note : L10n.t("暂无内容")
                    font: Theme.veskFootnote
                    color: Theme.textTertiary
                    width: Math.min(implicitWidth, 260)
                    elide: Text.ElideRight
                }
            }
            VeskIcon {
                width: 22
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"; size: 13
                color: Theme.textTertiary
                rotation: row.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            }
        }
    }

    Column {
        id: detail
        objectName: "categoryDetail"
        y: header.height
        width: row.width
        visible: row.expanded
        opacity: row.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        bottomPadding: 8

        Row {
            visible: row.hasItems
            anchors.right: parent.right
            anchors.rightMargin: 14
            topPadding: 8
            spacing: 8
            Repeater {
                model: [{ title: "全选", on: true, name: "selectAllButton" },
                        { title: "不全选", on: false, name: "selectNoneButton" }]
                delegate: Rectangle {
                    required property var modelData
                    objectName: modelData.name
                    width: label.implicitWidth + 20; height: label.implicitHeight + 8
                    radius: height / 2
                    color: Theme.white(0.08)
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: L10n.t(parent.modelData.title)
                        font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                        color: Theme.textSecondary
                    }
                    Pressable { name: label.text; radius: parent.radius; onActivated: row.page.selectCategory(row.categoryId, parent.modelData.on) }
                }
            }
        }
        // Only the expanded row shows items; the list never holds more than
        // the first 50, so it is laid out whole inside the page's list. The
        // rows arrive over a few frames: the list takes its final height at
        // once, so nothing below it moves while they do.
        ListView {
            id: items
            objectName: "itemList"
            readonly property int rowCount: Math.min(row.itemCount, 50)
            readonly property int rowHeight: 58
            visible: row.hasItems && row.expanded
            x: 10
            width: row.width - 20
            topMargin: 8
            bottomMargin: 8
            height: visible ? rowCount * rowHeight + Math.max(0, rowCount - 1) * spacing + 16 : 0
            interactive: false
            spacing: 4
            model: row.expanded && row.page.shownItems.categoryId === row.categoryId ? row.page.shownItems : null
            delegate: TaskRow {
                // The item's own row: a tick reaches that item by its raw
                // name, which text cannot always tell apart.
                required property int index
                width: items.width
                height: items.rowHeight
                page: row.page
                onToggle: row.page.state.selection.toggleRow(row.categoryId, index, path)
                onNeverClean: function(kind, value) { row.page.neverClean(kind, value) }
            }
        }
        Text {
            objectName: "overflowLine"
            visible: row.expanded && row.itemCount > 50
            leftPadding: 14
            bottomPadding: 4
            text: L10n.fill(L10n.t("…另有 %d 项，清理时一并处理"), [row.itemCount - 50])
            font: Theme.veskCaption
            color: Theme.textTertiary
        }
        Row {
            visible: row.hasNote
            leftPadding: 14
            topPadding: 8
            spacing: 6
            VeskIcon { name: "info.circle"; size: 11; color: Theme.textTertiary }
            Text {
                width: row.width - 60
                text: row.hasNote ? row.note : ""
                font: Theme.veskCaption
                wrapMode: Text.Wrap
                color: Theme.textTertiary
            }
        }
    }
}
