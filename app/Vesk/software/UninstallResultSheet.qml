// The uninstall result sheet: one line per application of the last run,
// with its mark, its message and, for a success, the space it freed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit

ColumnLayout {
    id: sheet
    objectName: "uninstallResultSheet"
    required property var page
    spacing: 0
    implicitWidth: 560
    implicitHeight: 380

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20; Layout.rightMargin: 20; Layout.topMargin: 14; Layout.bottomMargin: 14
        Text { text: L10n.t("卸载结果"); font: Theme.weighted(Theme.veskTitle2, Font.DemiBold); color: "white" }
        Item { Layout.fillWidth: true }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            objectName: "closeResults"
            Accessible.name: L10n.t("关闭")
            contentItem: Text { text: L10n.t("关闭"); font.pixelSize: 12; font.weight: Font.Medium; color: Theme.textSecondary }
            background: null
            onClicked: sheet.page.closeResults()
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.panelBorder }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 20
        Layout.leftMargin: 52; Layout.rightMargin: 52
        spacing: 6
        ListView {
            id: rows
            objectName: "resultRows"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 120)
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.page.results
            ScrollBar.vertical: VeskScrollBar {}
            delegate: RowLayout {
                id: line
                required property string appName
                required property bool success
                required property string message
                required property string sizeText
                objectName: "result:" + appName
                width: rows.width - 12
                spacing: 8
                VeskIcon {
                    objectName: "mark"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    name: line.success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: Theme.veskFootnote.pointSize / 0.75
                    color: line.success ? Theme.veskSafe : Theme.veskCaution
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: line.appName
                        font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                        color: "white"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "message"
                        Layout.fillWidth: true
                        text: line.message
                        font: Theme.veskCaption
                        color: Theme.textTertiary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Text {
                    objectName: "size"
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 72
                    horizontalAlignment: Text.AlignRight
                    visible: line.success
                    text: line.sizeText
                    font: Theme.veskCaption
                    color: Theme.textSecondary
                }
            }
        }
    }
    Item { Layout.fillHeight: true }
}
