import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The round close button of the app's sheets; Escape closes the sheet too.
//
// It closes the sheet it sits in: the nearest enclosing Popup, or else its
// window when that window is a sheet (it has a transient parent). A caller may
// instead give `dismiss`, a function that closes the sheet.
Item {
    id: root
    objectName: "sheetClose"
    property var dismiss
    signal dismissed()

    implicitWidth: 26
    implicitHeight: 26

    function close() {
        if (typeof dismiss === "function") dismiss()
        else SheetCloseButtonHelper.dismiss(root)
        dismissed()
    }

    Accessible.role: Accessible.Button
    Accessible.name: L10n.t("关闭")
    Accessible.focusable: true
    Accessible.onPressAction: close()
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            root.close()
        }
    }
    FocusRing { radius: root.width / 2 + 3; z: 10 }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.1)
    }
    VeskIcon {
        anchors.centerIn: parent
        name: "xmark"
        size: 12
        color: Theme.textSecondary
    }
    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        // Only the circle takes clicks.
        containmentMask: QtObject {
            function contains(point: point) : bool {
                const dx = point.x - root.width / 2, dy = point.y - root.height / 2
                const r = Math.min(root.width, root.height) / 2
                return dx * dx + dy * dy <= r * r
            }
        }
        onClicked: root.close()
    }
    VeskToolTip {
        visible: hover.hovered || root.activeFocus
        text: L10n.t("关闭")
        delay: 600
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.visible && root.enabled
        context: Qt.WindowShortcut
        onActivated: root.close()
    }
}
