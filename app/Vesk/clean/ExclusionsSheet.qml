// The never-clean rules, in the order they were added, each with an undo
// button. Undoing does not bring items back into the results: the subtitle
// says to scan again.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: sheet
    objectName: "exclusionsSheet"
    implicitWidth: 520
    implicitHeight: 380

    CleanPage {
        id: controller
        objectName: "exclusionsController"
        state: AppState.clean
    }
    readonly property var rules: controller.exclusionRules

    Column {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12
        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, close.height)
            Column {
                id: titles
                width: parent.width - close.width - 8
                spacing: 3
                Text { text: L10n.t("永不清理"); font.pixelSize: 18; font.bold: true; color: "white" }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: L10n.t("这些条目不会再出现在清理列表里；撤销后重新扫描即可找回。")
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            SheetCloseButton { id: close; anchors.right: parent.right }
        }
        Text {
            objectName: "exclusionsEmpty"
            visible: sheet.rules.length === 0
            width: parent.width
            topPadding: 8
            wrapMode: Text.Wrap
            text: L10n.t("还没有排除任何条目。 在清理列表里右键任意一项即可「永不清理此项」或「永不清理此类」。")
            font.pixelSize: 13
            color: Theme.textTertiary
        }
        ListView {
            id: ruleList
            objectName: "exclusionList"
            visible: sheet.rules.length > 0
            width: parent.width
            height: parent.height - titles.implicitHeight - 12
            clip: true
            spacing: 4
            model: sheet.rules
            ScrollBar.vertical: VeskScrollBar {}
            remove: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 300 } }
            delegate: Item {
                id: ruleRow
                required property var modelData
                required property int index
                objectName: "rule_" + modelData.id
                width: ruleList.width - 12
                height: Math.max(ruleText.implicitHeight, undo.implicitHeight) + 10
                VeskIcon {
                    id: ruleIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: ruleRow.modelData.icon; size: 11
                    color: Theme.textTertiary
                }
                Column {
                    id: ruleText
                    anchors.left: ruleIcon.right
                    anchors.leftMargin: 8
                    anchors.right: undo.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "ruleTitle"
                        text: ruleRow.modelData.title
                        font.pixelSize: 13
                        color: "white"
                    }
                    Text {
                        visible: ruleRow.modelData.detail !== ""
                        width: parent.width
                        text: ruleRow.modelData.detail
                        font.pixelSize: 11
                        elide: Text.ElideMiddle
                        color: Theme.textTertiary
                    }
                }
                Text {
                    id: undo
                    objectName: "undoButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.t("撤销")
                    font.pixelSize: 12; font.weight: Font.Medium
                    color: Theme.textSecondary
                    Pressable { name: parent.text; radius: 4; onActivated: controller.undoExclusion(ruleRow.index) }
                }
            }
        }
    }
}
