// The update sub-tab: every application with an update feed, checked on
// request against its feed, and Homebrew's outdated packages with an
// upgrade button each.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: tab
    objectName: "updateTab"
    required property var page
    readonly property color accent: Theme.tab("software").accent
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 10
        ColumnLayout {
            spacing: 1
            Text {
                objectName: "updateTitle"
                text: tab.page.updateTitle
                font: Theme.weighted(Theme.veskCallout, Font.Medium)
                color: "white"
            }
            Text {
                objectName: "updateStatus"
                text: tab.page.updateStatusLine
                font: Theme.veskFootnote
                color: Theme.textTertiary
            }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            objectName: "brewButton"
            visible: tab.page.brewAvailable
            Accessible.name: tab.page.isCheckingBrew ? L10n.t("检查中…") : L10n.t("检查 Homebrew")
            enabled: !tab.page.isCheckingBrew
            opacity: enabled ? 1 : 0.6
            contentItem: VeskIconLabel {
                title: tab.page.isCheckingBrew ? L10n.t("检查中…") : L10n.t("检查 Homebrew")
                icon: "mug"
                font: Theme.veskFootnote
                color: Theme.textSecondary
            }
            background: null
            onClicked: Qt.callLater(tab.page.checkBrew)
        }
        PhaseButton {
            objectName: "feedButton"
            title: L10n.t("检查更新")
            loadingTitle: L10n.t("检查中")
            successTitle: L10n.t("已是最新")
            systemImage: "arrow.triangle.2.circlepath"
            tint: tab.accent
            enabled: tab.page.canCheckUpdates
            action: function() {
                return new Promise(function(resolve) {
                    const done = function() { tab.page.updatesChecked.disconnect(done); resolve() }
                    tab.page.updatesChecked.connect(done)
                    tab.page.checkUpdates()
                })
            }
        }
    }

    ListView {
        id: list
        objectName: "updateList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 6
        leftMargin: 32; rightMargin: 32; bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: tab.page.apps
        ScrollBar.vertical: VeskScrollBar {}
        Text {
            objectName: "emptyList"
            visible: list.count === 0 && tab.page.packages.count === 0
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.t("没有带更新源的应用")
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
        delegate: Rectangle {
            id: row
            required property string name
            required property string bundleId
            required property string version
            required property string iconUrl
            required property int check
            required property string latest
            required property string pageUrl
            objectName: "updateRow:" + bundleId
            width: list.width - list.leftMargin - list.rightMargin
            implicitHeight: rowBody.implicitHeight + 16
            radius: 14
            color: Theme.panel
            RowLayout {
                id: rowBody
                anchors.fill: parent
                anchors.leftMargin: 12; anchors.rightMargin: 12
                spacing: 12
                Item {
                    implicitWidth: 32; implicitHeight: 32
                    Image {
                        id: iconImage
                        anchors.fill: parent
                        visible: status === Image.Ready
                        source: row.iconUrl
                        sourceSize: Qt.size(64, 64)
                        asynchronous: true
                        smooth: true; mipmap: true
                        fillMode: Image.PreserveAspectFit
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: iconImage.status !== Image.Ready
                        radius: 8
                        color: Theme.white(0.08)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { Layout.fillWidth: true; text: row.name; font: Theme.veskCallout; color: "white"; elide: Text.ElideRight }
                    Text {
                        text: L10n.fill(L10n.t("本地 %@"), [row.version])
                        font: Theme.veskCaption
                        color: Theme.textTertiary
                    }
                }
                Text {
                    objectName: "trailing"
                    visible: row.check !== UpdateController.Newer
                    text: row.check === UpdateController.Current ? L10n.t("已是最新") : L10n.t("未检查")
                    font: Theme.veskFootnote
                    color: row.check === UpdateController.Current ? Theme.veskSageText : Theme.textTertiary
                }
                Text {
                    objectName: "newer"
                    visible: row.check === UpdateController.Newer
                    text: "→ " + row.latest
                    font: Theme.weighted(Theme.veskCallout, Font.DemiBold)
                    color: tab.accent
                }
                Text {
                    objectName: "pageLink"
                    visible: row.check === UpdateController.Newer && row.pageUrl.length > 0
                    text: L10n.t("前往")
                    font: Theme.veskFootnote
                    color: tab.accent
                    Pressable { name: parent.text; radius: 4; onActivated: Qt.openUrlExternally(row.pageUrl) }
                }
            }
        }
        footer: ColumnLayout {
            width: list.width - list.leftMargin - list.rightMargin
            spacing: 6
            Text {
                objectName: "brewMessage"
                visible: tab.page.brewMessageText.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: tab.page.brewMessageText
                font: Theme.veskCaption
                color: Theme.textTertiary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "brewHeading"
                visible: tab.page.packages.count > 0
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: tab.page.brewHeading
                font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                color: Theme.textSecondary
            }
            Repeater {
                model: tab.page.packages
                Rectangle {
                    id: brewRow
                    required property string name
                    required property string versions
                    required property bool isCask
                    required property bool brewing
                    objectName: "brewRow:" + name
                    Layout.fillWidth: true
                    implicitHeight: brewBody.implicitHeight + 16
                    radius: 14
                    color: Theme.panel
                    RowLayout {
                        id: brewBody
                        anchors.fill: parent
                        anchors.leftMargin: 12; anchors.rightMargin: 12
                        spacing: 10
                        VeskIcon {
                            Layout.preferredWidth: 18
                            name: brewRow.isCask ? "shippingbox" : "mug"
                            size: Theme.veskFootnote.pointSize / 0.75
                            color: Theme.textTertiary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { text: brewRow.name; font: Theme.veskCallout; color: "white"; elide: Text.ElideRight; Layout.fillWidth: true }
                            Text { text: brewRow.versions; font: Theme.veskCaption; color: Theme.textTertiary }
                        }
                        PhaseButtonSpinner {
                            objectName: "progress"
                            visible: brewRow.brewing
                            running: visible
                            color: tab.accent
                            implicitWidth: 14; implicitHeight: 14
                        }
                        AbstractButton {
                            FocusRing { radius: Math.min(parent.height / 2, 8) }
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            objectName: "upgrade"
                            Accessible.name: L10n.fill(L10n.t("升级 %@"), [brewRow.name])
                            visible: !brewRow.brewing
                            contentItem: Text {
                                text: L10n.t("升级")
                                font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                                color: tab.accent
                            }
                            background: null
                            onClicked: tab.page.upgradeBrew(brewRow.name)
                        }
                    }
                }
            }
        }
    }
}
