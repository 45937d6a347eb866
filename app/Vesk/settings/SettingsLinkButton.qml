// A plain text button of the settings sheet.
import QtQuick
import Vesk.Kit

Text {
    id: button
    signal clicked()
    font.pixelSize: 12
    font.weight: Font.Medium
    color: Theme.linkBlue
    opacity: enabled ? 1 : 0.4
    Pressable {
        anchors.margins: -4
        name: button.text
        radius: 4
        onActivated: button.clicked()
    }
}
