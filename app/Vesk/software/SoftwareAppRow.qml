// One application of the uninstall list: a button over the whole row that
// toggles the selection. Selection mark, icon, name with its badges, the
// identifier and version, the last use and the size.
import QtQuick
import QtQuick.Controls
import Vesk.Kit

AbstractButton {
    FocusRing { radius: Math.min(parent.height / 2, 8) }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    id: row
    required property string name
    required property string bundleId
    required property string idLine
    required property string iconUrl
    required property string sizeText
    required property string lastUsedText
    required property string advisoryTip
    required property bool brew
    required property bool running
    required property bool selected
    property color accent: Theme.tab("software").accent
    Accessible.role: Accessible.CheckBox
    Accessible.name: [row.name, row.sizeText].join(L10n.t("，"))
    Accessible.checkable: true
    Accessible.checked: selected
    readonly property color runningGreen: Theme.runningGreen

    objectName: "appRow:" + bundleId
    hoverEnabled: true
    implicitHeight: content.implicitHeight + 16
    leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8

    background: Rectangle {
        radius: 14
        color: row.hovered ? Theme.white(0.08) : Theme.panel
        border.width: 0.5
        border.color: row.selected ? Theme.alpha(row.accent, 0.35) : Theme.panelBorder
        Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
    }

    // Laid out by hand rather than by layouts: a row of a long list is
    // built or rebound on every key of a search. Left to right, 12 apart:
    // the mark (20), the icon (34), the name over the identifier (the rest),
    // the last use (72) and the size (88), each centred in the row's height.
    contentItem: Item {
        id: content
        readonly property real textX: 20 + 12 + 34 + 12
        readonly property real textWidth: Math.max(0, width - textX - 12 - 72 - 12 - 88)
        readonly property real textHeight: nameText.implicitHeight + 2 + idText.implicitHeight
        readonly property real textY: centred(textHeight)
        function centred(h) { return Math.round((height - h) / 2) }
        implicitHeight: Math.max(20, 34, textHeight, lastUsedText.implicitHeight, sizeText.implicitHeight)

        Rectangle {
            objectName: "mark"
            y: content.centred(20)
            width: 20; height: 20
            radius: 10
            color: row.selected ? row.accent : "transparent"
            border.width: 1.5
            border.color: row.selected ? row.accent : Theme.white(0.25)
            Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutBack } }
            VeskIcon {
                anchors.centerIn: parent
                visible: row.selected
                name: "checkmark"
                size: 10 / 0.75
                color: Theme.tab("software").gradientTop
            }
        }
        Image {
            id: iconImage
            objectName: "icon"
            x: 20 + 12
            y: content.centred(34)
            width: 34; height: 34
            visible: status === Image.Ready
            source: row.iconUrl
            sourceSize: Qt.size(68, 68)
            asynchronous: true
            smooth: true; mipmap: true
            fillMode: Image.PreserveAspectFit
        }
        Rectangle {
            x: iconImage.x; y: iconImage.y
            width: 34; height: 34
            visible: iconImage.status !== Image.Ready
            radius: 8
            color: Theme.white(0.08)
            VeskIcon { anchors.centerIn: parent; name: "app"; size: 18 / 0.75; color: Theme.textTertiary }
        }
        Row {
            id: nameRow
            x: content.textX
            y: content.textY
            spacing: 4
            Text {
                id: nameText
                objectName: "name"
                anchors.verticalCenter: parent.verticalCenter
                // A long name leaves room for the badges and is cut at its end.
                width: Math.min(implicitWidth, Math.max(40, content.textWidth - badges.width - 4))
                text: row.name
                // Names and the other texts of a row come from files anyone
                // can write: shown as they are, never read as markup.
                textFormat: Text.PlainText
                font: Theme.veskCallout
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // Most rows show no badge: theirs (with its hover
            // handlers and tips) is built only when one shows.
            Loader {
                id: badges
                anchors.verticalCenter: parent.verticalCenter
                active: row.advisoryTip.length > 0 || row.running || row.brew
                visible: active
                sourceComponent: Row {
                    spacing: 4
                    VeskIcon {
                        objectName: "advisoryMark"
                        visible: row.advisoryTip.length > 0
                        name: "exclamationmark.triangle.fill"
                        size: 10 / 0.75
                        color: Theme.veskCaution
                        HoverHandler { id: advisoryHover }
                        VeskToolTip {
                            visible: advisoryHover.hovered
                            text: row.advisoryTip
                        }
                    }
                    Row {
                        objectName: "runningBadge"
                        visible: row.running
                        spacing: 3
                        HoverHandler { id: runningHover }
                        VeskToolTip {
                            visible: runningHover.hovered
                            text: L10n.t("正在运行：卸载时会先结束它的进程")
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 5; height: 5; radius: 2.5; color: row.runningGreen
                        }
                        Text { text: L10n.t("活跃中"); textFormat: Text.PlainText; font.pixelSize: 10; color: row.runningGreen }
                    }
                    Text {
                        objectName: "brewBadge"
                        visible: row.brew
                        text: "Homebrew"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.veskCautionText
                        HoverHandler { id: brewHover }
                        VeskToolTip {
                            visible: brewHover.hovered
                            text: L10n.t("由 Homebrew cask 安装，卸载会走 brew uninstall --cask")
                        }
                    }
                }
            }
        }
        Text {
            id: idText
            x: content.textX
            y: content.textY + nameText.implicitHeight + 2
            width: content.textWidth
            text: row.idLine
            textFormat: Text.PlainText
            font: Theme.veskCaption
            color: Theme.textTertiary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            id: lastUsedText
            objectName: "lastUsed"
            x: content.width - 88 - 12 - 72
            y: content.centred(implicitHeight)
            width: 72
            horizontalAlignment: Text.AlignRight
            text: row.lastUsedText
            textFormat: Text.PlainText
            font: Theme.veskCaption
            color: Theme.textTertiary
            elide: Text.ElideLeft
        }
        Text {
            id: sizeText
            objectName: "size"
            x: content.width - 88
            y: content.centred(implicitHeight)
            width: 88
            horizontalAlignment: Text.AlignRight
            text: row.sizeText
            textFormat: Text.PlainText
            font: Theme.veskCallout
            color: Theme.textSecondary
        }
    }
}
