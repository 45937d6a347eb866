// The safety lab: type any path and see the engine's verdict on it, with the
// six gates of the check explained and eight sample paths. It deletes
// nothing. The tables, titles and badges are shown as written in every
// language.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: lab
    objectName: "safetyLabView"
    implicitWidth: 560
    implicitHeight: 520

    SafetyLabController {
        id: ctl
        objectName: "safetyLabController"
    }

    function riskColor(risk) {
        if (risk === Risk.Safe) return Theme.veskSafe
        if (risk === Risk.Caution) return Theme.veskCaution
        return Theme.veskDanger
    }
    function riskBadge(risk) {
        if (risk === Risk.Safe) return L10n.t("安全")
        if (risk === Risk.Caution) return L10n.t("需确认")
        return L10n.t("已阻止")
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeskScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 8
            width: scroller.width - 48
            spacing: 20

            // Hero
            ColumnLayout {
                spacing: 4
                Layout.topMargin: 12
                Text {
                    text: "SAFETY LAB"
                    font.family: Theme.veskCaption.family
                    font.pointSize: Theme.veskCaption.pointSize
                    font.bold: true
                    font.letterSpacing: 2
                    color: Theme.textSecondary
                }
                Text {
                    text: L10n.t("安全校验")
                    font.pixelSize: 31
                    font.bold: true
                    color: "white"
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.t("引擎里唯一的删除入口判定。任何要删的路径都必须过这六层。")
                    font: Theme.veskCallout
                    color: Theme.textSecondary
                }
            }

            // Probe
            GlassCard {
                cornerRadius: 20
                padding: 20
                ColumnLayout {
                    width: column.width - 40
                    spacing: 10
                    SectionLabel { title: L10n.t("路径探针"); Layout.fillWidth: true }
                    RowLayout {
                        Layout.fillWidth: true
                        VeskTextField {
                            id: pathField
                            objectName: "probeField"
                            Layout.fillWidth: true
                            placeholderText: L10n.t("输入绝对路径")
                            text: AppState.probePath
                            onTextEdited: AppState.probePath = text
                            onAccepted: ctl.runProbe()
                        }
                        VeskButton {
                            objectName: "probeButton"
                            text: L10n.t("校验")
                            highlighted: true
                            onClicked: ctl.runProbe()
                        }
                    }
                }
            }

            // Verdict
            GlassCard {
                objectName: "verdictCard"
                visible: ctl.hasResult
                cornerRadius: 20
                padding: 20
                RowLayout {
                    width: column.width - 40
                    spacing: 14
                    VeskIcon {
                        objectName: "verdictIcon"
                        Layout.alignment: Qt.AlignTop
                        name: ctl.deletable ? "checkmark.shield" : "xmark.shield"
                        size: 27
                        color: lab.riskColor(ctl.risk)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            Text {
                                objectName: "verdictHeadline"
                                text: ctl.deletable ? L10n.t("允许删除") : L10n.t("禁止删除")
                                font: Theme.veskHeadline
                                color: "white"
                            }
                            Rectangle {
                                width: badge.implicitWidth + 14
                                height: badge.implicitHeight + 6
                                radius: height / 2
                                color: Theme.alpha(lab.riskColor(ctl.risk), 0.15)
                                Text {
                                    id: badge
                                    objectName: "verdictBadge"
                                    anchors.centerIn: parent
                                    text: lab.riskBadge(ctl.risk)
                                    font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                                    color: lab.riskColor(ctl.risk)
                                }
                            }
                        }
                        TextEdit {
                            objectName: "verdictReason"
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            text: ctl.reason
                            font: Theme.veskCallout
                            color: Theme.textSecondary
                        }
                    }
                }
            }

            // The six gates
            GlassCard {
                cornerRadius: 20
                padding: 20
                ColumnLayout {
                    width: column.width - 40
                    spacing: 12
                    SectionLabel { title: L10n.t("六层闸门"); accessory: "safety"; Layout.fillWidth: true }
                    ColumnLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        Repeater {
                            model: ctl.layers
                            delegate: RowLayout {
                                required property var modelData
                                required property int index
                                spacing: 12
                                Layout.fillWidth: true
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: Theme.alpha(Theme.blueTint, 0.85)
                                    Text {
                                        anchors.centerIn: parent
                                        text: index + 1
                                        font: Theme.weighted(Theme.veskFootnote, Font.Bold)
                                        color: "white"
                                    }
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Layout.fillWidth: true
                                    Text { text: modelData.name; font: Theme.weighted(Theme.veskCallout, Font.Medium); color: "white" }
                                    Text {
                                        Layout.fillWidth: true
                                        wrapMode: Text.Wrap
                                        text: modelData.text
                                        font: Theme.veskFootnote
                                        color: Theme.textSecondary
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Samples
            GlassCard {
                cornerRadius: 20
                padding: 20
                Layout.bottomMargin: 8
                ColumnLayout {
                    width: column.width - 40
                    spacing: 10
                    SectionLabel { title: L10n.t("示例路径"); Layout.fillWidth: true }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: Math.max(1, Math.floor((width + 8) / (150 + 8)))
                        columnSpacing: 8
                        rowSpacing: 8
                        Repeater {
                            model: ctl.samples
                            delegate: VeskButton {
                                required property var modelData
                                required property int index
                                objectName: "sample_" + index
                                Layout.fillWidth: true
                                Layout.minimumWidth: 150
                                text: modelData.label
                                flat: false
                                onClicked: ctl.runSample(index)
                            }
                        }
                    }
                }
            }
        }
    }

    SheetCloseButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
    }
}
