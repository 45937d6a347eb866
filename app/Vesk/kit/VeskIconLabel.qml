// A title beside its icon. The title is a key of the application's own string
// tables; callers that want L10n's translation pass L10n.t(...) as the title.
import QtQuick
import Vesk.Kit

Row {
    id: root
    required property string title
    required property string icon
    property color color: "white"
    property font font: Theme.veskBody

    spacing: 6

    VeskIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: root.icon
        color: root.color
        size: root.font.pointSize / 0.75
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: L10n.t(root.title)
        color: root.color
        font: root.font
    }
}
