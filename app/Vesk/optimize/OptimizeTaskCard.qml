// One task card of the optimize page; its required properties are a row of
// AppState.optimize.taskModel. By keyboard it is a check box of its own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Rectangle {
    id: card
    required property string title
    required property string detail
    required property string symbol
    required property color tint
    required property int action
    required property bool needsRoot
    required property bool runnable
    required property bool selected
    required property int runState
    required property string message
    readonly property bool manual: action === OptimizeTaskModel.Manual
    readonly property bool inert: !runnable
    readonly property bool finished: runState === OptimizeTaskModel.Success || runState === OptimizeTaskModel.Failure
    property bool hovering: hover.hovered

    objectName: "card:" + title
    radius: 20
    color: Theme.alpha(Theme.panel, Math.min(1, Theme.panel.a * (hovering ? 1.6 : 1)))
    border.width: 0.5
    border.color: selected ? Theme.alpha(tint, 0.45)
                 : hovering ? Theme.alpha(tint, 0.3) : Theme.panelBorder
    implicitHeight: row.implicitHeight + 36
    Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
    Behavior on border.color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }

    HoverHandler { id: hover }
    // By keyboard the card is a check box of its own: Space or Return
    // picks it; its run button is the next stop.
    activeFocusOnTab: !inert
    Accessible.role: Accessible.CheckBox
    Accessible.name: L10n.t(title)
    Accessible.checkable: !inert
    Accessible.checked: selected
    Accessible.focusable: true
    Accessible.onToggleAction: if (!card.inert) AppState.optimize.toggle(card.title)
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!card.inert) AppState.optimize.toggle(card.title)
        }
    }
    FocusRing { radius: card.radius + 3 }
    TapHandler {
        objectName: "cardTap"
        enabled: !card.inert
        // The run button is the one part of the card that does not toggle.
        onTapped: (eventPoint) => {
            const p = runButton.mapFromItem(card, eventPoint.position)
            if (runButton.visible && runButton.contains(p)) return
            if (!card.inert) AppState.optimize.toggle(card.title)
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        VeskIcon {
            objectName: "checkbox"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 10
            name: card.selected ? "checkmark.circle.fill" : "circle"
            size: 18 / 0.75
            color: card.selected && !card.inert ? Theme.veskSage : Theme.textTertiary
            opacity: card.inert ? 0.35 : 1
        }
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 40; height: 40; radius: 12
            color: Theme.alpha(card.tint, 0.15)
            VeskIcon {
                anchors.centerIn: parent
                name: card.symbol
                size: 16 / 0.75
                color: card.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Text {
                id: titleText
                Layout.fillWidth: true
                text: L10n.t(card.title)
                font: Theme.veskHeadline
                color: "white"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                HoverHandler { id: titleHover }
                VeskToolTip {
                    visible: titleHover.hovered && parent.truncated
                    text: parent.text
                }
            }
            Text {
                Layout.fillWidth: true
                text: L10n.t(card.detail)
                font: Theme.veskFootnote
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Item {
                objectName: "badge"
                property string shown: card.runState === OptimizeTaskModel.Success || card.runState === OptimizeTaskModel.Failure
                                       ? card.message
                                       : card.runState === OptimizeTaskModel.Running ? L10n.t("执行中") : tag.text
                Layout.fillWidth: true
                implicitHeight: Math.max(stateLabel.implicitHeight, tagBox.implicitHeight)
                Row {
                    id: stateLabel
                    visible: card.runState !== OptimizeTaskModel.Idle
                    width: parent.width
                    spacing: 5
                    VeskIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: card.runState === OptimizeTaskModel.Success ? "checkmark.circle.fill"
                            : card.runState === OptimizeTaskModel.Failure ? "exclamationmark.triangle.fill" : "hourglass"
                        color: stateText.color
                        size: Theme.veskFootnote.pointSize / 0.75
                    }
                    Text {
                        id: stateText
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24
                        text: card.runState === OptimizeTaskModel.Running ? L10n.t("执行中") : card.message
                        font: Theme.veskFootnote
                        color: card.runState === OptimizeTaskModel.Success ? Theme.veskSafeText : Theme.veskCautionText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Rectangle {
                    id: tagBox
                    visible: card.runState === OptimizeTaskModel.Idle
                    readonly property color ink: card.manual || card.inert ? Theme.textTertiary
                                                : card.needsRoot ? Theme.veskCaution : Theme.veskSage
                    implicitWidth: tag.implicitWidth + 14
                    implicitHeight: tag.implicitHeight + 4
                    width: Math.min(implicitWidth, parent.width); height: implicitHeight
                    HoverHandler { id: tagHover }
                    VeskToolTip {
                        visible: tagHover.hovered && tag.truncated
                        text: tag.text
                    }
                    radius: height / 2
                    color: card.manual || card.inert ? Theme.white(0.06) : Theme.alpha(ink, 0.14)
                    Text {
                        id: tag
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, tagBox.width - 14)
                        elide: Text.ElideRight
                        text: card.manual ? L10n.t("仅引导")
                            : !card.runnable ? L10n.t("本系统不提供此项维护")
                            : card.needsRoot ? L10n.t("需授权") : L10n.t("可直接执行")
                        font: Theme.weighted(Theme.veskCaption, Font.Medium)
                        color: card.manual || card.inert ? Theme.textTertiary
                             : card.needsRoot ? Theme.veskCautionText : Theme.veskSageText
                    }
                }
            }
        }
        AbstractButton {
            FocusRing { radius: Math.min(parent.height / 2, 8) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            id: runButton
            objectName: "runButton"
            visible: card.runnable
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24; implicitHeight: 24
            enabled: card.runState !== OptimizeTaskModel.Running
            readonly property string glyph: card.finished ? "arrow.clockwise" : "play.fill"
            VeskToolTip {
                visible: parent.hovered
                text: L10n.t("执行此任务")
            }
            Accessible.name: L10n.t("执行此任务")
            background: Rectangle {
                radius: 12
                color: Theme.white(card.hovering ? 0.12 : 0.06)
            }
            contentItem: Item {
                VeskIcon {
                    anchors.centerIn: parent
                    name: runButton.glyph
                    size: Theme.veskFootnote.pointSize / 0.75
                    color: card.runState === OptimizeTaskModel.Running ? Theme.veskCaution : Theme.textSecondary
                }
            }
            onClicked: AppState.optimize.runTask(card.title)
        }
    }
}
