// One found item of an expanded category: whether it is in the selection,
// its name and place, a mark for items that need a second look, its size.
// A click asks to flip the selection (not while the item is in use); the
// context menu offers the never-clean rules and showing the item.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: row
    required property CleanPage page
    required property string path
    required property var bytes
    required property string kind
    required property int risk
    required property string note
    required property bool selected
    required property bool locked
    property bool canNeverClean: true
    // Made on the first right click: a menu for each of fifty rows costs
    // more to create than the rows themselves when a category opens.
    property Menu contextMenu: null
    signal toggle()
    signal neverClean(string kind, string value)

    readonly property string displayName: row.page.displayName(kind, note, path)
    readonly property string sizeText: row.page.sizeText(bytes)
    readonly property bool hovering: hover.hovered

    objectName: "taskRow"
    implicitHeight: 58
    implicitWidth: 400

    Accessible.role: Accessible.CheckBox
    Accessible.name: [displayName, sizeText,
                      locked ? L10n.t("使用中") : (risk === Risk.Safe ? L10n.t("安全") : risk === Risk.Caution ? L10n.t("需确认") : L10n.t("已阻止"))].join(L10n.t("，"))
    Accessible.description: locked ? L10n.t("使用中") : (selected ? L10n.t("包含清理") : L10n.t("已保留"))
    Accessible.onPressAction: if (!locked) row.toggle()
    Accessible.checkable: !locked
    Accessible.checked: selected
    Accessible.focusable: true

    // A stop of the Tab chain: Space or Return ticks it, the menu key (or
    // Shift+F10) opens its menu.
    activeFocusOnTab: true
    function openMenu() {
        if (!row.contextMenu) row.contextMenu = menuComponent.createObject(row)
        row.contextMenu.popup(row, 40, row.height / 2)
    }
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!row.locked) row.toggle()
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            row.openMenu()
        }
    }

    // Fifty of these are built when a category opens: the row is laid out
    // by hand (no positioners), what only some rows show costs the others an
    // empty text rather than items of its own, and fixed colours are
    // the theme's constants (white at the row's opacities), not script calls.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: row.hovering ? Theme.rowGroundHover : Theme.rowGround
        border.width: 0.5
        border.color: row.hovering ? Theme.rowBorderHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.snapDuration } }
    }
    HoverHandler { id: hover }
    FocusRing { radius: 17 }
    // A name or path cut short shows whole in a tool tip.
    VeskToolTip {
        visible: row.hovering && (name.truncated || shownPath.truncated)
        text: row.path
        delay: 600
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton) {
                if (!row.contextMenu) row.contextMenu = menuComponent.createObject(row)
                row.contextMenu.popup()
            }
            else if (!row.locked) row.toggle()
        }
    }

    // The state glyph, 24 x 24: the lock of an item in use, else the circle
    // (filled and checked when the item is included). Kept in a frame of its
    // own: a tick shows or hides the mark, which re-links only the frame's
    // two children, not every part of the row.
    Item {
        x: 14
        y: (row.height - 24) / 2
        width: 24; height: 24
        // The ring of a left-out item and the disc of an included one are
        // two fixed shapes whose opacity moves: a tick repaints neither.
        Item {
            objectName: "checkCircle"
            visible: !row.locked
            anchors.fill: parent
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1.5
                border.color: Theme.checkBorder
                opacity: 1 - disc.opacity
            }
            Rectangle {
                id: disc
                anchors.fill: parent
                radius: 12
                color: Theme.veskSafe
                opacity: row.selected ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
            }
        }
        VeskIcon {
            visible: row.locked || row.selected
            anchors.centerIn: parent
            name: row.locked ? "lock.fill" : "checkmark"
            size: row.locked ? 12 : 11
            color: row.locked ? Theme.textTertiary : "white"
        }
    }

    Column {
        x: 50
        width: row.width - 50 - 26 - sizeLabel.width - 12 - (cautionMark.visible ? cautionMark.width + 12 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Item {
            width: parent.width
            height: name.height
            Text {
                id: name
                objectName: "taskName"
                width: Math.min(implicitWidth, parent.width - (row.locked ? inUse.width + 6 : 0))
                text: row.displayName
                textFormat: Text.PlainText
                font: Theme.veskCallout
                elide: Text.ElideMiddle
                color: row.selected && !row.locked ? "white" : Theme.textSecondary
                // Struck through while the item is left out.
                Rectangle {
                    objectName: "strikeThrough"
                    visible: !row.selected && !row.locked
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.paintedWidth
                    height: 1
                    color: parent.color
                }
            }
            Text {
                id: inUse
                visible: row.locked
                x: name.width + 6
                anchors.verticalCenter: name.verticalCenter
                text: row.locked ? L10n.t("使用中") : ""
                font: Theme.weighted(Theme.veskCaption, Font.Medium)
                color: Theme.textTertiary
            }
        }
        Text {
            id: shownPath
            width: parent.width
            text: row.page.shortPath(row.path)
            textFormat: Text.PlainText
            font: Theme.veskCaption
            color: Theme.textTertiary
            elide: Text.ElideMiddle
        }
    }
    Text {
        id: cautionMark
        objectName: "cautionMark"
        visible: row.risk === Risk.Caution
        x: sizeLabel.x - 12 - width
        anchors.verticalCenter: parent.verticalCenter
        text: visible ? L10n.t("需确认") : ""
        font: Theme.weighted(Theme.veskCaption, Font.Medium)
        color: Theme.veskCautionText
    }
    Text {
        id: sizeLabel
        x: row.width - 26 - width
        width: 84
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.sizeText
        font: Theme.veskCallout
        color: Theme.textSecondary
    }

    Component {
        id: menuComponent
        VeskMenu {
            objectName: "taskMenu"
            VeskMenuItem {
                objectName: "neverCleanItem"
                visible: row.canNeverClean
                height: visible ? implicitHeight : 0
                text: L10n.t("永不清理此项")
                onTriggered: row.neverClean("path", row.path)
            }
            VeskMenuItem {
                objectName: "neverCleanName"
                visible: row.canNeverClean
                height: visible ? implicitHeight : 0
                text: L10n.fill(L10n.t("永不清理所有「%@」目录"), [row.page.lastComponent(row.path)])
                onTriggered: row.neverClean("name", row.page.lastComponent(row.path))
            }
            VeskMenuItem {
                text: L10n.t("在访达中显示")
                onTriggered: row.page.reveal(row.path)
            }
        }
    }
}
