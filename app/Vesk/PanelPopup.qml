// The panel that drops down from the tray icon: a frameless popup window
// that closes when it loses focus. The panel itself tells the monitor when
// it is on screen.
import QtQuick
import QtQuick.Window
import Vesk.Kit
import Vesk.App

Window {
    id: panel
    objectName: "panelPopup"
    flags: Qt.Popup | Qt.FramelessWindowHint
    width: 360
    // As tall as the panel's content, no band below it.
    height: content.implicitHeight
    color: "transparent"
    onActiveChanged: if (!active) hide()

    MenuBarPanel {
        id: content
        anchors.fill: parent
    }
    FocusReveal { window: panel }
}
