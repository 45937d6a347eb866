import QtQuick
import QtQuick.Layouts
import Vesk.Kit

// A wide button for destructive or far-reaching actions: press and hold, a
// fill sweeps across for `holdDuration` seconds, and `confirm` is emitted when
// it is full. Letting go early rewinds the fill and nothing runs. After
// confirming, the button shows `doneTitle` with a check mark for 1.8 s and
// then returns to rest by itself.
//
// Only a press held for the whole duration confirms: a plain click, a key
// press that is let go early, and an accessibility "press" action run nothing.
// The keyboard can confirm by holding Space or Return for the duration (key
// auto-repeat, even when X sends it as a release and a press, does not count
// as a new press nor as letting go).
Item {
    id: root

    enum Style { Tinted, SolidWhite }

    property string title
    property string doneTitle
    property color tint: Theme.veskDanger
    property int style: HoldToConfirmButton.Tinted
    property real holdDuration: 1.0
    signal confirm()

    readonly property bool holding: logic.holding
    readonly property bool completed: logic.completed
    // The fill as drawn, 0..1 (animated towards logic.progress).
    property real fill: 0

    readonly property bool solidWhite: style === HoldToConfirmButton.SolidWhite
    readonly property color labelColor: solidWhite ? Qt.rgba(0.12, 0.12, 0.12, 1)
        : (logic.completed || logic.progress > 0.45) ? "white" : tint

    implicitHeight: 46
    // The label's natural width: check mark and spacing when done, then the text.
    readonly property real labelWidth: logic.completed ? 14.5 + 6 + doneText.implicitWidth : titleText.implicitWidth
    implicitWidth: Math.max(200, labelWidth + 8)
    Layout.minimumWidth: 200

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    FocusRing { radius: root.height / 2 + 3; z: 10 }
    Accessible.description: L10n.t("按住不放以确认操作")

    HoldToConfirmState {
        id: logic
        holdDuration: root.holdDuration
        onHoldStarted: {
            springBack.stop(); settle.stop()
            sweep.duration = isFinite(root.holdDuration) && root.holdDuration > 0
                ? root.holdDuration * 1000 : 0
            sweep.restart()
        }
        onHoldCancelled: { sweep.stop(); settle.stop(); springBack.restart() }
        onDoneEnded: { sweep.stop(); springBack.stop(); settle.restart() }
        onConfirmed: root.confirm()
    }
    NumberAnimation { id: sweep; target: root; property: "fill"; to: 1; easing.type: Easing.Linear }
    NumberAnimation {
        id: springBack; target: root; property: "fill"; to: 0
        duration: logic.cancelMillis; easing: logic.cancelEasing
    }
    NumberAnimation {
        id: settle; target: root; property: "fill"; to: 0
        duration: Theme.snapDuration; easing: Theme.snap
    }

    // A hold ends with whatever ends the press: a hidden or disabled button,
    // or focus leaving during a keyboard hold, cancels it.
    function isHoldKey(key) { return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter }
    Keys.onPressed: (event) => {
        if (!root.isHoldKey(event.key)) return
        event.accepted = true
        logic.keyPress(event.key, event.isAutoRepeat)
    }
    Keys.onReleased: (event) => {
        if (!root.isHoldKey(event.key)) return
        event.accepted = true
        logic.keyRelease(event.key, event.isAutoRepeat)
    }
    onActiveFocusChanged: if (!activeFocus) logic.keyCancel()
    onEnabledChanged: if (!enabled) { logic.keyCancel(); logic.release() }
    onVisibleChanged: if (!visible) { logic.keyCancel(); logic.release() }

    Item {
        id: body
        anchors.fill: parent
        scale: logic.holding && !logic.completed ? 1.02 : 1
        Behavior on scale { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }

        GlassCardShadow {
            anchors.fill: parent
            visible: root.solidWhite
            radius: 23; blur: 10; offsetY: 3
            color: Qt.rgba(0, 0, 0, 0.28)
        }
        Rectangle {
            anchors.fill: parent
            radius: 23
            color: root.solidWhite ? "white"
                 : Qt.rgba(root.tint.r, root.tint.g, root.tint.b, logic.completed ? 1 : 0.12)
            Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        }
        Rectangle {
            id: fillShape
            height: parent.height
            width: parent.width * Math.max(0, Math.min(root.fill, 1))
            radius: Math.min(23, width / 2)
            color: root.solidWhite ? Qt.rgba(0, 0, 0, 0.16) : root.tint
            opacity: logic.completed ? 1 : 0.9
        }
        RowLayout {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 8)
            spacing: 6
            VeskIcon {
                visible: logic.completed
                name: "checkmark"
                color: root.labelColor
                size: 14.5  // the callout size
                Layout.alignment: Qt.AlignVCenter
            }
            Item {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: logic.completed ? doneText.implicitWidth : titleText.implicitWidth
                implicitHeight: titleText.implicitHeight
                LabelText {
                    id: titleText
                    objectName: "title"
                    anchors.fill: parent
                    text: root.title
                    opacity: logic.completed ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
                }
                LabelText {
                    id: doneText
                    anchors.fill: parent
                    text: root.doneTitle
                    opacity: logic.completed ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 23
            color: "transparent"
            border.width: 1
            border.color: root.solidWhite ? Qt.rgba(0, 0, 0, 0.06)
                        : Qt.rgba(root.tint.r, root.tint.g, root.tint.b, logic.holding ? 0.6 : 0.25)
            Behavior on border.color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !logic.completed
        onPressed: logic.press()
        onReleased: logic.release()
        onCanceled: logic.release()
    }

    component LabelText: Text {
        font: Theme.weighted(Theme.veskBody, Font.DemiBold)
        color: root.labelColor
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        // Shrinks to three quarters of its size before it is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: Math.max(1, font.pointSize * 0.75)
        minimumPixelSize: Math.max(1, Math.floor(font.pixelSize * 0.75))
    }
}
