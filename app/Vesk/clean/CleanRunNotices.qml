// The clean page's report sheet and its run's notice: neither shows when
// the page first appears, so the page loads them by file (see CleanView).
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: notices
    required property Item view
    required property CleanPage page

    // --- The report of the last run ---------------------------------------
    SheetPopup {
        id: reportSheet
        objectName: "sheet_report"
        title: L10n.t("清理报告")
        shown: notices.view.showReport
        onDismissed: notices.view.showReport = false
        fixedWidth: 620
        fixedHeight: 520
        content: Component { TrashReportView {} }
    }

    // --- The clean run's notice ---------------------------------------------
    Dialog {
        id: notice
        objectName: "noticeAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: L10n.t("清理提示")
        visible: notices.page.notice !== null && notices.page.notice !== undefined
        onClosed: notices.page.clearNotice()
        width: Math.min(420, parent ? parent.width - 48 : 420)
        padding: 20
        background: SheetGround { title: notice.title }
        Overlay.modal: Rectangle { color: Theme.black(0.35) }
        header: Text {
            topPadding: 20; leftPadding: 20; rightPadding: 20
            text: notice.title
            wrapMode: Text.Wrap
            font: Theme.weighted(Theme.veskHeadline, Font.DemiBold)
            color: "white"
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: notices.page.notice !== null && notices.page.notice !== undefined ? notices.page.notice : ""
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
        footer: DialogButtonBox {
            background: null
            VeskButton {
                text: L10n.t("好")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
