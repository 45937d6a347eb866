// A modal sheet over the main window. Its size is the content's own unless
// fixed, but never more than the window leaves free around it: content
// that does not fit scrolls. Escape or a press outside dismisses it.
import QtQuick
import QtQuick.Controls
import Vesk.Kit

Popup {
    id: sheet
    property bool shown: false
    property Component content
    property real fixedWidth: 0
    property real fixedHeight: 0
    // What a screen reader calls the sheet.
    property string title
    // Room kept free between the sheet and the window's edges.
    property real windowMargin: 24
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: shown
    onClosed: if (shown) dismissed()

    readonly property real wantedWidth: fixedWidth > 0 ? fixedWidth : (loader.item ? loader.item.implicitWidth : 0)
    readonly property real wantedHeight: fixedHeight > 0 ? fixedHeight : (loader.item ? loader.item.implicitHeight : 0)
    readonly property real roomWidth: parent ? Math.max(0, parent.width - 2 * windowMargin) : wantedWidth
    readonly property real roomHeight: parent ? Math.max(0, parent.height - 2 * windowMargin) : wantedHeight
    width: Math.min(wantedWidth, roomWidth)
    height: Math.min(wantedHeight, roomHeight)

    background: SheetGround { title: sheet.title }
    Overlay.modal: Rectangle { color: Theme.black(0.35) }

    contentItem: Flickable {
        id: scroller
        objectName: "sheetScroller"
        clip: true
        contentWidth: sheet.wantedWidth
        contentHeight: sheet.wantedHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: VeskScrollBar {}
        ScrollBar.horizontal: VeskScrollBar {}

        Loader {
            id: loader
            active: sheet.visible
            sourceComponent: sheet.content
            // The content gets the sheet's size when it fits and its own
            // when it does not.
            width: Math.max(sheet.wantedWidth, scroller.width)
            height: Math.max(sheet.wantedHeight, scroller.height)
        }
    }
}
