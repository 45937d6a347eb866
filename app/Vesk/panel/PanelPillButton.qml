// A full-width pill of the panel that reacts over its whole area.
import QtQuick
import Vesk.Kit

Rectangle {
    id: pill
    property string title
    property string symbol
    property color foreground
    property font font
    property real verticalPadding
    property string help
    signal clicked()
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        VeskIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.symbol; color: pill.foreground; size: pill.font.pixelSize
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.title; font: pill.font; color: pill.foreground
        }
    }
    VeskToolTip {
        visible: parent.help !== "" && (press.hovered || press.activeFocus)
        text: parent.help
        delay: 600
    }
    Pressable { id: press; name: pill.title; radius: pill.radius; onActivated: pill.clicked() }
}
