// Opens the settings sheet; by mouse, or by Space or Return once it has the
// keyboard focus.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: button
    objectName: "settingsButton"
    width: 30
    height: 30
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: L10n.t("设置")
    Accessible.onPressAction: AppState.openSettings()
    Keys.onSpacePressed: AppState.openSettings()
    Keys.onReturnPressed: AppState.openSettings()
    Keys.onEnterPressed: AppState.openSettings()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.navPill
    }
    VeskIcon {
        anchors.centerIn: parent
        name: "gearshape"
        size: 15
        color: Theme.textSecondary
    }
    FocusRing { radius: height / 2 }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: AppState.openSettings()
    }
    // The tip comes with the first hover or focus, loaded by file: its
    // control library is then no part of the start.
    Loader {
        active: area.containsMouse || button.activeFocus
        source: "qrc:/qt/qml/Vesk/Kit/VeskToolTip.qml"
        onLoaded: {
            item.parent = button
            item.text = L10n.t("设置（⌘,）")
            item.delay = 600
            item.visible = true
        }
    }
}
