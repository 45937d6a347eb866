import QtQuick
import Vesk.Kit

// A capsule button for one asynchronous action that shows its own progress
// and outcome: icon and title at rest; a spinner and the working title while
// the action runs (further presses are ignored); a check mark and
// `successTitle`, or a warning icon and a short error text with a shake, when
// it ends; back to rest 1.6 s later.
//
// `action` is a function; it may return a Promise. Returning (or resolving)
// is success; throwing (or rejecting) is an error. An error object with a
// string `errorDescription` shows that text whole; any other error shows its
// message cut to 24 characters.
Item {
    id: root

    property string title
    property var loadingTitle          // optional text; absent: L10n.fill(L10n.t("%@中…"), [title])
    property string successTitle
    property string systemImage
    property color tint: Theme.tab("clean").accent
    property var labelOverride        // optional colour; absent: white
    property var action

    readonly property int phase: logic.phase
    readonly property var errorMessage: logic.errorMessage
    readonly property color foreground: {
        switch (logic.phase) {
        case PhaseButtonState.Success: return "white"
        case PhaseButtonState.Error: return Qt.rgba(0, 0, 0, 0.85)
        default: return hasValue(labelOverride) ? labelOverride : "white"
        }
    }
    readonly property color fill: {
        switch (logic.phase) {
        case PhaseButtonState.Loading: return Qt.rgba(tint.r, tint.g, tint.b, 0.75)
        case PhaseButtonState.Success: return Theme.veskSage
        case PhaseButtonState.Error: return Qt.rgba(0.97, 0.82, 0.35, 1)
        default: return tint
        }
    }
    readonly property color border: {
        switch (logic.phase) {
        case PhaseButtonState.Loading: return "transparent"
        case PhaseButtonState.Success: return Qt.rgba(Theme.veskSage.r, Theme.veskSage.g, Theme.veskSage.b, 0.5)
        case PhaseButtonState.Error: return Qt.rgba(0, 0, 0, 0.12)
        default: return Qt.rgba(tint.r, tint.g, tint.b, 0.4)
        }
    }
    readonly property string text: {
        switch (logic.phase) {
        case PhaseButtonState.Loading: return hasValue(loadingTitle) ? loadingTitle : L10n.fill(L10n.t("%@中…"), [title])
        case PhaseButtonState.Success: return successTitle
        case PhaseButtonState.Error: return hasValue(logic.errorMessage) ? logic.errorMessage : L10n.t("失败")
        default: return title
        }
    }
    readonly property string icon: {
        switch (logic.phase) {
        case PhaseButtonState.Success: return "checkmark"
        case PhaseButtonState.Error: return "exclamationmark.triangle.fill"
        default: return systemImage
        }
    }

    function hasValue(v) { return v !== undefined && v !== null }

    function run() {
        const token = logic.begin()
        if (token === 0) return
        let result
        try {
            result = typeof root.action === "function" ? root.action() : undefined
        } catch (error) {
            logic.fail(token, error)
            return
        }
        Promise.resolve(result).then(() => logic.succeed(token), (error) => logic.fail(token, error))
    }

    implicitHeight: 36
    implicitWidth: 14.5 + 8 + label.implicitWidth + 32

    activeFocusOnTab: true
    // A button that cannot act says so by fading, as every kit control does.
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: title
    FocusRing { radius: root.height / 2 + 3; z: 10 }
    Accessible.onPressAction: if (logic.phase === PhaseButtonState.Idle) run()
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        event.accepted = true
        if (!event.isAutoRepeat && logic.phase === PhaseButtonState.Idle) run()
    }

    PhaseButtonState { id: logic }

    Item {
        id: body
        width: parent.width
        height: parent.height

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: root.fill
            border.width: 1
            border.color: root.border
            Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
            Behavior on border.color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 14.5; height: 14.5
                anchors.verticalCenter: parent.verticalCenter
                VeskIcon {
                    anchors.fill: parent
                    visible: logic.phase !== PhaseButtonState.Loading
                    name: root.icon
                    size: 14.5
                    color: root.foreground
                }
                PhaseButtonSpinner {
                    anchors.fill: parent
                    visible: logic.phase === PhaseButtonState.Loading
                    running: visible
                    color: root.foreground
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                font: Theme.weighted(Theme.veskCallout, Font.DemiBold)
                color: root.foreground
                maximumLineCount: 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(0, root.width - 32 - 14.5 - 8))
            }
        }

        // A short horizontal shake whenever the button enters or leaves the error state.
        property bool inError: logic.phase === PhaseButtonState.Error
        onInErrorChanged: shake.restart()
        SequentialAnimation {
            id: shake
            objectName: "shake"
            NumberAnimation { target: body; property: "x"; to: 8; duration: 80; easing.type: Easing.OutQuad }
            NumberAnimation { target: body; property: "x"; to: -8; duration: 80; easing.type: Easing.InOutQuad }
            NumberAnimation { target: body; property: "x"; to: 4; duration: 80; easing.type: Easing.InOutQuad }
            NumberAnimation { target: body; property: "x"; to: 0; duration: 80; easing.type: Easing.InOutQuad }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: logic.phase !== PhaseButtonState.Loading
        onClicked: if (logic.phase === PhaseButtonState.Idle) root.run()
    }
}
