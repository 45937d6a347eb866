// An empty page in the tab's colours, for a page that is not built yet.
import QtQuick
import Vesk.Kit

Item {
    id: page
    property string tab: "clean"
    readonly property var theme: Theme.tab(tab)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 24
        anchors.topMargin: 16
        radius: 16
        color: page.theme.accentSoft
        border.color: Theme.panelBorder
        border.width: 0.5
    }
}
