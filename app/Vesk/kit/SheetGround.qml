import QtQuick
import Vesk.Kit

// The ground of every sheet and dialog: the clean tab's top colour with its
// bottom colour washed over it, whichever tab is selected, in a rounded frame
// with a hairline edge. The sheets' own content paints no ground, so one
// sheet looks like the next.
//
// The ground also names the sheet for screen readers: the popup it stands
// in is a dialog called `title`.
//
//   Popup { background: SheetGround { title: L10n.t("设置") } }
Rectangle {
    id: ground
    objectName: "sheetGround"
    readonly property var theme: Theme.tab("clean")
    property string title

    function nameTheDialog() {
        if (!parent) return
        parent.Accessible.role = Accessible.Dialog
        parent.Accessible.name = title
    }
    onParentChanged: nameTheDialog()
    onTitleChanged: nameTheDialog()
    Component.onCompleted: nameTheDialog()

    radius: 12
    color: theme.gradientTop
    antialiasing: true

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: ground.theme.gradientBottom
        opacity: 0.7
        antialiasing: true
    }
    // The edge, above the wash.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.color: Theme.panelBorder
        border.width: 0.5
        antialiasing: true
    }
}
