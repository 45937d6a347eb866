// The clean results under the page's folder, by category (the first 40 of
// each), with a way on to the clean page focused on that folder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

// Stands on the sheet host's ground; paints none of its own.
Item {
    id: sheet
    objectName: "cleanableSheet"
    property var page
    readonly property var theme: Theme.tab("analyze")
    implicitWidth: 520
    implicitHeight: 420

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 3
                Text { text: L10n.t("可清理项目"); font.pixelSize: 18; font.bold: true; color: "white" }
                Text {
                    objectName: "summary"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: sheet.page.cleanableSummary
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
            SheetCloseButton { dismiss: function () { sheet.page.closeCleanable() } }
        }

        Text {
            objectName: "emptyText"
            visible: list.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: L10n.t("这个目录下没有登记在清理计划里的内容。\n清理目标只收录实机验证过的路径，不会因为「看起来能删」就收进来。")
            font.pixelSize: 13
            color: Theme.textTertiary
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "cleanableList"
            visible: count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.page.cleanable
            Accessible.role: Accessible.List
            Accessible.name: L10n.t("可清理项目")
            ScrollBar.vertical: VeskScrollBar {}
            section.property: "category"
            section.delegate: Text {
                required property string section
                topPadding: 6
                // The category's title, as the clean page shows it.
                text: L10n.t(section)
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
            delegate: RowLayout {
                id: item
                required property var model
                width: list.width
                Accessible.role: Accessible.ListItem
                Accessible.name: [item.model.name, item.model.sizeText].join(L10n.t("，"))
                spacing: 8
                Rectangle {
                    implicitWidth: 5
                    implicitHeight: 5
                    radius: 2.5
                    color: item.model.risk === Risk.Safe ? Theme.veskSafe
                         : item.model.risk === Risk.Caution ? Theme.veskCaution : Theme.veskDanger
                }
                Text {
                    text: item.model.name
                    font.pixelSize: 13
                    color: "white"
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                Text {
                    text: item.model.sizeText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
        }
        Item { Layout.fillHeight: true; visible: list.count === 0 }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            VeskButton {
                objectName: "goToClean"
                text: L10n.t("去清理页")
                accent: sheet.theme.accent
                highlighted: true
                onClicked: sheet.page.goToClean()
            }
        }
    }
}
