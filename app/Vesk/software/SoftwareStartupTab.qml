// The startup sub-tab: autostart entries and systemd user units, filtered
// by state and scope; the user's own switch on and off, system ones stay
// locked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: tab
    objectName: "startupTab"
    required property var page
    readonly property color accent: Theme.tab("software").accent
    spacing: 0

    Component.onCompleted: page.appear()

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 10
        ColumnLayout {
            spacing: 1
            Text {
                objectName: "startupTitle"
                text: tab.page.startupTitle
                font: Theme.weighted(Theme.veskCallout, Font.Medium)
                color: "white"
            }
            Text {
                text: L10n.t("用户级可直接启停（launchctl 持久化覆盖）；系统级需管理员权限")
                font: Theme.veskFootnote
                color: Theme.textTertiary
            }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            objectName: "refreshButton"
            Accessible.name: L10n.t("刷新")
            contentItem: VeskIconLabel {
                title: L10n.t("刷新")
                icon: "arrow.clockwise"
                font: Theme.veskFootnote
                color: Theme.textSecondary
            }
            background: null
            onClicked: tab.page.refresh()
        }
    }

    Text {
        objectName: "startupError"
        visible: text.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 6
        text: tab.page.startupErrorText
        font: Theme.veskFootnote
        color: Theme.veskCautionText
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 8
        spacing: 6
        Repeater {
            model: 4
            SoftwareChip {
                required property int index
                title: tab.page.startupFilterTitle(index)
                selected: tab.page.startupFilter === index
                onClicked: tab.page.chooseStartupFilter(index)
            }
        }
        Item { Layout.fillWidth: true }
    }

    ListView {
        id: list
        objectName: "startupList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 4
        leftMargin: 32; rightMargin: 32; bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: tab.page.items
        ScrollBar.vertical: VeskScrollBar {}
        Text {
            objectName: "emptyList"
            visible: list.count === 0
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: tab.page.startupFilter !== StartupController.All ? L10n.t("没有匹配的启动项") : L10n.t("没有启动项")
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
        delegate: Rectangle {
            id: row
            required property string label
            required property string program
            required property bool runAtLoad
            required property bool user
            required property bool switchable
            required property string path
            required property bool isEnabled
            required property bool busy
            objectName: "startupRow:" + label
            width: list.width - list.leftMargin - list.rightMargin
            implicitHeight: body.implicitHeight + 16
            radius: 14
            color: Theme.panel
            RowLayout {
                id: body
                anchors.fill: parent
                anchors.leftMargin: 12; anchors.rightMargin: 12
                spacing: 12
                VeskIcon {
                    Layout.preferredWidth: 16
                    name: "gearshape.2"
                    size: Theme.veskFootnote.pointSize / 0.75
                    color: row.user ? tab.accent : Theme.textTertiary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { Layout.fillWidth: true; text: row.label; font: Theme.veskCallout; color: "white"; elide: Text.ElideMiddle; maximumLineCount: 1 }
                    Text { Layout.fillWidth: true; text: row.program; font: Theme.veskCaption; color: Theme.textTertiary; elide: Text.ElideMiddle; maximumLineCount: 1 }
                }
                Rectangle {
                    objectName: "scope"
                    implicitWidth: scopeText.implicitWidth + 14
                    implicitHeight: scopeText.implicitHeight + 4
                    radius: height / 2
                    color: row.user ? Theme.alpha(tab.accent, 0.14) : Theme.white(0.08)
                    Text {
                        id: scopeText
                        anchors.centerIn: parent
                        text: row.user ? L10n.t("用户级") : L10n.t("系统级")
                        font: Theme.weighted(Theme.veskCaption, Font.Medium)
                        color: row.user ? tab.accent : Theme.textSecondary
                    }
                }
                VeskIcon {
                    visible: row.runAtLoad
                    name: "checkmark.circle.fill"
                    size: Theme.veskFootnote.pointSize / 0.75
                    color: Theme.veskSafe
                    HoverHandler { id: loginHover }
                    VeskToolTip {
                        visible: loginHover.hovered
                        text: L10n.t("随登录启动")
                    }
                }
                MiniSwitch {
                    objectName: "switch"
                    label: row.label
                    on: row.isEnabled
                    tint: tab.accent
                    enabled: row.switchable && !row.busy
                    tip: row.switchable ? L10n.t("启用 / 停用") : L10n.t("系统级启动项需要管理员权限")
                    onToggled: (wanted) => tab.page.toggle(row.path, wanted)
                }
            }
        }
    }
}
