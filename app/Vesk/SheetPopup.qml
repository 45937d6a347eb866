// A modal sheet over the main window. Its size is the content's own unless
// fixed; Escape or a press outside dismisses it.
import QtQuick
import QtQuick.Controls
import Vesk.Kit

Popup {
    id: sheet
    property bool shown: false
    property Component content
    property real fixedWidth: 0
    property real fixedHeight: 0
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: shown
    onClosed: if (shown) dismissed()

    width: fixedWidth > 0 ? fixedWidth : (loader.item ? loader.item.implicitWidth : 0)
    height: fixedHeight > 0 ? fixedHeight : (loader.item ? loader.item.implicitHeight : 0)

    background: Rectangle {
        color: "#1c1f26"
        radius: 12
        border.color: Theme.panelBorder
        border.width: 0.5
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    contentItem: Loader {
        id: loader
        active: sheet.visible
        sourceComponent: sheet.content
    }
}
