// The report of the last clean run: the overall result, a statistics line,
// the figures and every path grouped by reason, each with a menu to copy
// the path, show it, or show where it lies in the Trash. It changes nothing.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: sheet
    objectName: "trashReport"
    implicitWidth: 620
    implicitHeight: 520
    readonly property var theme: Theme.tab("clean")

    CleanPage { id: controller; state: AppState.clean }
    readonly property var report: controller.report
    readonly property bool hasRows: report.rows.length > 0

    Item {
        id: header
        width: parent.width
        height: 50
        Text {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.t("清理报告")
            font: Theme.veskHeadline
            color: "white"
        }
        SheetCloseButton { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter }
    }

    Column {
        id: outcome
        visible: sheet.hasRows
        y: header.height + 20
        width: parent.width
        spacing: 10
        StatusMorph {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 76; height: 76; size: 76; trigger: true
            outcome: sheet.report.unhandled > 0 ? StatusMorph.Failure : StatusMorph.Success
        }
        Text {
            objectName: "reportHeadline"
            anchors.horizontalCenter: parent.horizontalCenter
            text: sheet.report.unhandled > 0 ? L10n.t("清理完成（部分未处理）") : L10n.t("清理完成")
            font: Theme.weighted(Theme.veskTitle3, Font.DemiBold)
            color: "white"
        }
        Text {
            objectName: "reportSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: sheet.report.subtitle
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 6
            bottomPadding: 20
            spacing: 24
            DoneStat { value: String(sheet.report.handled); label: L10n.t("已处理"); tint: Theme.veskSageText }
            DoneStat { value: sheet.report.freedText; label: L10n.t("释放空间"); tint: sheet.theme.accentText }
            DoneStat {
                visible: sheet.report.unhandled >= 1
                value: String(sheet.report.unhandled); label: L10n.t("未处理"); tint: Theme.veskCautionText
            }
        }
        Rectangle { width: parent.width; height: 0.5; color: Theme.panelBorder }
    }

    ListView {
        id: rows
        objectName: "reportList"
        visible: sheet.hasRows
        anchors.top: outcome.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: sheet.report.rows
        delegate: Item {
            id: reportRow
            required property var modelData
            required property int index
            // The first row of a group carries the group's header.
            readonly property bool opensGroup: index === 0 || sheet.report.rows[index - 1].group !== modelData.group
            objectName: "reportRow"
            width: rows.width
            height: 44 + (opensGroup ? 28 : 0)
            Row {
                objectName: "section_" + reportRow.modelData.group
                visible: reportRow.opensGroup
                x: 16
                height: 28
                spacing: 6
                Text {
                    objectName: "sectionTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: reportRow.modelData.groupTitle
                    font.pixelSize: 12; font.weight: Font.DemiBold
                    color: reportRow.modelData.groupSuccess ? Theme.veskSafeText : Theme.veskCautionText
                }
                Text {
                    objectName: "sectionDetail"
                    anchors.verticalCenter: parent.verticalCenter
                    text: reportRow.modelData.groupDetail
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
            Row {
                x: 16
                y: (reportRow.opensGroup ? 28 : 0) + 4
                width: parent.width - 32
                spacing: 8
                VeskIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: reportRow.modelData.succeeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 13
                    color: reportRow.modelData.succeeded ? Theme.veskSafe : Theme.veskCaution
                }
                Column {
                    width: parent.width - 21 - 8 - trailing.width - 8
                    spacing: 1
                    Row {
                        spacing: 5
                        Text {
                            width: Math.min(implicitWidth, 360)
                            text: reportRow.modelData.name
                            font: Theme.veskCallout
                            color: "white"
                            elide: Text.ElideMiddle
                        }
                        Rectangle {
                            objectName: "permanentBadge"
                            visible: reportRow.modelData.permanent
                            anchors.verticalCenter: parent.verticalCenter
                            width: badgeText.implicitWidth + 8; height: badgeText.implicitHeight + 2
                            radius: height / 2
                            color: Theme.alpha(Theme.veskCaution, 0.18)
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: sheet.report.badge
                                font.pixelSize: 10; font.weight: Font.DemiBold
                                color: Theme.veskCautionText
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        text: reportRow.modelData.path
                        font: Theme.veskCaption
                        color: Theme.textTertiary
                        elide: Text.ElideMiddle
                        HoverHandler { id: pathHover }
                        VeskToolTip {
                            visible: pathHover.hovered && parent.truncated
                            text: parent.text
                        }
                    }
                }
                Text {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 180)
                    elide: Text.ElideRight
                    text: reportRow.modelData.succeeded ? reportRow.modelData.sizeText : reportRow.modelData.message
                    font: Theme.veskCaption
                    color: reportRow.modelData.succeeded ? Theme.textSecondary : Theme.veskCautionText
                    HoverHandler { id: trailingHover }
                    VeskToolTip {
                        visible: trailingHover.hovered && parent.truncated
                        text: parent.text
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: rowMenu.popup()
            }
            // By keyboard: a stop of the Tab chain; Space, Return or the
            // menu key open the row's menu.
            Item {
                objectName: "reportRowFocus"
                y: (reportRow.opensGroup ? 28 : 0)
                width: parent.width; height: 44
                activeFocusOnTab: true
                Accessible.role: Accessible.ListItem
                Accessible.name: [reportRow.modelData.name, trailing.text].join(L10n.t("，"))
                Accessible.focusable: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat) return
                    if ([Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter, Qt.Key_Menu].includes(event.key)
                            || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        event.accepted = true
                        rowMenu.popup(this, 16, height / 2)
                    }
                }
                FocusRing { anchors.margins: 1; radius: 8 }
            }
            VeskMenu {
                id: rowMenu
                VeskMenuItem { text: L10n.t("复制路径"); onTriggered: controller.copyPath(reportRow.modelData.path) }
                VeskMenuItem { text: L10n.t("在访达中显示"); onTriggered: controller.reveal(reportRow.modelData.path) }
                VeskMenuItem {
                    visible: reportRow.modelData.trashedTo !== null && reportRow.modelData.trashedTo !== undefined
                    height: visible ? implicitHeight : 0
                    text: L10n.t("在废纸篓中显示")
                    onTriggered: controller.reveal(reportRow.modelData.trashedTo)
                }
            }
        }
    }

    Column {
        objectName: "reportEmpty"
        visible: !sheet.hasRows
        anchors.centerIn: parent
        spacing: 10
        VeskIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "tray"; size: 33; color: Theme.textTertiary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: L10n.t("没有需要处理的项目"); font: Theme.veskHeadline; color: "white" }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.t("可能所有条目都在复验阶段被安全闸拦下了。")
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
    }
}
