// The leftovers sheet: one card per scanned application, by bundle
// identifier, with its hits (the first eight), the first skipped place and,
// for a browser, its profile data by kind with the one delete switch.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

ColumnLayout {
    id: sheet
    objectName: "residueSheet"
    required property var page
    spacing: 0
    implicitWidth: 640
    implicitHeight: 460

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20; Layout.rightMargin: 20; Layout.topMargin: 14; Layout.bottomMargin: 14
        Text { text: L10n.t("卸载残留"); font: Theme.weighted(Theme.veskTitle2, Font.DemiBold); color: "white" }
        Item { Layout.fillWidth: true }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            objectName: "closeResidues"
            Accessible.name: L10n.t("关闭")
            contentItem: Text { text: L10n.t("关闭"); font.pixelSize: 12; font.weight: Font.Medium; color: Theme.textSecondary }
            background: null
            onClicked: sheet.page.closeResidues()
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.panelBorder }

    ListView {
        id: cards
        objectName: "residueCards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 10
        topMargin: 20; bottomMargin: 20; leftMargin: 20; rightMargin: 20
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.page.residues
        ScrollBar.vertical: VeskScrollBar {}
        delegate: Rectangle {
            id: card
            required property string bundleId
            required property string name
            required property string headline
            required property string skipped
            required property string programNote
            required property bool browser
            required property bool deletePersonal
            required property var items
            required property var kinds
            objectName: "card:" + bundleId
            width: cards.width - 40
            implicitHeight: cardBody.implicitHeight + 24
            radius: 14
            color: Theme.panel
            border.width: 0.5
            border.color: Theme.panelBorder

            ColumnLayout {
                id: cardBody
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    Text { text: card.name; font: Theme.weighted(Theme.veskCallout, Font.DemiBold); color: "white" }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "headline"
                        text: card.headline
                        font: Theme.veskFootnote
                        color: Theme.textSecondary
                    }
                    AbstractButton {
                        FocusRing { radius: Math.min(parent.height / 2, 8) }
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        objectName: "closeCard"
                        Accessible.name: L10n.t("关闭残留列表")
                        implicitWidth: 18; implicitHeight: 18
                        hoverEnabled: true
                        VeskToolTip {
                            visible: parent.hovered
                            text: L10n.t("关闭残留列表")
                        }
                        contentItem: VeskIcon { name: "xmark"; size: 11 / 0.75; color: Theme.textTertiary }
                        background: null
                        onClicked: sheet.page.closeResidueCard(card.bundleId)
                    }
                }

                Rectangle {
                    objectName: "browserSection"
                    visible: card.browser
                    Layout.fillWidth: true
                    implicitHeight: kindList.implicitHeight + 18
                    radius: 8
                    color: Theme.white(0.05)
                    ColumnLayout {
                        id: kindList
                        anchors.fill: parent
                        anchors.margins: 9
                        spacing: 7
                        Repeater {
                            model: card.kinds
                            RowLayout {
                                id: kindRow
                                required property string kind
                                required property string icon
                                required property bool caution
                                required property string line
                                required property string explanation
                                required property int trailing
                                objectName: "kind:" + kind
                                Layout.fillWidth: true
                                Layout.topMargin: 3; Layout.bottomMargin: 3
                                spacing: 8
                                VeskIcon {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 1
                                    name: kindRow.icon
                                    size: 11 / 0.75
                                    color: kindRow.caution ? Theme.veskCaution : Theme.textSecondary
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        text: kindRow.line
                                        font.pixelSize: 12; font.weight: Font.Medium
                                        color: Theme.textSecondary
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: kindRow.explanation
                                        font.pixelSize: 11
                                        color: Theme.textTertiary
                                        wrapMode: Text.Wrap
                                    }
                                }
                                MiniSwitch {
                                    objectName: "deleteSwitch"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.leftMargin: 6
                                    visible: kindRow.trailing === UninstallController.Switch
                                    on: card.deletePersonal
                                    tint: Theme.veskCaution
                                    tip: on ? L10n.t("将一并删除") : L10n.t("默认保留，打开则一并删除")
                                    onToggled: (wanted) => sheet.page.setDeletePersonal(card.bundleId, wanted)
                                }
                                Text {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.leftMargin: 6
                                    visible: kindRow.trailing === UninstallController.Keep
                                    text: L10n.t("保留")
                                    font.pixelSize: 11
                                    color: Theme.textTertiary
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: card.items
                    RowLayout {
                        id: itemRow
                        required property string name
                        required property string sizeText
                        required property string symbol
                        required property int risk
                        objectName: "item"
                        Layout.fillWidth: true
                        spacing: 8
                        VeskIcon {
                            name: itemRow.symbol
                            size: Theme.veskCaption.pointSize / 0.75
                            color: itemRow.risk === Risk.Safe ? Theme.veskSafe
                                 : itemRow.risk === Risk.Caution ? Theme.veskCaution : Theme.veskDanger
                        }
                        Text {
                            Layout.fillWidth: true
                            text: itemRow.name
                            font: Theme.veskFootnote
                            color: "white"
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        Text { text: itemRow.sizeText; font: Theme.veskFootnote; color: Theme.textSecondary }
                    }
                }

                Text {
                    visible: card.skipped.length > 0
                    Layout.fillWidth: true
                    text: card.skipped
                    font: Theme.veskCaption
                    color: Theme.textTertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "programNote"
                    visible: card.programNote.length > 0
                    Layout.fillWidth: true
                    text: card.programNote
                    font: Theme.veskCaption
                    color: Theme.white(0.46)
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: L10n.t("执行时先经 Vesk 保护名单与复验；本体与残留均移入废纸篓，可在 Finder 放回")
                    font: Theme.veskCaption
                    color: Theme.textTertiary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
