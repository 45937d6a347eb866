// One child of the current folder: icon, name, kind badge, size (with its
// share) and share bar. A folder's row drills in (click, Return); every row's
// menu (right click, the Menu key, Shift+F10) shows it in the file manager,
// moves it to the Trash at once, or refreshes the folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: row
    objectName: "row:" + model.name
    required property var model
    required property int index
    property var page
    property Menu contextMenu: null
    readonly property var theme: Theme.tab("analyze")
    signal activated()

    implicitHeight: content.implicitHeight + 14
    // The list hands its keys to the current row.
    focus: ListView.isCurrentItem
    Accessible.role: Accessible.ListItem
    Accessible.name: [row.model.name, row.model.sizeText].join(L10n.t("，"))
    Accessible.selected: ListView.isCurrentItem

    function openMenu() {
        if (!row.contextMenu) row.contextMenu = menuComponent.createObject(row)
        row.contextMenu.popup(row, 40, row.height / 2)
    }
    function open() { if (row.model.isDir) row.page.drillInto(row.model.path) }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            row.open()
            event.accepted = true
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            row.openMenu()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.model.isCurrent ? row.theme.accentSoft : "transparent"
    }
    FocusRing { radius: 8; visible: row.ListView.isCurrentItem && row.ListView.view.activeFocus }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 7
        anchors.bottomMargin: 7
        spacing: 8
        VeskIcon {
            name: row.model.kindSymbol
            size: 13
            color: row.model.isDir ? row.theme.accent : Theme.textTertiary
            Layout.preferredWidth: 16
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            RowLayout {
                id: line
                Layout.fillWidth: true
                Text {
                    id: nameText
                    objectName: "name"
                    text: row.model.name
                    font: Theme.veskCallout
                    color: row.model.isCurrent ? row.theme.accentText : "white"
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, 40)
                }
                Rectangle {
                    objectName: "kindBadge"
                    // The name and the size come first: the badge shows only
                    // where the whole name still fits beside it. Measured
                    // from the row's own width (not the line's, which the
                    // badge itself lays out) and folded to no width rather
                    // than hidden, so the line is laid out once.
                    readonly property bool fits: row.width - 16 - 16 - content.spacing - 2 * line.spacing
                                                 - sizeText.Layout.leftMargin - nameText.implicitWidth
                                                 - sizeText.implicitWidth >= badge.implicitWidth + 10
                    visible: row.model.kindBadge.length > 0
                    opacity: fits ? 1 : 0
                    clip: true
                    Layout.preferredWidth: fits ? implicitWidth : 0
                    radius: height / 2
                    color: Theme.white(0.07)
                    implicitWidth: badge.implicitWidth + 10
                    implicitHeight: badge.implicitHeight + 2
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: L10n.t(row.model.kindBadge)
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
                Text {
                    id: sizeText
                    objectName: "size"
                    Layout.leftMargin: 6
                    Layout.minimumWidth: implicitWidth
                    text: row.model.sizeText
                    font: row.model.sizeStyle === DirectoryRowsModel.Computing ? Theme.veskCaption : Theme.veskFootnote
                    color: row.model.sizeStyle === DirectoryRowsModel.Strong ? Theme.textSecondary : Theme.textTertiary
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: 3
                Rectangle { anchors.fill: parent; radius: 1.5; color: Theme.white(0.08) }
                Rectangle {
                    objectName: "bar"
                    width: parent.width * row.model.bar
                    height: parent.height
                    radius: 1.5
                    color: Theme.alpha(row.theme.accent, 0.55)
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: row.model.isDir ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: (mouse) => {
            row.activated()
            if (mouse.button === Qt.RightButton) row.openMenu()
            else row.open()
        }
    }

    Component {
        id: menuComponent
        VeskMenu {
            objectName: "rowMenu"
            VeskMenuItem { text: L10n.t("在访达中显示"); onTriggered: row.page.reveal(row.model.path) }
            VeskMenuItem { objectName: "menuTrash"; text: L10n.t("移到废纸篓"); onTriggered: row.page.trashRow(row.model.path) }
            VeskMenuItem { text: L10n.t("刷新当前文件夹"); onTriggered: row.page.refreshFolder() }
        }
    }
}
