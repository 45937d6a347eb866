// The outcome of the user's update check: a newer version with a button to
// its page, "up to date", the failure, or that this build has no in-app
// updates. Shown until dismissed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Popup {
    id: dialog
    objectName: "updateDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    visible: Updater.resultKind.length > 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (Updater.resultKind.length > 0) Updater.dismissResult()
    padding: 20
    width: 340

    background: SheetGround { title: Updater.resultTitle }
    Overlay.modal: Rectangle { color: Theme.black(0.35) }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            objectName: "updateTitle"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: Updater.resultTitle
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: "white"
        }
        Text {
            objectName: "updateDetail"
            Layout.fillWidth: true
            visible: text.length > 0
            wrapMode: Text.Wrap
            text: Updater.resultDetail
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            VeskButton {
                objectName: "updateDetails"
                visible: Updater.resultHasPage
                text: L10n.t("查看详情")
                highlighted: true
                onClicked: {
                    Updater.openResultPage()
                    Updater.dismissResult()
                }
            }
            VeskButton {
                objectName: "updateClose"
                text: L10n.t("关闭")
                onClicked: Updater.dismissResult()
            }
        }
    }
}
