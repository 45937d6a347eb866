// The tab selector: a planet, then one button per tab on a capsule; the
// selected tab's capsule slides to the new tab. For the keyboard and screen
// readers it is a radio group: every tab is a focus stop, Space or Return
// selects the focused tab, and the arrow keys move to the next or previous
// tab and select it.
import QtQuick
import Vesk.Kit
import Vesk.App

Item {
    id: pill
    objectName: "navPill"
    width: row.width + 8
    height: row.height + 8


    function select(tab) {
        if (AppState.tab !== tab) AppState.tab = tab
    }
    // The tab `step` places after `tab`, wrapping around.
    function neighbour(tab, step) {
        const tabs = Theme.tabs
        return tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length]
    }
    function focusTab(tab) {
        const button = repeater.itemAt(Theme.tabs.indexOf(tab))
        if (button) button.forceActiveFocus(Qt.TabFocusReason)
    }

    readonly property var titles: ({
        "clean": "清理", "software": "软件", "optimize": "优化",
        "analyze": "分析", "status": "状态"
    })

    // Shadow: black at 25 %, radius 12, 4 down.
    GlassCardShadow {
        anchors.fill: parent
        color: Theme.black(0.25)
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
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: label.text
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: pill.select(modelData)
                Keys.onSpacePressed: pill.select(modelData)
                Keys.onReturnPressed: pill.select(modelData)
                Keys.onEnterPressed: pill.select(modelData)
                Keys.onRightPressed: step(1)
                Keys.onLeftPressed: step(-1)
                function step(by) {
                    const next = pill.neighbour(modelData, by)
                    pill.select(next)
                    pill.focusTab(next)
                }

                FocusRing { radius: height / 2 }

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: L10n.t(pill.titles[tabButton.modelData])
                    font.pixelSize: 14
                    font.weight: tabButton.selected ? Font.DemiBold : Font.Normal
                    color: "white"
                    // Unselected tabs dim to the secondary text colour, which still reads.
                    opacity: tabButton.selected ? 1 : Theme.textSecondary.a
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 13
                    maximumLineCount: 1
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: pill.select(tabButton.modelData)
                }
            }
        }
    }
}
