// Shown while an update is available; pressing it (or Space or Return once
// it has the keyboard focus) asks for the user-initiated check.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: badge
    objectName: "updateBadge"
    // The version on offer; empty hides the badge.
    property string version: Updater.availableVersion
    visible: version !== ""
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: Updater.checkForUpdates()
    Keys.onSpacePressed: Updater.checkForUpdates()
    Keys.onReturnPressed: Updater.checkForUpdates()
    Keys.onEnterPressed: Updater.checkForUpdates()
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
            color: Theme.updateGreen
        }
        Text {
            id: label
            text: L10n.fill(L10n.t("更新 %@"), [badge.version])
            font: Theme.weighted(Theme.veskFootnote, Font.Medium)
            color: "white"
        }
    }
    FocusRing { radius: height / 2 }
    MouseArea {
        anchors.fill: parent
        onClicked: Updater.checkForUpdates()
    }
}
