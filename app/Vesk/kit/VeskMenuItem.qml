import QtQuick
import QtQuick.Controls
import Vesk.Kit

// A row of a VeskMenu: white text, a soft highlight under the pointer or
// the keyboard, dimmed when disabled.
MenuItem {
    id: item
    font: Theme.veskCallout
    implicitHeight: visible ? 30 : 0
    leftPadding: 10
    rightPadding: 10
    Accessible.name: text
    contentItem: Text {
        text: item.text
        font: item.font
        color: Qt.rgba(1, 1, 1, item.enabled ? 1 : 0.4)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 172
        radius: 6
        color: item.highlighted ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
    }
}
