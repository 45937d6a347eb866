import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's drop-down picker: the chosen text on a glass capsule with a
// chevron, elided with "…" when it is long (the whole text in a tool tip),
// and a list on the sheet ground. The focus ring shows while it has the
// keyboard focus; Space, Return or the arrow keys work it.
ComboBox {
    id: control
    // The text a row of the list shows; the model's text unless given.
    property var label: (index) => control.textAt(index)
    font: Theme.veskCallout
    leftPadding: 10
    rightPadding: 28
    implicitHeight: 30
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText
    VeskToolTip {
        visible: parent.hovered && label.truncated
        text: parent.displayText
        delay: 500
    }
    contentItem: Text {
        id: label
        text: control.displayText
        font: control.font
        color: "white"
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    indicator: VeskIcon {
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.down"
        size: 10
        color: Theme.textSecondary
    }
    background: Rectangle {
        radius: 8
        color: Qt.rgba(1, 1, 1, control.pressed ? 0.14 : control.hovered ? 0.11 : 0.08)
        border.width: 0.5
        border.color: Theme.panelBorder
        FocusRing { radius: parent.radius + 3; visible: control.activeFocus }
    }
    delegate: ItemDelegate {
        required property int index
        width: control.width
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.label(index)
            font: control.font
            color: "white"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: highlighted ? Qt.rgba(1, 1, 1, 0.12) : "transparent"; radius: 6 }
    }
    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollBar.vertical: VeskScrollBar {}
        }
        background: Rectangle {
            radius: 10
            color: Theme.sheetBackground
            border.width: 0.5
            border.color: Theme.panelBorder
        }
    }
}
