// The menu-bar panel's content; an empty panel until it is built.
import QtQuick
import Vesk.Kit

Rectangle {
    implicitWidth: 360
    implicitHeight: 680
    color: "#14171d"
}
