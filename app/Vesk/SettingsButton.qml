// Opens the settings sheet; by mouse, or by Space or Return once it has the
// keyboard focus.
import QtQuick
import QtQuick.Controls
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
    VeskToolTip {
        visible: area.containsMouse || parent.activeFocus
        text: L10n.t("设置（⌘,）")
        delay: 600
    }
}
