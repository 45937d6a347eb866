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
    height: 680
    color: "transparent"
    onActiveChanged: if (!active) hide()

    MenuBarPanel {
        anchors.fill: parent
    }
    FocusReveal { window: panel }
}
