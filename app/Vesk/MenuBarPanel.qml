// The menu-bar panel's content; an empty panel until it is built.
// Whichever window holds it (the tray's popup or the VESK_PANEL window), it
// tells the monitor while it is on screen, so sampling follows what the
// user sees.
import QtQuick
import Vesk.Kit
import Vesk.App

Rectangle {
    id: panel
    implicitWidth: 360
    implicitHeight: 680
    color: Theme.panelBackground

    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
    onOnScreenChanged: AppState.monitor.setMenuPanelVisible(onScreen)
    Component.onCompleted: if (onScreen) AppState.monitor.setMenuPanelVisible(true)
    Component.onDestruction: if (onScreen) AppState.monitor.setMenuPanelVisible(false)
}
