// The current folder: the list panel (back, name, size, usage, path, rows,
// the fold of small items) beside the treemap.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

RowLayout {
    id: pane
    objectName: "directoryPane"
    required property var page
    readonly property var theme: Theme.tab("analyze")
    spacing: 14

    Item { Layout.preferredWidth: 18 }

    Rectangle {
        id: listPanel
        objectName: "listPanel"
        // Wide enough for a name, its badge and an English size with its share.
        Layout.preferredWidth: Math.round(Math.max(300, Math.min(400, pane.width * 0.3)))
        Layout.fillHeight: true
        Layout.bottomMargin: 16
        radius: 20
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 0.5

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 0

            RowLayout {
                spacing: 8
                Layout.bottomMargin: 4
                Item {
                    id: back
                    objectName: "backButton"
                    implicitWidth: 30
                    implicitHeight: 30
                    enabled: !pane.page.atRoot
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: L10n.t("返回")
                    Keys.onReturnPressed: pane.page.drillUp()
                    Keys.onEnterPressed: pane.page.drillUp()
                    Keys.onSpacePressed: pane.page.drillUp()
                    Rectangle { anchors.fill: parent; radius: 9; color: Theme.white(0.06) }
                    VeskIcon {
                        anchors.centerIn: parent
                        name: "chevron.left"
                        size: 13
                        color: pane.page.atRoot ? Theme.textTertiary : "white"
                    }
                    MouseArea { anchors.fill: parent; onClicked: pane.page.drillUp() }
                    FocusRing { radius: 9 }
                }
                Text {
                    objectName: "folderTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: pane.page.title
                    font: Theme.weighted(Theme.veskCallout, Font.DemiBold)
                    color: "white"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, 48)
                }
                ColumnLayout {
                    spacing: 2
                    Layout.minimumWidth: implicitWidth
                    Text {
                        objectName: "sizeLabel"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.alignment: Qt.AlignRight
                        text: pane.page.sizeLabel
                        font: Theme.veskFootnote
                        color: Theme.textSecondary
                    }
                    Text {
                        objectName: "usageLine"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.alignment: Qt.AlignRight
                        visible: text.length > 0
                        text: pane.page.usageLine
                        font.pixelSize: 11
                        color: Theme.textTertiary
                    }
                }
            }
            Text {
                objectName: "pathLine"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                Layout.leftMargin: 38
                Layout.bottomMargin: 10
                text: pane.page.pathLine
                font.pixelSize: 11
                color: Theme.textTertiary
                elide: Text.ElideMiddle
                VeskToolTip {
                    visible: pathHover.hovered && pane.page.pathLine.length > 0
                    text: pane.page.pathLine
                }
                HoverHandler { id: pathHover }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.panelBorder }

            ListView {
                id: rows
                objectName: "rows"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                clip: true
                spacing: 2
                model: pane.page.rows
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: pane.page.title
                ScrollBar.vertical: VeskScrollBar {}
                delegate: AnalyzeDirectoryRow {
                    width: rows.width
                    page: pane.page
                    onActivated: rows.currentIndex = index
                }
                Text {
                    objectName: "emptyFolder"
                    anchors.centerIn: parent
                    visible: pane.page.emptyText.length > 0
                    text: pane.page.emptyText
                    font: Theme.veskFootnote
                    color: Theme.white(0.7)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                footer: Item {
                    width: rows.width
                    visible: pane.page.hiddenCount > 0
                    implicitHeight: visible ? toggle.implicitHeight + 12 : 0
                    Text {
                        id: toggle
                        objectName: "smallItemsToggle"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        verticalAlignment: Text.AlignVCenter
                        text: pane.page.toggleText
                        font: Theme.veskFootnote
                        color: Theme.textTertiary
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Keys.onReturnPressed: pane.page.toggleSmallItems()
                        Keys.onSpacePressed: pane.page.toggleSmallItems()
                        MouseArea { anchors.fill: parent; onClicked: pane.page.toggleSmallItems() }
                        FocusRing { radius: 6 }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "treemapFrame"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.bottomMargin: 16
        Layout.rightMargin: 18
        radius: 20
        color: "transparent"
        clip: true
        TreemapItem {
            id: treemap
            objectName: "treemap"
            anchors.fill: parent
            state: pane.page.state
            onHoveredPathChanged: pane.page.hoveredPath = hoveredPath
            FocusRing { radius: 20 }
            // The tiles as a list a reader walks: each named with its size.
            Accessible.role: Accessible.List
            Accessible.name: pane.page.title
            Repeater {
                model: treemap.tileList
                Item {
                    required property var modelData
                    x: modelData.x; y: modelData.y
                    width: modelData.width; height: modelData.height
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                }
            }
        }
        Text {
            objectName: "emptyMap"
            anchors.centerIn: parent
            visible: pane.page.emptyText.length > 0
            text: pane.page.emptyText
            font: Theme.veskFootnote
            color: Theme.white(0.7)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: "transparent"
            border.color: Theme.panelBorder
            border.width: 0.5
        }
    }
}
