// The tab selector: a planet, then one button per tab on a capsule; the
// selected tab's capsule slides to the new tab.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: pill
    objectName: "navPill"
    width: row.width + 8
    height: row.height + 8

    readonly property var titles: ({
        "clean": "清理", "software": "软件", "optimize": "优化",
        "analyze": "分析", "status": "状态"
    })

    // Shadow: black at 25 %, radius 12, 4 down.
    GlassCardShadow {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.25)
        radius: height / 2
        blur: 12
        offsetY: 4
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.navPill
        border.color: Theme.panelBorder
        border.width: 0.5
    }

    Rectangle {
        id: indicator
        objectName: "navIndicator"
        readonly property Item target: repeater.count > 0 ? repeater.itemAt(Theme.tabs.indexOf(AppState.tab)) : null
        x: target ? row.x + target.x : 0
        y: row.y
        width: target ? target.width : 0
        height: target ? target.height : 0
        radius: height / 2
        color: Theme.navPillActive
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }

    Row {
        id: row
        x: 4; y: 4
        spacing: 2

        Item {
            width: 10 + 22 + 4
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            PlanetView {
                x: 10
                kind: "earth"
                diameter: 22
                animated: false
            }
        }

        Repeater {
            id: repeater
            model: Theme.tabs
            delegate: Item {
                id: tabButton
                required property string modelData
                readonly property bool selected: AppState.tab === modelData
                objectName: "tab_" + modelData
                width: label.implicitWidth + 28
                height: label.implicitHeight + 18

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: L10n.t(pill.titles[tabButton.modelData])
                    font.pixelSize: 14
                    font.weight: tabButton.selected ? Font.DemiBold : Font.Normal
                    color: "white"
                    opacity: tabButton.selected ? 1 : 0.64
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 13
                    maximumLineCount: 1
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: if (AppState.tab !== tabButton.modelData) AppState.tab = tabButton.modelData
                }
            }
        }
    }
}
