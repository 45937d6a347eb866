// A plain text button of the settings sheet.
import QtQuick

Text {
    id: button
    signal clicked()
    font.pixelSize: 12
    font.weight: Font.Medium
    color: Qt.rgba(122 / 255, 165 / 255, 1, 1)
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
