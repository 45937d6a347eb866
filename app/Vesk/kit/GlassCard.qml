import QtQuick
import QtQuick.Layouts
import Vesk.Kit

// The translucent rounded panel that frames a group of content. It spans the
// full width it is given, with its content at the leading edge, padded on all
// four sides; its height is the content's.
//
//   GlassCard { cornerRadius: 14; padding: 16; Column { ... } }
Item {
    id: root
    default property alias content: holder.data
    property real cornerRadius: 14
    property real padding: 16

    Layout.fillWidth: true
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding
    height: implicitHeight

    // The regular translucent material over the app's dark backgrounds,
    // over a soft shadow, painted once per size.
    GlassGround {
        objectName: "cardGround"
        anchors.fill: parent
        anchors.margins: -room
        room: 8
        radius: root.cornerRadius
        color: Qt.rgba(1, 1, 1, 0.07)
        borderWidth: 0.5
        borderColor: Qt.rgba(1, 1, 1, 0.1)
        shadowColor: Qt.rgba(0, 0, 0, 0.06)
        shadowBlur: 6
        shadowOffsetY: 2
    }
    Item {
        id: holder
        x: root.padding
        y: root.padding
        width: Math.max(0, root.width - 2 * root.padding)
        height: childrenRect.height
    }
}
