// The analyze tab's page: the header (title, cleanable count, re-analyse),
// the banner when protected folders cannot be read, the sub-view selector,
// and the current folder (list beside treemap) or its largest files; the
// Trash confirmation and the error alert. Its state is an AnalyzePage made
// with the page, so leaving the tab resets it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: view
    objectName: "analyzeView"
    readonly property var theme: Theme.tab("analyze")
    readonly property alias page: page
    // The analyzer the page shows; tests hand in their own.
    property var analyzeState: AppState.analyze

    AnalyzePage {
        id: page
        state: view.analyzeState
    }

    Component.onCompleted: page.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- Header ------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 4
            Layout.bottomMargin: 12
            ColumnLayout {
                spacing: 3
                Text {
                    text: L10n.t("磁盘分析")
                    font: Theme.weighted(Theme.veskTitle2, Font.Bold)
                    color: "white"
                }
                Text {
                    text: L10n.t(view.theme.slogan)
                    font: Theme.veskFootnote
                    color: Theme.textTertiary
                }
            }
            Item { Layout.fillWidth: true }
            Item {
                id: cleanableButton
                objectName: "cleanableButton"
                implicitWidth: cleanableLabel.implicitWidth + 12
                implicitHeight: 28
                Layout.rightMargin: 8
                enabled: page.cleanableCount > 0
                opacity: enabled ? 1 : 0.4
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: cleanableLabel.text
                Keys.onReturnPressed: page.openCleanable()
                Keys.onEnterPressed: page.openCleanable()
                Keys.onSpacePressed: page.openCleanable()
                // The clean results are looked for when the header shows.
                Component.onCompleted: page.warmUp()
                Row {
                    id: cleanableRow
                    anchors.centerIn: parent
                    spacing: 5
                    VeskIcon { name: "sparkles"; size: 14; color: view.theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        id: cleanableLabel
                        text: L10n.fill(L10n.t("%d 项可清理"), [page.cleanableCount])
                        font: Theme.weighted(Qt.font({ pixelSize: 13 }), Font.Medium)
                        color: view.theme.accentText
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: page.openCleanable() }
                FocusRing { radius: 6 }
            }
            PhaseButton {
                objectName: "reanalyze"
                title: L10n.t("重新分析")
                successTitle: L10n.t("完成")
                systemImage: "arrow.clockwise"
                tint: view.theme.accent
                implicitHeight: 34
                action: function () {
                    return new Promise(function (resolve) { page.reanalyze(resolve) })
                }
            }
        }

        // --- Banner: protected folders unreadable ------------------------------
        Rectangle {
            objectName: "fdaBanner"
            visible: !page.fullDiskAccess
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 10
            implicitHeight: bannerRow.implicitHeight + 24
            radius: 12
            color: Theme.alpha(Theme.veskCaution, 0.08)
            border.color: Theme.alpha(Theme.veskCaution, 0.25)
            border.width: 0.5
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                VeskIcon { name: "lock.shield.fill"; size: 15; color: Theme.veskCaution; Layout.alignment: Qt.AlignTop }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Text { text: L10n.t("分析结果不完整"); font: Theme.weighted(Theme.veskCallout, Font.DemiBold); color: "white" }
                    Text {
                        Layout.fillWidth: true
                        text: L10n.t("未授予「完全磁盘访问权限」，用户目录里受保护的文件夹读不到，统计会偏小。")
                        font: Theme.veskFootnote
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        // --- Sub-view selector -------------------------------------------------
        SegmentedScope {
            objectName: "subTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.max(300, implicitWidth)
            Layout.bottomMargin: 12
            options: [AnalyzeState.Directory, AnalyzeState.Largest]
            title: (o) => o === AnalyzeState.Directory ? L10n.t("当前的目录") : L10n.t("最大文件")
            selection: page.subTab
            onActivated: (option) => page.subTab = option
        }

        // --- Content -----------------------------------------------------------
        AnalyzeDirectoryPane {
            visible: page.subTab === AnalyzeState.Directory
            page: page
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        AnalyzeLargestFiles {
            visible: page.subTab === AnalyzeState.Largest
            page: page
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    SheetPopup {
        objectName: "sheet_cleanable"
        title: L10n.t("可清理项目")
        shown: page.showCleanable
        onDismissed: page.closeCleanable()
        fixedWidth: 520
        fixedHeight: 420
        content: Component { CleanableSheet { page: view.page } }
    }

    Dialog {
        objectName: "trashConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 18
        background: SheetGround { title: L10n.t("移到废纸篓？") }
        header: Text {
            text: L10n.t("移到废纸篓？")
            color: "white"
            font: Theme.weighted(Theme.veskCallout, Font.DemiBold)
            leftPadding: 18; topPadding: 16
        }
        visible: page.hasTrashTarget
        onRejected: page.cancelTrash()
        onClosed: page.cancelTrash()
        width: 420
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: L10n.fill(L10n.t("「%@」将被移入废纸篓，可在 Finder 中放回原处。"), [page.trashTargetName])
        }
        footer: DialogButtonBox {
            background: null
            VeskButton {
                objectName: "trashCancel"
                text: L10n.t("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            VeskButton {
                objectName: "trashConfirmButton"
                text: L10n.t("移到废纸篓")
                highlighted: true
                accent: Theme.veskDanger
                onClicked: page.confirmTrash()
            }
        }
    }

    Dialog {
        objectName: "trashError"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 18
        background: SheetGround { title: L10n.t("无法移入废纸篓") }
        header: Text {
            text: L10n.t("无法移入废纸篓")
            color: "white"
            font: Theme.weighted(Theme.veskCallout, Font.DemiBold)
            leftPadding: 18; topPadding: 16
        }
        visible: page.hasTrashError
        onClosed: page.dismissError()
        width: 420
        Label {
            objectName: "trashErrorText"
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: L10n.tMessage(page.trashError)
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
