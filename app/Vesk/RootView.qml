// The whole content of the main window: the selected tab's gradient, the
// navigation bar (tab pill, settings button, update badge), the page of the
// selected tab and the sheets. The start-up and tab-change work live in
// RootController.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: rootView
    objectName: "rootView"

    readonly property var theme: Theme.tab(AppState.tab)

    RootController { id: controller }
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    // Back layer: the tab's gradient, eased over 0.7 s when the tab changes.
    Rectangle {
        id: background
        anchors.fill: parent
        property color topColor: rootView.theme.gradientTop
        property color bottomColor: rootView.theme.gradientBottom
        Behavior on topColor { ColorAnimation { duration: 700; easing.type: Easing.InOutQuad } }
        Behavior on bottomColor { ColorAnimation { duration: 700; easing.type: Easing.InOutQuad } }
        gradient: Gradient {
            GradientStop { position: 0; color: background.topColor }
            GradientStop { position: 1; color: background.bottomColor }
        }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: navBar
            objectName: "navBar"
            width: parent.width
            height: navPill.height + 8

            NavPill {
                id: navPill
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
            }

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 78
                y: 8
                height: navPill.height
                spacing: 0

                SettingsButton {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item { width: 8; height: 1 }
                UpdateBadge {
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        PageHost {
            id: pageContent
            width: parent.width
            height: parent.height - navBar.height
        }
    }

    // The sheets are built once the first frame is on screen (or at once
    // when one is asked for before that): the start shows none of them.
    Loader {
        id: sheetsLoader
        anchors.fill: parent
        source: "Sheets.qml"
        active: loadWhenShown || AppState.showSettings || AppState.showAITools || AppState.showExclusions
                || AppState.showSafetyLab
        property bool loadWhenShown: false
        // Built over the frames after the first when nothing asks for a
        // sheet yet; at once when one is asked for.
        asynchronous: !(AppState.showSettings || AppState.showAITools || AppState.showExclusions
                        || AppState.showSafetyLab)
        Connections {
            target: rootView.Window.window
            enabled: !sheetsLoader.loadWhenShown
            function onFrameSwapped() { sheetsLoader.loadWhenShown = true }
        }
    }
}
