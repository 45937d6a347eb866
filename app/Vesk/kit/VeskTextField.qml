import QtQuick
import QtQuick.Controls
import Vesk.Kit

// The app's text field: white text on the glass panel, a light border that
// turns into the focus ring while it is being typed in.
TextField {
    id: field
    color: "white"
    placeholderTextColor: Theme.textTertiary
    selectionColor: Qt.rgba(1, 1, 1, 0.3)
    selectedTextColor: "white"
    font: Theme.veskCallout
    // Named by what it asks for unless the caller names it.
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    leftPadding: 10; rightPadding: 10
    topPadding: 7; bottomPadding: 7
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 32
        radius: 8
        color: Theme.panel
        border.width: field.activeFocus ? 2 : 0.5
        border.color: field.activeFocus ? Qt.rgba(1, 1, 1, 0.85) : Theme.panelBorder
    }
}
