import QtQuick
import QtQuick.Layouts
import Vesk.Kit

// The heading of a group of rows: the title in spaced-out capitals, and an
// optional short note at the far end. Texts are shown as given (callers
// localise); the title is upper-cased without regard to locale.
RowLayout {
    id: root
    property string title
    property string accessory     // empty: no note
    readonly property string shownTitle: title.toUpperCase()

    spacing: 0

    Text {
        id: titleText
        objectName: "title"
        text: root.shownTitle
        font.family: Theme.veskCaption.family
        font.pointSize: Theme.veskCaption.pointSize
        font.weight: Font.Bold
        font.letterSpacing: 1.5
        color: Theme.textTertiary
        Layout.alignment: Qt.AlignBaseline
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 12
    }
    Text {
        id: accessoryText
        objectName: "accessory"
        visible: root.accessory.length > 0
        text: root.accessory
        font: Theme.veskCaption
        color: Theme.textTertiary
        Layout.alignment: Qt.AlignBaseline
    }
}
