// One explanatory line of the clean results' permissions card.
import QtQuick
import Vesk.Kit

Row {
    id: line
    property string icon
    property string text
    width: parent ? parent.width : 300
    spacing: 7
    VeskIcon { name: line.icon; size: 10; width: 14; color: Theme.textTertiary }
    Text {
        width: line.width - 21
        text: line.text
        font: Theme.veskFootnote
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
