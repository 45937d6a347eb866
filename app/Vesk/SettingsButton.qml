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
    Text {
        anchors.centerIn: parent
        text: "\u2699"
        font.pixelSize: 15
        font.weight: Font.Medium
        color: "white"
        opacity: 0.64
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
