// The largest files under the current folder: icon, name, kind badge,
// folder, size, and buttons to show the file and to ask to move it to the
// Trash (the page confirms).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: pane
    objectName: "largestPane"
    required property var page
    readonly property var theme: Theme.tab("analyze")
    spacing: 0

    SectionLabel {
        Layout.fillWidth: true
        Layout.leftMargin: 32
        Layout.rightMargin: 32
        Layout.bottomMargin: 8
        title: L10n.t("最大文件")
        accessory: pane.page.largestAccessory
    }

    ListView {
        id: list
        objectName: "largestList"
        Accessible.role: Accessible.List
        Accessible.name: L10n.t("最大文件")
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 32
        Layout.rightMargin: 32
        clip: true
        // Hidden behind the other sub-view, the list builds no rows (a new
        // folder would rebuild them each time); shown again, it is where it was
        // unless the files changed meanwhile.
        property real keptY: 0
        function follow() {
            if (!pane.visible) {
                keptY = contentY
                model = null
                return
            }
            model = pane.page.largest
            forceLayout()
            contentY = keptY
        }
        Component.onCompleted: follow()
        Connections {
            target: pane
            function onVisibleChanged() { list.follow() }
        }
        Connections {
            target: pane.page.largest
            function onModelReset() { list.keptY = list.originY }
        }
        ScrollBar.vertical: VeskScrollBar {}
        delegate: RowLayout {
            id: fileRow
            objectName: "file:" + model.name
            required property var model
            width: list.width
            Accessible.role: Accessible.ListItem
            Accessible.name: [fileRow.model.name, fileRow.model.sizeText, fileRow.model.folder].join(L10n.t("，"))
            spacing: 10
            VeskIcon { name: fileRow.model.kindSymbol; size: 13; color: pane.theme.accent; Layout.preferredWidth: 16 }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Layout.topMargin: 3
                Layout.bottomMargin: 3
                RowLayout {
                    spacing: 5
                    Text {
                        text: fileRow.model.name
                        font: Theme.veskCallout
                        color: "white"
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: list.width * 0.6
                    }
                    Rectangle {
                        radius: height / 2
                        color: Theme.white(0.07)
                        implicitWidth: badge.implicitWidth + 10
                        implicitHeight: badge.implicitHeight + 2
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: L10n.t(fileRow.model.kindBadge)
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.textTertiary
                        }
                    }
                }
                Text {
                    text: fileRow.model.folder
                    font: Theme.veskCaption
                    color: Theme.textTertiary
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
            Text { text: fileRow.model.sizeText; font: Theme.veskCallout; color: Theme.textSecondary }
            AnalyzeIconButton {
                objectName: "reveal"
                icon: "magnifyingglass"
                tip: L10n.t("在 Finder 中显示")
                onClicked: pane.page.reveal(fileRow.model.path)
            }
            AnalyzeIconButton {
                objectName: "trash"
                icon: "trash"
                tip: L10n.t("移到废纸篓")
                onClicked: pane.page.askTrash(fileRow.model.path)
            }
        }
    }
}
