// Opens the settings sheet.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: button
    objectName: "settingsButton"
    width: 30
    height: 30

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.navPill
    }
    VeskIcon {
        anchors.centerIn: parent
        name: "gearshape"
        size: 15
        color: Qt.rgba(1, 1, 1, 0.64)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: AppState.openSettings()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: L10n.t("设置（⌘,）")
    ToolTip.delay: 600
}
