// A card of the menu-bar panel: its content in a column with the inner
// padding, on the card background, as wide as it is offered.
import QtQuick
import Vesk.Kit

Item {
    id: card
    default property alias content: column.data
    property real padding: 6
    property alias spacing: column.spacing
    property real minimumHeight: 0
    implicitHeight: Math.max(column.implicitHeight + 2 * padding, minimumHeight)

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 0.5
    }
    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
    }
}
