// Shown while an update is available; pressing it asks for the
// user-initiated check.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: badge
    objectName: "updateBadge"
    visible: Updater.availableVersion !== ""
    width: visible ? content.width + 28 : 0
    height: content.height + 14

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.navPill
        border.color: Theme.panelBorder
        border.width: 0.5
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        opacity: 0.64
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6; height: 6; radius: 3
            color: Qt.rgba(92 / 255, 217 / 255, 143 / 255, 1)
        }
        Text {
            text: L10n.t("更新 %@").replace("%@", Updater.availableVersion)
            font: Theme.weighted(Theme.veskFootnote, Font.Medium)
            color: "white"
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: Updater.checkForUpdates()
    }
}
