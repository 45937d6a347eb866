// The uninstall sub-tab: search and sort, filter chips, the feed status
// line, the application list, and the action bar with the leftover scan and
// the held uninstall button. The leftovers and result sheets hang here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: tab
    objectName: "uninstallTab"
    required property var page
    readonly property var sw: AppState.software
    readonly property color accent: Theme.tab("software").accent
    spacing: 0

    // Resolves when `sig` fires after `start` ran.
    function awaitSignal(sig, start) {
        return new Promise(function(resolve) {
            const done = function() { sig.disconnect(done); resolve() }
            sig.connect(done)
            start()
        })
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 8
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            implicitHeight: searchRow.implicitHeight + 12
            radius: 8
            color: Theme.panel
            border.width: search.activeFocus ? 2 : 0
            border.color: Theme.white(0.85)
            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: 10; anchors.rightMargin: 10
                spacing: 6
                VeskIcon { name: "magnifyingglass"; size: Theme.veskFootnote.pointSize / 0.75; color: Theme.textTertiary }
                TextField {
                    id: search
                    objectName: "search"
                    Layout.fillWidth: true
                    placeholderText: L10n.t("搜索应用")
                    Accessible.role: Accessible.EditableText
                    Accessible.name: placeholderText
                    placeholderTextColor: Theme.textTertiary
                    text: tab.sw.appSearch
                    onTextEdited: tab.sw.appSearch = text
                    font: Theme.veskCallout
                    color: "white"
                    background: null
                    leftPadding: 0; rightPadding: 0; topPadding: 0; bottomPadding: 0
                }
            }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            id: sortButton
            objectName: "sortButton"
            Accessible.name: tab.page.sortLabel
            leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
            contentItem: VeskIconLabel {
                title: tab.page.sortLabel
                icon: "arrow.up.arrow.down"
                font: Theme.veskFootnote
                color: Theme.textSecondary
            }
            background: Rectangle {
                radius: 6
                color: Theme.white(sortButton.hovered ? 0.1 : 0.06)
                border.width: 0.5
                border.color: Theme.panelBorder
            }
            onClicked: sortMenu.popup(sortButton, 0, sortButton.height + 4)
            Menu {
                id: sortMenu
                objectName: "sortMenu"
                Repeater {
                    model: 4
                    MenuItem {
                        id: entry
                        required property int index
                        objectName: "sort:" + index
                        text: tab.page.sortTitle(index)
                        contentItem: Row {
                            spacing: 6
                            Text { text: entry.text; font: Theme.veskFootnote; color: entry.highlighted ? "white" : palette.text }
                            VeskIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: tab.sw.sortColumn === entry.index
                                name: tab.sw.sortAscending ? "chevron.up" : "chevron.down"
                                size: Theme.veskFootnote.pointSize / 0.75
                                color: entry.highlighted ? "white" : palette.text
                            }
                        }
                        onTriggered: tab.page.chooseSort(index)
                    }
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 8
        spacing: 6
        Repeater {
            model: 6
            SoftwareChip {
                required property int index
                visible: index !== UninstallController.Homebrew || tab.page.brewAvailable
                title: tab.page.appFilterTitle(index)
                selected: tab.page.appFilter === index
                onClicked: tab.page.chooseAppFilter(index)
            }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        objectName: "feedStatus"
        visible: tab.page.softwareUpdateStatus.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 6
        Text {
            objectName: "feedStatusText"
            text: tab.page.softwareUpdateStatus
            font.pixelSize: 11
            color: Theme.textTertiary
        }
        Item { Layout.fillWidth: true }
    }

    SpareRowList {
        id: list
        objectName: "appList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 4
        leftMargin: 32; rightMargin: 32; bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        // Each key of the search and each change of filter holds the growth
        // of the spare rows until typing pauses.
        Connections {
            target: tab.sw
            function onAppSearchChanged() { list.holdSpare() }
        }
        Connections {
            target: tab.page
            function onAppFilterChanged() { list.holdSpare() }
        }
        model: tab.page.apps
        ScrollBar.vertical: VeskScrollBar {}
        delegate: SoftwareAppRow {
            width: list.width - list.leftMargin - list.rightMargin
            onClicked: tab.page.toggleApp(bundleId)
            Component.onCompleted: list.rowBuilt(height)
            Component.onDestruction: list.rowGone()
        }
        // An empty list says why: a search or filter that matches nothing,
        // or no applications at all.
        Text {
            objectName: "emptyList"
            visible: list.count === 0 && !tab.sw.isLoadingApps
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: tab.sw.appSearch.length > 0 || tab.page.appFilter !== UninstallController.All ? L10n.t("没有匹配的应用")
                                                                          : L10n.t("没有找到应用")
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: bar.implicitHeight + 28
        color: Theme.black(0.22)
        Rectangle { width: parent.width; height: 0.5; color: Theme.black(0.18) }
        RowLayout {
            id: bar
            anchors.fill: parent
            anchors.leftMargin: 32; anchors.rightMargin: 32
            spacing: 12
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Text {
                    objectName: "selectionTitle"
                    text: tab.page.selectionTitle
                    font: Theme.weighted(Theme.veskCallout, Font.Medium)
                    color: "white"
                }
                Text {
                    objectName: "selectionDetail"
                    Layout.fillWidth: true
                    text: tab.page.selectionDetail
                    font: Theme.veskFootnote
                    color: tab.sw.isUninstalling ? tab.accent : Theme.textTertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            PhaseButton {
                objectName: "scanButton"
                title: L10n.t("扫描残留")
                loadingTitle: L10n.t("扫描中")
                successTitle: L10n.t("已扫描")
                systemImage: "magnifyingglass"
                tint: tab.accent
                enabled: tab.page.canScan
                opacity: enabled ? 1 : 0.45
                action: function() { return tab.awaitSignal(tab.page.scanFinished, tab.page.scan) }
            }
            HoldToConfirmButton {
                objectName: "uninstallButton"
                title: tab.page.uninstallTitle
                doneTitle: L10n.t("已卸载")
                tint: Theme.veskDanger
                style: HoldToConfirmButton.Tinted
                holdDuration: 1.2
                enabled: tab.page.canUninstall
                opacity: enabled ? 1 : 0.45
                onConfirm: Qt.callLater(tab.page.uninstall)
            }
        }
    }

    SheetPopup {
        objectName: "sheet_residue"
        title: L10n.t("卸载残留")
        shown: tab.page.residueShown
        onDismissed: tab.page.closeResidues()
        fixedWidth: 640
        fixedHeight: 460
        content: Component { ResidueSheet { page: tab.page } }
    }
    SheetPopup {
        objectName: "sheet_uninstallResult"
        title: L10n.t("卸载结果")
        shown: tab.page.resultShown
        onDismissed: tab.page.closeResults()
        fixedWidth: 560
        fixedHeight: 380
        content: Component { UninstallResultSheet { page: tab.page } }
    }
}
