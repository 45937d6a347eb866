// The panel that drops down from the tray icon: a frameless popup window
// that closes when it loses focus.
import QtQuick
import QtQuick.Window
import Vesk.App

Window {
    id: panel
    objectName: "panelPopup"
    flags: Qt.Popup | Qt.FramelessWindowHint
    width: 360
    height: 680
    color: "transparent"
    onActiveChanged: if (!active) hide()
    onVisibleChanged: {
        AppState.monitor.setMenuPanelVisible(visible)
        if (visible)
            AppState.monitor.start()
    }

    MenuBarPanel {
        anchors.fill: parent
    }
}
