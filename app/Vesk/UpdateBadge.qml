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
    readonly property string title: L10n.fill(L10n.t("更新 %@"), [version])
    Accessible.name: title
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
    // Built only while a version is on offer: most starts show no badge,
    // and its face would be one more to load before the first frame.
    Loader {
        id: content
        anchors.centerIn: parent
        active: badge.visible
        sourceComponent: Row {
            spacing: 5
            opacity: 0.64
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6; height: 6; radius: 3
                color: Theme.updateGreen
            }
            Text {
                text: badge.title
                font: Theme.weighted(Theme.veskFootnote, Font.Medium)
                color: "white"
            }
        }
    }
    FocusRing { radius: height / 2 }
    MouseArea {
        anchors.fill: parent
        onClicked: Updater.checkForUpdates()
    }
}
