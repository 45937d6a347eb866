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
    width: 360
    height: 680
    minimumWidth: 360
    maximumWidth: 360
    minimumHeight: 680
    maximumHeight: 680

    MenuBarPanel {
        anchors.fill: parent
    }
    FocusReveal { window: panelWindow }
}
