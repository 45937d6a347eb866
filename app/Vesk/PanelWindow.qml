// The menu-bar panel in an ordinary window (VESK_PANEL=1), for looking at it
// without a tray.
import QtQuick
import QtQuick.Window
import Vesk.Kit
import Vesk.App
import Vesk.Kit

Window {
    id: panelWindow
    objectName: "panelWindow"
    title: L10n.t("菜单栏面板")
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    // As tall as the panel's content, no band below it.
    width: 360
    height: content.implicitHeight
    minimumWidth: 360
    maximumWidth: 360
    minimumHeight: height
    maximumHeight: height

    MenuBarPanel {
        id: content
        anchors.fill: parent
    }
    FocusReveal { window: panelWindow }
}
