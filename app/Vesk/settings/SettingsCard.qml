// The settings sheet's card background: a rounded panel with a hairline edge.
import QtQuick
import Vesk.Kit

Rectangle {
    radius: 10
    color: Theme.panel
    border.color: Theme.panelBorder
    border.width: 0.5
}
